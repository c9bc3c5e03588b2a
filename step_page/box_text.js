// What a call's box in the step-through page's tree shows of its arguments
// and result, and the mark under them: short enough to tell the calls apart at a glance. The stack
// and the box's tooltip show the call whole. Touches no page:
// tests/step_model_test.js loads it in node.
'use strict';

(function (boxText) {
    // The most characters the arguments (or the result) take in a box.
    const LONGEST = 40;
    // A container of more elements than this shows its first two and its
    // last, and how many it holds.
    const MOST_ELEMENTS = 4;

    // The parts of TEXT separated by commas outside brackets, braces,
    // parentheses and quotes, each without the spaces around it. Base case:
    // a text with no such comma is one part.
    function topLevelParts(text) {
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
                depth = Math.max(0, depth - 1);
            } else if (c === ',' && depth === 0) {
                parts.push(text.slice(start, i).trim());
                start = i + 1;
            }
        }
        parts.push(text.slice(start).trim());
        return parts;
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

    // TEXT whole up to LONGEST characters, past that its start and its end
    // around an ellipsis, LONGEST characters in all.
    function cut(text) {
        if (text.length <= LONGEST) {
            return text;
        }
        const tail = 10;
        return text.slice(0, LONGEST - 1 - tail) + '\u2026' + text.slice(text.length - tail);
    }

    // The arguments ARGS (as a call event has them, "n = 2, v = {1, 2}" or
    // "2, {1, 2}") as a box shows them: each long container shortened;
    // past LONGEST characters without the parameters' names; past that cut.
    function boxArguments(args) {
        if (args.length <= LONGEST && !/[{[]/.test(args)) {
            return args;
        }
        const parts = topLevelParts(args).map((part) => {
            const named = /^([A-Za-z_][\w:]*) = ([\s\S]*)$/.exec(part);
            return named ? {name: named[1], value: shortValue(named[2])} : {name: '', value: shortValue(part)};
        });
        const withNames = parts.map((p) => (p.name === '' ? p.value : p.name + ' = ' + p.value)).join(', ');
        if (withNames.length <= LONGEST) {
            return withNames;
        }
        return cut(parts.map((p) => p.value).join(', '));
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

    Object.assign(boxText, {boxArguments, boxResult, boxMark, LONGEST});
})(typeof module !== 'undefined' ? module.exports : (window.stepPage = window.stepPage || {}));
