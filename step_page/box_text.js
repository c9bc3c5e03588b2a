// What a call's box in the step-through page's tree shows of its arguments
// and result, and the mark under them: short enough to tell the calls apart at a glance. The stack
// and the box's tooltip show the call whole. Touches no page:
// tests/step_page/step_model_test.js loads it in node.
'use strict';

(function (boxText) {
    // The most characters the arguments (or the result) take in a box.
    const LONGEST = 40;
    // A container of more elements than this shows its first two and its
    // last, and how many it holds.
    const MOST_ELEMENTS = 4;

    // The parts of TEXT separated by SEPARATOR (a comma unless told, or
    // "=" for a structure's field) outside quotes, braces, brackets and
    // parentheses, each without the spaces around it; null where a quote or
    // the nesting does not close. Base case: a text with no such separator
    // is one part. The boxes here and the array cells (array_cells.js) read
    // values with it.
    function splitTopLevel(text, separator = ',') {
        const parts = [];
        let depth = 0;
        let quote = '';
        let start = 0;
        for (let i = 0; i < text.length; i++) {
            const c = text[i];
            if (quote !== '') {
                if (c === '\\') {
                    i++;
                } else if (c === quote) {
                    quote = '';
                }
            } else if (c === '"' || c === '\'') {
                quote = c;
            } else if (c === '(' || c === '[' || c === '{') {
                depth++;
            } else if (c === ')' || c === ']' || c === '}') {
                depth--;
                if (depth < 0) {
                    return null;
                }
            } else if (c === separator && depth === 0) {
                parts.push(text.slice(start, i).trim());
                start = i + 1;
            }
        }
        if (depth !== 0 || quote !== '') {
            return null;
        }
        parts.push(text.slice(start).trim());
        return parts;
    }

    // TEXT's top-level parts, or TEXT whole where it does not close (a
    // value cut short).
    function topLevelParts(text) {
        return splitTopLevel(text) || [text.trim()];
    }

    // VALUE with a long container, {…} or […], shown as its first two and
    // last elements and its count, e.g. "{5, 2, …, 3} (6)"; any other
    // value as it is.
    function shortValue(value) {
        const open = value[0];
        const close = {'{': '}', '[': ']'}[open];
        if (close === undefined || value[value.length - 1] !== close) {
            return value;
        }
        const items = topLevelParts(value.slice(1, -1));
        if (items.length <= MOST_ELEMENTS) {
            return value;
        }
        return open + items[0] + ', ' + items[1] + ', \u2026, ' + items[items.length - 1] + close +
            ' (' + items.length + ')';
    }

    // TEXT whole up to ROOM characters (LONGEST unless told), past that its
    // start and its end around an ellipsis, ROOM characters in all.
    function cut(text, room = LONGEST) {
        if (text.length <= room) {
            return text;
        }
        const tail = Math.min(10, Math.floor(room / 4));
        return text.slice(0, Math.max(0, room - 1 - tail)) + '\u2026' + text.slice(text.length - tail);
    }

    // The forms VALUE may be shown in, the longest first: as it is, or a
    // container by fewer of its elements ({1, 2, …, 7} (7), then {1, …}
    // (7), then {…} (7), then {…}).
    function forms(value) {
        const found = [value, shortValue(value)];
        const close = {'{': '}', '[': ']'}[value[0]];
        if (close !== undefined && value[value.length - 1] === close) {
            const items = topLevelParts(value.slice(1, -1));
            found.push(value[0] + items[0] + ', \u2026' + close + ' (' + items.length + ')',
                value[0] + '\u2026' + close + ' (' + items.length + ')', value[0] + '\u2026' + close);
        }
        return found;
    }

    // The shortest VALUE may be: its shortest form, or its first three
    // characters around an ellipsis.
    function shortest(value) {
        const last = forms(value).pop();
        return last.length <= 4 ? last : cut(last, 4);
    }

    // VALUE in at most ROOM characters: the longest of its forms that fits,
    // or else cut.
    function fitted(value, room) {
        return forms(value).find((form) => form.length <= room) || cut(value, room);
    }

    // The arguments ARGS (as a call event has them, "n = 2, v = {1, 2}" or
    // "2, {1, 2}") as a box shows them: each long container shortened, and
    // past LONGEST characters each value made shorter, the shortest first
    // given the room they need, so that every parameter keeps its name;
    // only when the names alone leave too little room do they go, and the
    // values are cut.
    function boxArguments(args) {
        if (args.length <= LONGEST && !/[{[]/.test(args)) {
            return args;
        }
        const parts = topLevelParts(args).map((part) => {
            const named = /^([A-Za-z_][\w:]*) = ([\s\S]*)$/.exec(part);
            return named ? {name: named[1], value: named[2]} : {name: '', value: part};
        });
        const joined = (values) => parts.map((p, i) => (p.name === '' ? '' : p.name + ' = ') + values[i]).join(', ');
        const short = parts.map((p) => shortValue(p.value));
        if (joined(short).length <= LONGEST) {
            return joined(short);
        }
        const names = joined(parts.map(() => ''));
        let room = LONGEST - names.length;
        if (parts.reduce((sum, p) => sum + shortest(p.value).length, 0) > room) {
            return cut(short.join(', '));
        }
        const values = [];
        const order = parts.map((_, i) => i).sort((a, b) => short[a].length - short[b].length);
        order.forEach((i, done) => {
            values[i] = fitted(parts[i].value, Math.floor(room / (parts.length - done)));
            room -= values[i].length;
        });
        return joined(values);
    }

    // A result as a box shows it.
    function boxResult(result) {
        if (result.length <= LONGEST && !/[{[]/.test(result)) {
            return result;
        }
        return cut(shortValue(result));
    }

    // What a box says under its result of CALL (a call of the run model,
    // run_model.js), SIGNAL the signal that ended the run ('' for none):
    // the crash it ended in, the call it remembers, the call whose
    // computation it repeats, or the call whose arguments it has, the
    // first that applies; '' for none.
    function boxMark(call, signal) {
        if (call.crashed && signal !== '') {
            return 'crashed: ' + signal;
        }
        if (call.remembered) {
            return 'remembered: as #' + call.remembered;
        }
        if (call.repeats) {
            return 'again: as #' + call.repeats;
        }
        return call.sameArguments ? 'same arguments as #' + call.sameArguments : '';
    }

    Object.assign(boxText, {boxArguments, boxResult, boxMark, splitTopLevel, LONGEST});
})(typeof module !== 'undefined' ? module.exports : (window.stepPage = window.stepPage || {}));
