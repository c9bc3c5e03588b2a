// The memory panel of the step-through page (#memory): the objects that
// the frames and the globals lead to through pointers
// (a learner's program), one box each (.object, data-id its id, such as
// @3) with its fields (.field), a pointer drawn as an arrow to the box it
// leads to and nullptr as a null mark; an object deleted that a pointer
// still leads to is marked deleted. The objects no other object leads
// to are the top row, those they lead to the row below, and so on, so that
// a tree is drawn as a tree; each box that a variable of the call the step
// is about leads to is marked with the variable's name.
'use strict';

(function (stepPage) {
    const SVG = 'http://www.w3.org/2000/svg';

    // The memory view of RUN. draw(s) shows the objects after step s.
    stepPage.makeMemoryView = function (run) {
        const panel = document.getElementById('memory-panel');
        const memory = document.getElementById('memory');
        panel.hidden = run.objects.size === 0;
        let drawn = null;
        let step = 0;
        const arrays = stepPage.arrayCells;

        // The values that lead to objects after step S: those of the
        // frames from main out (at a return, the returning call's last) and
        // the globals'; and by object, the names of
        // the variables of the last of those frames that lead to it.
        function rootValues(s) {
            const step = run.steps[s];
            const chain = [0].concat(stepPage.stackAt(run, s));
            if (step.kind === 'return') {
                chain.push(step.call);
            }
            const values = [];
            const names = new Map();
            for (const n of chain) {
                const state = stepPage.frameAt(run, n, s);
                if (state !== null) {
                    values.push(...state.variables.map((v) => v.value));
                }
                if (state !== null && n === chain[chain.length - 1]) {
                    for (const v of state.variables) {
                        for (const id of stepPage.objectIds(v.value)) {
                            names.set(id, (names.get(id) || []).concat(v.name));
                        }
                    }
                }
            }
            const globals = stepPage.globalsAt(run, s);
            if (globals !== null) {
                values.push(...globals.variables.map((v) => v.value));
            }
            return {values, names};
        }

        // OBJECTS (objectsAt) in rows: first those no other of them leads
        // to, in the order they were made, then row by row those the row
        // above leads to, each field in order; an object on a cycle that
        // no other leads into starts a row of its own. Returns [[object,
        // ...], ...].
        function layered(objects) {
            const byId = new Map(objects.map((o) => [o.id, o]));
            const targets = (o) => o.variables.flatMap((v) => stepPage.objectIds(v.value))
                .filter((id) => byId.has(id) && id !== o.id);
            const pointedAt = new Set(objects.flatMap(targets));
            const placed = new Set();
            const rows = [];
            // The top row in the order the objects were made, so that the
            // boxes stay where they are from step to step.
            const made = (o) => Number(o.id.slice(1));
            let row = objects.filter((o) => !pointedAt.has(o.id)).sort((a, b) => made(a) - made(b));
            for (const start of [null].concat(objects.slice().sort((a, b) => made(a) - made(b)))) {
                if (start !== null) {
                    if (placed.has(start.id)) {
                        continue;
                    }
                    row = [start];
                }
                for (let depth = 0; row.length > 0; depth++) {
                    row = row.filter((o, i) => !placed.has(o.id) && row.indexOf(o) === i);
                    row.forEach((o) => placed.add(o.id));
                    if (row.length > 0) {
                        rows[depth] = (rows[depth] || []).concat(row);
                    }
                    row = row.flatMap(targets).map((id) => byId.get(id));
                }
            }
            return rows;
        }

        // The element that shows VALUE in a box: a pointer to an object as
        // a dot that an arrow leaves from, nullptr as a null mark, an array
        // (the field ID of a heap block, such as "o:@2:*") as its cells
        // (array_cells.js) with its text whole in the title, any other
        // value as its text.
        function valueElement(value, id, name) {
            const item = document.createElement('span');
            const cells = arrays.element(id, name, value, step, () => {
                drawn = null;
                draw(step);
                const opened = memory.querySelector('.cells.opened');
                if (opened !== null) {
                    opened.focus();
                }
            });
            if (cells !== null) {
                item.className = 'value has-cells';
                item.title = value;
                item.append(cells);
                return item;
            }
            const pointer = /^\u2192 (@[0-9]+)$/.exec(value);
            if (pointer !== null && run.objects.has(pointer[1])) {
                item.className = 'value pointer';
                item.dataset.target = pointer[1];
                item.textContent = '\u25cf';
                item.title = value;
            } else if (value === 'nullptr') {
                item.className = 'value null';
                item.textContent = '\u2205';
                item.title = 'nullptr';
            } else {
                item.className = 'value';
                item.textContent = value;
            }
            return item;
        }

        // A box for OBJECT, its tag (the names of the variables that lead
        // to it) and its fields' changes left to drawMarks.
        function boxElement(object) {
            const box = document.createElement('div');
            box.className = 'object';
            box.dataset.id = object.id;
            const tag = document.createElement('div');
            tag.className = 'object-tag';
            box.append(tag);
            const head = document.createElement('div');
            head.className = 'object-head';
            head.textContent = object.id + ' ' + object.type;
            if (object.deleted) {
                // Its memory was given back: a pointer that leads here dangles.
                box.classList.add('deleted');
                const gone = document.createElement('div');
                gone.className = 'gone';
                gone.textContent = 'deleted';
                box.append(head, gone);
                return box;
            }
            const fields = document.createElement('div');
            fields.className = 'fields';
            for (const v of object.variables) {
                const field = document.createElement('div');
                field.className = 'field';
                const name = document.createElement('span');
                name.className = 'name';
                name.textContent = v.name;
                field.append(name, valueElement(v.value, 'o:' + object.id + ':' + v.name,
                    object.id + ' ' + object.type));
                fields.append(field);
            }
            box.append(head, fields);
            return box;
        }

        // The arrows from each pointer of the boxes to the box it leads
        // to, in an SVG element over the rows.
        function drawArrows(rows) {
            const svg = document.createElementNS(SVG, 'svg');
            svg.setAttribute('class', 'arrows');
            svg.setAttribute('width', String(rows.scrollWidth));
            svg.setAttribute('height', String(rows.scrollHeight));
            const marker = document.createElementNS(SVG, 'marker');
            marker.setAttribute('id', 'arrow-head');
            marker.setAttribute('viewBox', '0 0 10 10');
            marker.setAttribute('refX', '9');
            marker.setAttribute('refY', '5');
            marker.setAttribute('markerWidth', '7');
            marker.setAttribute('markerHeight', '7');
            marker.setAttribute('orient', 'auto');
            const head = document.createElementNS(SVG, 'path');
            head.setAttribute('d', 'M0 0L10 5L0 10z');
            marker.append(head);
            const defs = document.createElementNS(SVG, 'defs');
            defs.append(marker);
            svg.append(defs);
            const origin = rows.getBoundingClientRect();
            const boxes = new Map(Array.from(rows.querySelectorAll('.object'), (box) => [box.dataset.id, box]));
            for (const dot of rows.querySelectorAll('.pointer')) {
                const target = boxes.get(dot.dataset.target);
                if (target === undefined) {
                    continue;
                }
                const from = dot.getBoundingClientRect();
                const to = target.getBoundingClientRect();
                const x1 = from.left + from.width / 2 - origin.left;
                const y1 = from.top + from.height / 2 - origin.top;
                // Into the top of a box below, else into its side.
                const below = to.top > from.bottom;
                const x2 = below ? to.left + to.width / 2 - origin.left
                    : (to.left > from.right ? to.left : to.right) - origin.left;
                const y2 = below ? to.top - origin.top : to.top + 10 - origin.top;
                const path = document.createElementNS(SVG, 'path');
                const bend = below ? `C${x1} ${(y1 + y2) / 2} ${x2} ${(y1 + y2) / 2}`
                    : `C${(x1 + x2) / 2} ${y1} ${(x1 + x2) / 2} ${y2}`;
                path.setAttribute('d', `M${x1} ${y1}${bend} ${x2} ${y2}`);
                path.setAttribute('marker-end', 'url(#arrow-head)');
                svg.append(path);
            }
            rows.append(svg);
        }

        function draw(s) {
            if (panel.hidden) {
                return;
            }
            step = s;
            const roots = rootValues(s);
            const objects = stepPage.objectsAt(run, roots.values, s);
            // The boxes and arrows are drawn again only when what they
            // show has changed; the names and the changes marked, which
            // move nothing, at every step.
            // An array's cells are drawn again with their box when their
            // marks or changes differ.
            const signature = objects.map((o) => o.id + '\t' + o.deleted + '\t' +
                o.variables.map((v) => v.name + '=' + v.value + (stepPage.arrayOf(v.value) === null ? ''
                    : '\t' + arrays.signature('o:' + o.id + ':' + v.name, v.value, s))).join('\t'))
                .sort().join('\n');
            if (signature !== drawn) {
                drawn = signature;
                drawBoxes(objects);
            }
            drawMarks(objects, roots.names);
        }

        // The boxes of OBJECTS (objectsAt) in their rows, and the arrows.
        let boxes = new Map();
        let keptInView = null;
        function drawBoxes(objects) {
            boxes = new Map();
            keptInView = null;
            if (objects.length === 0) {
                const none = document.createElement('p');
                none.className = 'none';
                none.textContent = 'No pointer leads to an object at this step.';
                memory.replaceChildren(none);
                return;
            }
            const rows = document.createElement('div');
            rows.className = 'object-rows';
            for (const objectsInRow of layered(objects)) {
                const row = document.createElement('div');
                row.className = 'object-row';
                for (const o of objectsInRow) {
                    const box = boxElement(o);
                    boxes.set(o.id, box);
                    row.append(box);
                }
                rows.append(row);
            }
            memory.replaceChildren(rows);
            drawArrows(rows);
        }

        // Marks on the boxes of OBJECTS: the fields that changed, and the
        // names NAMES (by id) of the variables of the call the step is
        // about that lead to a box, which is kept in view.
        function drawMarks(objects, names) {
            let named = null;
            for (const o of objects) {
                const box = boxes.get(o.id);
                if (box === undefined) {
                    continue;
                }
                // Only what differs is written: a write makes the browser
                // look at the box again.
                const tag = names.get(o.id);
                const text = tag === undefined ? '' : tag.join(', ');
                if (box.tagText !== text) {
                    box.tagText = text;
                    box.classList.toggle('named', tag !== undefined);
                    box.firstChild.textContent = text;
                }
                if (tag !== undefined && named === null) {
                    named = box;
                }
                box.fieldElements = box.fieldElements || Array.from(box.querySelectorAll('.field'));
                box.changedFields = box.changedFields || [];
                o.variables.forEach((v, i) => {
                    if (box.fieldElements[i] !== undefined && box.changedFields[i] !== v.changed) {
                        box.changedFields[i] = v.changed;
                        box.fieldElements[i].classList.toggle('changed', v.changed);
                    }
                });
            }
            // The box named first is brought into view when it is another.
            if (named !== null && named !== keptInView) {
                keptInView = named;
                const view = memory.getBoundingClientRect();
                const box = named.getBoundingClientRect();
                if (box.top - 20 < view.top || box.bottom > view.bottom) {
                    memory.scrollTop += box.top - 20 - view.top - Math.max(0, (view.height - box.height) / 3);
                }
                if (box.left < view.left || box.right > view.right) {
                    memory.scrollLeft += box.left - view.left - Math.max(0, (view.width - box.width) / 2);
                }
            }
        }

        // The arrows follow the boxes when the panel changes size.
        function viewChanged() {
            drawn = null;
        }

        return {draw, viewChanged};
    };
})(window.stepPage = window.stepPage || {});
