// The run model of the step-through page: what a recorded run is, step by
// step, read from the page's data alone (see events/page_data.py), which
// holds the run prepared: its calls, its steps with their captions and
// what the run told of its frames. It touches no page: the page's other
// scripts draw from it, and tests/step_page/step_model_test.js loads it in node.
//
// Step 0 is before the first call; each call start, each line that begins,
// each return and each write is one step after it, in the order they
// happened, and a crash (a signal that ended the run) is the last.
'use strict';

(function (model) {
    // The run of DATA (the page's data), as objects the page looks things
    // up in:
    //   calls[n]: name, arguments, text (the call as a listing writes it),
    //     parent (0 for an outermost call), end (the step where it returns,
    //     Infinity for a call that never returned), result ('' for none,
    //     or a call that never returned), recursive, baseCase, repeats (the
    //     earlier call whose computation it repeats: the same function,
    //     arguments and result, with the same calls and writes beneath it;
    //     0 for none), sameArguments (for a call that repeats none, the
    //     earlier call with the same function and arguments, 0 for none; a
    //     page made before there was one has none, and reads as 0),
    //     remembered (in a memoised run, the call whose result it is
    //     answered with from memory, 0 for none), crashed (whether a signal ended the run in it) and states:
    //     what the run told of its frame, in step order: step (the step
    //     they came with), line and variables ({name, place, value, set};
    //     value '' when not set yet).
    //   main: main's frame, as calls[n] for its states (a learner's
    //     program); globals: the globals' states, {step, variables} each.
    //   objects: for each object that pointers lead to (a learner's
    //     program), by its id (such as '@3'), its type and its states, as
    //     the globals', the last one with deleted true once it is deleted.
    //   steps[s]: kind ('start', 'call', 'line', 'return', 'write',
    //     'crash'), call (the call the step is about, 0 for none; for a line
    //     step or a write the call running, 0 for main), top (the innermost
    //     call waiting after the step, 0 for none), started (the calls
    //     started by then), outputLength (the bytes written by then),
    //     caption (what the step does), and line (the line that begins) at
    //     a line step, signal (such as 'SIGSEGV') at a crash.
    //   places: for each place in memory that frames name, the values set
    //     there, in step order, as {step, value}; holders: for each, the
    //     variables named there, in the order first told, as {who (a call's
    //     number, 0 for main, 'global', or an object's id), name}.
    //   lines: whether the run has line steps.
    //   notes: how the run ended, each with the step it comes after.
    //   output: every byte written; last: the number of the last step.
    function readRun(data) {
        const values = data.values;
        const valueOf = (value) => (typeof value === 'number' ? values[value] : value);
        const variablesOf = (told) => told.map(([name, place, value]) => {
            const shown = valueOf(value);
            return {name, place, value: shown, set: shown !== ''};
        });
        const statesOf = (told) => told.map(([step, line, variables]) =>
            ({step, line: line === null ? 0 : line, variables: variablesOf(variables)}));
        const calls = [null];
        for (const [name, args, parent, end, result, recursive, baseCase, repeats, remembered, crashed, states,
            sameArguments = 0] of data.calls) {
            calls.push({name, arguments: args, text: name + '(' + args + ')', parent,
                end: end === null ? Infinity : end, result, recursive: recursive === 1, baseCase: baseCase === 1,
                repeats, sameArguments, remembered, crashed: crashed === 1, states: statesOf(states)});
        }
        const steps = data.steps.map(([kind, call, top, started, outputLength, caption, extra]) => {
            const step = {kind, call, top, started, outputLength, caption};
            if (kind === 'line') {
                step.line = extra;
            } else if (kind === 'crash') {
                step.signal = extra;
            }
            return step;
        });
        const objects = new Map(data.objects.map(([id, type, states]) => [id, {type,
            states: states.map(([step, deleted, variables]) =>
                ({step, line: 0, deleted: deleted === 1, variables: variablesOf(variables)}))}]));
        const bytes = atob(data.output);
        const output = new Uint8Array(bytes.length);
        for (let i = 0; i < bytes.length; i++) {
            output[i] = bytes.charCodeAt(i);
        }
        return {calls, steps, objects, output,
            main: {name: 'main', arguments: '', text: 'main()', parent: 0, states: statesOf(data.main)},
            globals: {states: data.globals.map(([step, variables]) => ({step, line: 0,
                variables: variablesOf(variables)}))},
            places: new Map(data.places.map(([place, seen]) =>
                [place, seen.map(([step, value]) => ({step, value: valueOf(value)}))])),
            holders: new Map(data.holders.map(([place, named]) =>
                [place, named.map(([who, name]) => ({who, name}))])),
            notes: data.notes.map(([step, text]) => ({step, text})),
            last: steps.length - 1, lines: steps.some((step) => step.kind === 'line')};
    }

    // The number of the entries of LIST, in step order, from step S or
    // before.
    function countUpTo(list, s) {
        let low = 0;
        let high = list.length;
        while (low < high) {
            const mid = (low + high) >> 1;
            if (list[mid].step <= s) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }

    // Whether the value SEEN[LAST] (values seen in one place, in step order)
    // came at step S or the step before: a value that differs from the one
    // seen before it in that place, or the first seen there.
    function cameJustNow(seen, last, s) {
        for (let j = last; j >= 0 && seen[j].step >= s - 1; j--) {
            if (j === 0 || seen[j - 1].value !== seen[j].value) {
                return true;
            }
        }
        return false;
    }

    // What is known of call N's frame after step S: its line and variables
    // as the latest of its states by then tells (a waiting call keeps the
    // line it had when it made its call), each variable that is set with
    // the value last seen in its place by then (a call below may have
    // changed it through a reference), and with changed set when that
    // differs from the state before and came at step S or the step before
    // (a value that changed stays marked for one more step, not for as long
    // as its call waits); null when nothing is.
    function frameAt(run, n, s) {
        return stateAt(run, n === 0 ? run.main.states : run.calls[n].states, s);
    }

    // What is known of the globals after step S, as frameAt tells a frame.
    function globalsAt(run, s) {
        return stateAt(run, run.globals.states, s);
    }

    // The ids of the objects that the value TEXT leads to, in order.
    function objectIds(text) {
        return Array.from(text.matchAll(/\u2192 (@[0-9]+)/g), (found) => found[1]);
    }

    // The objects that the values VALUES (texts) lead to after step S of
    // RUN, directly or through other objects, in the order they are
    // reached, each once: {id, type, depth (0 for one a value leads to),
    // deleted (whether its memory was given back: it has no fields then),
    // variables (its fields, as frameAt tells a frame's)}.
    function objectsAt(run, values, s) {
        const reached = [];
        const found = new Set();
        let row = [];
        for (const value of values) {
            row.push(...objectIds(value));
        }
        for (let depth = 0; row.length > 0; depth++) {
            const next = [];
            for (const id of row) {
                const object = run.objects.get(id);
                const state = object === undefined || found.has(id) ? null : stateAt(run, object.states, s);
                if (state === null) {
                    continue;
                }
                found.add(id);
                reached.push({id, type: object.type, depth, deleted: state.deleted, variables: state.variables});
                for (const v of state.variables) {
                    next.push(...objectIds(v.value));
                }
            }
            row = next;
        }
        return reached;
    }

    // The state in force after step S of STATES (a frame's or the
    // globals'), as frameAt tells it.
    function stateAt(run, states, s) {
        const count = countUpTo(states, s);
        if (count === 0) {
            return null;
        }
        const state = states[count - 1];
        const before = count > 1 ? states[count - 2].variables : [];
        const earlier = new Map(before.map((v) => [v.name, v.value]));
        const variables = state.variables.map((v) => {
            const seen = v.place !== '' ? run.places.get(v.place) : undefined;
            const last = seen === undefined ? -1 : countUpTo(seen, s) - 1;
            let value = seen === undefined || last < 0 ? v.value : seen[last].value;
            // A variable not set when its frame was told is set once a value
            // is seen in its place after that: the program stored it through
            // a pointer or a reference.
            if (!v.set && seen !== undefined && (last < 0 || seen[last].step <= state.step)) {
                value = v.value;
            }
            v = Object.assign({}, v, {set: v.set || value !== v.value});
            const recent = seen === undefined ? s - state.step <= 1 : cameJustNow(seen, last, s);
            return Object.assign({}, v, {value,
                changed: recent && earlier.has(v.name) && earlier.get(v.name) !== value});
        });
        return {line: state.line, step: state.step, deleted: state.deleted === true, variables};
    }

    // Whose variable the variable V (of frameAt) of call N (0 for main)
    // is after step S, when it is a reference to another's in V's place:
    // an object's field, else a global, else main's variable, else that of
    // the outermost call still waiting that started before N, as "@3's
    // left", "the global total", "main's keys" or "#2's digits"; '' for a
    // variable of its own. A call that
    // has returned may have had the place before; it is not counted.
    function referredTo(run, n, v, s) {
        let found = null;
        const isObject = (h) => typeof h.who === 'string' && h.who.startsWith('@');
        const rank = (h) => (isObject(h) ? -3 : h.who === 'global' ? -2 : h.who === 0 ? -1 : h.who);
        for (const h of (v.place === '' ? undefined : run.holders.get(v.place)) || []) {
            const holds = isObject(h) || (h.who === 'global' || h.who === 0 ? n !== h.who :
                h.who < n && run.calls[h.who].end > s);
            if (holds && (found === null || rank(h) < rank(found))) {
                found = h;
            }
        }
        if (found === null) {
            return '';
        }
        return isObject(found) ? found.who + "'s " + found.name : found.who === 'global' ? 'the global ' + found.name
            : found.who === 0 ? "main's " + found.name : '#' + found.who + "'s " + found.name;
    }

    // The state of the object ID after step S of RUN (as objectsAt tells
    // its fields), null when it is not made yet or is unknown.
    function objectAt(run, id, s) {
        const object = run.objects.get(id);
        return object === undefined ? null : stateAt(run, object.states, s);
    }

    // The calls waiting after step s of RUN, outermost first.
    function stackAt(run, s) {
        const chain = [];
        for (let n = run.steps[s].top; n !== 0; n = run.calls[n].parent) {
            chain.push(n);
        }
        return chain.reverse();
    }

    // The step before S (DIRECTION -1) or after it (1) that starts or ends
    // a call or crashes, or the first or last step when there is none.
    function callStepFrom(run, s, direction) {
        for (let t = s + direction; t > 0 && t < run.last; t += direction) {
            if (['call', 'return', 'crash'].includes(run.steps[t].kind)) {
                return t;
            }
        }
        return direction < 0 ? 0 : run.last;
    }

    Object.assign(model, {readRun, stackAt, frameAt, globalsAt, objectIds, objectsAt, objectAt, referredTo,
        callStepFrom});
})(typeof module !== 'undefined' ? module.exports : (window.stepPage = window.stepPage || {}));
