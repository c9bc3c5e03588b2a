// Arrays drawn as cells on the step-through page: the values of arrays,
// std::vector, std::array, heap blocks, 2-D arrays and vectors of vectors
// or of strings, as gdb writes them ("{1, 2, 3}", "{{1, 2}, {3, 4}}",
// "{\"ab\", \"cd\"}"), read into their elements by a small tolerant parser,
// and drawn as a row of cells under their indices (a grid for two). The
// parser touches no page: tests/step_page/step_model_test.js loads this file
// in node. The stack, the Globals panel and the memory panel draw with
// cellsElement.
'use strict';

(function (cells, boxText) {
    const splitTopLevel = boxText.splitTopLevel;

    // An array of more elements than FOLD_OVER shows its first FOLD_FIRST,
    // a button that opens the rest, and its last FOLD_LAST.
    const FOLD_OVER = 40;
    const FOLD_FIRST = 16;
    const FOLD_LAST = 8;
    // The most elements a "<repeats N times>" is read as, so that a huge
    // count cannot make a huge array.
    const MOST_REPEATS = 100000;

    // The parts of TEXT separated by commas outside quotes, braces,
    // brackets and parentheses, each trimmed; null where the nesting or a
    // quote does not close (box_text.js's reader, which the boxes use too).
    function topLevelParts(text) {
        return splitTopLevel(text);
    }

    // Whether PART has an "=" outside quotes and nesting: a structure's
    // field ("key = 1"), not an element.
    function isField(part) {
        const sides = splitTopLevel(part, '=');
        return sides !== null && sides.length > 1;
    }

    // Whether TEXT is one brace block: "{" whose match is its last "}".
    function isBlock(text) {
        if (text.length < 2 || text[0] !== '{' || text[text.length - 1] !== '}') {
            return false;
        }
        const parts = topLevelParts(text.slice(1, -1));
        return parts !== null;
    }

    // The elements of the block TEXT, or null where it is no array: not a
    // block, empty, a structure (a field with "="), one printed in part
    // (ending with "..."), or an empty element. "X <repeats N times>" is N elements X.
    function elementsOf(text) {
        if (!isBlock(text)) {
            return null;
        }
        const inner = text.slice(1, -1).trim();
        if (inner === '') {
            return null;
        }
        const parts = topLevelParts(inner);
        const elements = [];
        for (const part of parts) {
            // gdb ends an array it printed in part with "..." ("{1, 2...}").
            if (part === '' || part.endsWith('...') || isField(part)) {
                return null;
            }
            const repeated = /^(.*\S) <repeats ([0-9]+) times>$/.exec(part);
            if (repeated !== null) {
                const count = Math.min(Number(repeated[2]), MOST_REPEATS);
                for (let k = 0; k < count; k++) {
                    elements.push(repeated[1]);
                }
            } else {
                elements.push(part);
            }
        }
        return elements;
    }

    // What the value TEXT is as cells: null for no array (a number, a
    // pointer, a structure, a string), {rows: null, items: [element
    // texts]} for one index, {rows: [[element texts], ...]} for two (each
    // element a block of elements that are not blocks themselves). An
    // element that is a structure stays one cell, its text.
    function parseArray(text) {
        const items = elementsOf(text.trim());
        if (items === null) {
            return null;
        }
        if (items.every((item) => item[0] === '{')) {
            const rows = items.map(elementsOf);
            if (rows.every((row) => row !== null && row.every((e) => e[0] !== '{'))) {
                return {rows, items: null};
            }
        }
        return {rows: null, items};
    }

    // parseArray, each distinct text read once.
    const parsed = new Map();
    function arrayOf(text) {
        let found = parsed.get(text);
        if (found === undefined) {
            found = parseArray(text);
            parsed.set(text, found);
        }
        return found;
    }

    // The elements of ARRAY (arrayOf) by their key: "3", or "2,4" in a grid.
    function elementsByKey(array) {
        const byKey = new Map();
        if (array.rows === null) {
            array.items.forEach((item, i) => byKey.set(String(i), item));
        } else {
            array.rows.forEach((row, r) => row.forEach((item, c) => byKey.set(r + ',' + c, item)));
        }
        return byKey;
    }

    // The keys of the cells of the value NOW whose element differs from
    // the value BEFORE (texts, or null where there was none); none where
    // either is no array: there is nothing to compare then.
    function changedKeys(now, before) {
        const changed = new Set();
        const a = now === null ? null : arrayOf(now);
        const b = before === null ? null : arrayOf(before);
        if (a === null || b === null || now === before) {
            return changed;
        }
        const was = elementsByKey(b);
        for (const [key, item] of elementsByKey(a)) {
            if (was.get(key) !== item) {
                changed.add(key);
            }
        }
        return changed;
    }

    // The place a pointer's value TEXT leads to in an array, "→ arr[3]",
    // "→ @2[3]" or "→ grid[1][2]", as {name, key}; null for any other.
    function pointedCell(text) {
        const found = /^\u2192 (@[0-9]+|[A-Za-z_][A-Za-z_0-9]*)\[([0-9]+)\](?:\[([0-9]+)\])?$/.exec(text);
        if (found === null) {
            return null;
        }
        return {name: found[1], key: found[3] === undefined ? found[2] : found[2] + ',' + found[3]};
    }

    // The names a call gives the indices it walks an array with.
    const INDEX_NAMES = new Set(['i', 'j', 'k', 'lo', 'hi', 'mid', 'low', 'high', 'left', 'right', 'l', 'r',
        'start', 'end', 'index', 'idx', 'pos']);
    // The pairs of names a call gives a cell of a grid: row, then column.
    const GRID_PAIRS = [['r', 'c'], ['row', 'col'], ['i', 'j'], ['y', 'x']];

    // The marks on the cells after a step, from the variables of the call
    // the step is about (CURRENT: {owner, variables}, owner such as "f:3"
    // for call 3's frame, "f:0" for main's), with OUTER the frames it
    // waits in, innermost first, then the globals (owner "g"), and OBJECTS
    // (get(id): an object's fields, undefined for none). Returns, by array ("f:3:arr",
    // "g:grid", "o:@2:*"), a Map of its cells' keys to their marks' names.
    // The rule, kept to what is clearly right:
    //   - a pointer of the current call that leads into an array ("→ arr[3]",
    //     the nearest arr from the call out, its own frame's first, then
    //     the globals'; "→ @2[3]", the heap block @2) marks that cell with
    //     the pointer's name;
    //   - an int variable of the current call named as an index is (i, j,
    //     k, lo, hi, mid, ...) marks the cell at it of each 1-D array of its
    //     own frame, and of each array its pointers lead into, counted from
    //     where the pointer leads (a[i] is arr[3 + i] for a → arr[3]); the
    //     globals' arrays only for a call that has none of these;
    //   - a pair (r, c), (row, col), (i, j) or (y, x) marks the cell "r,c"
    //     of each grid the same way (a pointer into a grid, not);
    // and an index out of range marks nothing.
    function cellMarks(current, outer, objects) {
        const marks = new Map();
        if (current === null) {
            return marks;
        }
        const mark = (array, key, name) => {
            const at = marks.get(array) || new Map();
            marks.set(array, at);
            at.set(key, (at.get(key) || []).concat(name));
        };
        // The array NAME leads to from the current call: {id, value}.
        const find = (name) => {
            if (name[0] === '@') {
                const fields = objects.get(name) || [];
                const field = fields.find((v) => arrayOf(v.value) !== null);
                return field === undefined ? null : {id: 'o:' + name + ':' + field.name, value: field.value};
            }
            for (const frame of [current].concat(outer)) {
                const found = frame.variables.find((v) => v.name === name && v.set);
                if (found !== undefined) {
                    return arrayOf(found.value) === null ? null
                        : {id: frame.owner + ':' + name, value: found.value};
                }
            }
            return null;
        };
        // The arrays the indices count in: {id, array, offset}.
        const walked = [];
        for (const v of current.variables) {
            const array = v.set ? arrayOf(v.value) : null;
            if (array !== null) {
                walked.push({id: current.owner + ':' + v.name, array, offset: 0});
            }
            const pointed = v.set ? pointedCell(v.value) : null;
            const target = pointed === null ? null : find(pointed.name);
            if (target !== null) {
                const array = arrayOf(target.value);
                if (elementsByKey(array).has(pointed.key)) {
                    mark(target.id, pointed.key, v.name);
                }
                if (array.rows === null) {
                    walked.push({id: target.id, array, offset: Number(pointed.key)});
                }
            }
        }
        if (walked.length === 0) {
            const globals = outer.find((frame) => frame.owner === 'g');
            for (const v of globals === undefined ? [] : globals.variables) {
                const array = v.set ? arrayOf(v.value) : null;
                if (array !== null) {
                    walked.push({id: 'g:' + v.name, array, offset: 0});
                }
            }
        }
        const ints = new Map(current.variables.filter((v) => v.set && /^-?[0-9]+$/.test(v.value))
            .map((v) => [v.name, Number(v.value)]));
        const seen = new Set();
        for (const {id, array, offset} of walked) {
            if (seen.has(id + ':' + offset)) {
                continue;
            }
            seen.add(id + ':' + offset);
            if (array.rows === null) {
                for (const [name, value] of ints) {
                    const at = offset + value;
                    if (INDEX_NAMES.has(name) && at >= 0 && at < array.items.length) {
                        mark(id, String(at), name);
                    }
                }
                continue;
            }
            for (const [row, column] of GRID_PAIRS) {
                const r = ints.get(row);
                const c = ints.get(column);
                if (r !== undefined && c !== undefined && r >= 0 && r < array.rows.length &&
                    c >= 0 && c < array.rows[r].length) {
                    mark(id, r + ',' + c, row + ',' + column);
                }
            }
        }
        return marks;
    }

    Object.assign(cells, {parseArray, arrayOf, elementsByKey, changedKeys, pointedCell, topLevelParts, cellMarks,
        FOLD_OVER, FOLD_FIRST, FOLD_LAST});

    if (typeof document === 'undefined') {
        return;
    }

    // --- Drawing --------------------------------------------------------

    // One cell: its index above (in a row), its element, and the marks of
    // the pointers and indices at it below. KEY is its data-index.
    function cellElement(key, item, index, changed, marks) {
        const cell = document.createElement('span');
        cell.className = changed ? 'cell changed' : 'cell';
        cell.dataset.index = key;
        if (index !== null) {
            const number = document.createElement('span');
            number.className = 'cell-index';
            number.textContent = index;
            cell.append(number);
        }
        const value = document.createElement('span');
        value.className = 'cell-value';
        value.textContent = item;
        cell.append(value);
        if (marks !== undefined) {
            // Side by side, so that a cell of several marks stays low.
            const row = document.createElement('span');
            row.className = 'cell-marks';
            for (const name of marks) {
                const mark = document.createElement('span');
                mark.className = 'cell-mark';
                mark.textContent = name;
                mark.title = name + ' is at ' + (index === null ? key : '[' + index + ']');
                row.append(mark);
            }
            cell.append(row);
        }
        return cell;
    }

    // The cells of ARRAY (arrayOf), NAMEd for who reads it: each in
    // CHANGED (a Set of keys) marked changed, each in MARKS (key to the
    // names at it) marked with them. A row longer than FOLD_OVER shows its
    // ends and a button that opens the rest, unless OPEN; ONOPEN is called
    // when it is pressed. A grid is in a box that scrolls, and takes the
    // focus so that the keys scroll it.
    cells.cellsElement = function (array, name, changed, marks, open, onOpen) {
        const box = document.createElement('span');
        if (array.rows === null) {
            box.className = 'cells';
            const count = array.items.length;
            const folded = !open && count > FOLD_OVER;
            if (open && count > FOLD_OVER) {
                // Opened with its button, which is gone: the focus is
                // put here instead.
                box.classList.add('opened');
                box.tabIndex = -1;
            }
            array.items.forEach((item, i) => {
                if (folded && i === FOLD_FIRST) {
                    const more = document.createElement('button');
                    more.type = 'button';
                    more.className = 'cells-more';
                    more.textContent = '\u2026 ' + (count - FOLD_FIRST - FOLD_LAST) + ' more';
                    more.title = 'Show every element of ' + name;
                    more.addEventListener('click', () => onOpen(true));
                    box.append(more);
                }
                if (folded && i >= FOLD_FIRST && i < count - FOLD_LAST) {
                    return;
                }
                const key = String(i);
                box.append(cellElement(key, item, key, changed.has(key), marks.get(key)));
            });
            return box;
        }
        box.className = 'cells grid';
        box.tabIndex = 0;
        box.setAttribute('role', 'region');
        box.setAttribute('aria-label', name + ', ' + array.rows.length + ' rows');
        const widest = Math.max(...array.rows.map((row) => row.length));
        box.style.gridTemplateColumns = 'auto repeat(' + widest + ', auto)';
        box.append(document.createElement('span'));
        for (let c = 0; c < widest; c++) {
            const head = document.createElement('span');
            head.className = 'cell-index column-index';
            head.textContent = String(c);
            box.append(head);
        }
        array.rows.forEach((row, r) => {
            const head = document.createElement('span');
            head.className = 'cell-index row-index';
            head.textContent = String(r);
            box.append(head);
            for (let c = 0; c < widest; c++) {
                const key = r + ',' + c;
                box.append(c < row.length ? cellElement(key, row[c], null, changed.has(key), marks.get(key))
                    : document.createElement('span'));
            }
        });
        return box;
    };
})(typeof module !== 'undefined' ? module.exports : (window.stepPage = window.stepPage || {}),
    typeof module !== 'undefined' ? require('./box_text.js') : window.stepPage);

(function (stepPage) {
    if (typeof document === 'undefined') {
        return;
    }

    // What the page's views need to draw the arrays of RUN as cells at a
    // step: the marks of the step (cellMarks, worked out once a step), each
    // array's cells changed, and which long arrays were opened. An array is
    // named by its owner and name: "f:3:arr" (call 3's, "f:0" main's),
    // "g:grid" (a global) or "o:@2:*" (a heap object's field).
    stepPage.makeArrayCells = function (run) {
        const opened = new Set();
        let marksStep = -1;
        let marks = new Map();

        // The value of the array ID after step S, or null where there is
        // none then.
        function valueAt(id, s) {
            if (s < 0) {
                return null;
            }
            const owner = id[0];
            const rest = id.slice(2);
            let state = null;
            let name = rest;
            if (owner === 'g') {
                state = stepPage.globalsAt(run, s);
            } else {
                const split = rest.indexOf(':');
                name = rest.slice(split + 1);
                state = owner === 'f' ? stepPage.frameAt(run, Number(rest.slice(0, split)), s)
                    : stepPage.objectAt(run, rest.slice(0, split), s);
            }
            const found = state === null ? undefined : state.variables.find((v) => v.name === name);
            return found === undefined || !found.set ? null : found.value;
        }

        // The marks of step S, by array (cellMarks).
        function marksAt(s) {
            if (s === marksStep) {
                return marks;
            }
            marksStep = s;
            const top = run.steps[s].top;
            const chain = stepPage.stackAt(run, s).reverse();
            chain.push(0);
            const frames = [];
            for (const n of chain) {
                const state = stepPage.frameAt(run, n, s);
                if (state !== null) {
                    frames.push({owner: 'f:' + n, variables: state.variables});
                }
            }
            const globals = stepPage.globalsAt(run, s);
            if (globals !== null) {
                frames.push({owner: 'g', variables: globals.variables});
            }
            // The heap objects are looked up only where a pointer names
            // one, so that a step costs the same however many there are.
            const objects = {get: (id) => {
                const state = stepPage.objectAt(run, id, s);
                return state === null || state.deleted ? undefined : state.variables;
            }};
            const current = frames.length > 0 && frames[0].owner === 'f:' + top ? frames[0] : null;
            marks = stepPage.cellMarks(current, current === null ? frames : frames.slice(1), objects);
            return marks;
        }

        // The keys of the cells of the array ID whose element changed at
        // step S or the step before (a change stays marked one more step,
        // as a variable's does), VALUE its value at S.
        function changedAt(id, value, s) {
            const before = valueAt(id, s - 1);
            const changed = stepPage.changedKeys(value, before);
            const now = stepPage.elementsByKey(stepPage.arrayOf(value));
            for (const key of stepPage.changedKeys(before, valueAt(id, s - 2))) {
                if (now.has(key)) {
                    changed.add(key);
                }
            }
            return changed;
        }

        // What the cells of the array ID of value VALUE show at step S, as
        // a text that is the same when they are drawn the same.
        function signature(id, value, s) {
            const at = marksAt(s).get(id);
            return Array.from(changedAt(id, value, s)).join(' ') + '|' +
                (at === undefined ? '' : Array.from(at, ([key, names]) => key + '=' + names.join(',')).join(' ')) +
                (opened.has(id) ? '|open' : '');
        }

        // The cells of the array ID of value VALUE at step S, NAMEd for the
        // reader; null for a value that is no array. REDRAW is called when
        // a long row is opened, to draw it again.
        function element(id, name, value, s, redraw) {
            const array = stepPage.arrayOf(value);
            if (array === null) {
                return null;
            }
            return stepPage.cellsElement(array, name, changedAt(id, value, s), marksAt(s).get(id) || new Map(),
                opened.has(id), () => {
                    opened.add(id);
                    redraw();
                });
        }

        return {element, signature, marksAt};
    };
})(typeof module !== 'undefined' ? {} : window.stepPage);
