// The run model of the step-through page: what a recorded run is, step by
// step, read from the page's data alone (see events/page_data.py). It
// touches no page: the page's other scripts draw from it, and
// tests/step_model_test.js loads it in node.
//
// Step 0 is before the first call; each call start, each return and each
// write is one step after it, in the order they happened, and a crash (a
// signal that ended the run) is the last.
'use strict';

(function (model) {
    // The run: its calls, numbered from 1 in call order as the picture
    // numbers them, its writes and its steps, from EVENTS (data.events),
    // FACTS (data.calls, the facts of call n at index n - 1) and VALUES
    // (data.values, the long values of frame events, which name them by
    // their index).
    //   calls[n]: name, arguments, text (the call as a listing writes it),
    //     parent (0 for an outermost call), end (the step where it returns,
    //     Infinity for a call that never returned), result ('' for none,
    //     or a call that never returned), baseCase, recursive and repeats
    //     (the earlier call it repeats, 0 for none) and remembered (in a
    //     memoised run, the call whose result it is answered with from
    //     memory, 0 for none) as FACTS say, and crashed (whether a signal
    //     ended the run in it).
    //   writers[w]: the call that made write w, 0 for none.
    //   steps[s]: kind ('start', 'call', 'line', 'return', 'write', 'crash'), call
    //     (the call the step is about, 0 for none), top (the innermost call
    //     waiting after the step, 0 for none), started and written (the
    //     calls started and writes made by then), outputLength (the bytes
    //     written by then), for a write how and shown (its bytes, escaped),
    //     and for a crash signal (such as 'SIGSEGV') and what (what happened
    //     in plain words, to follow "crashes: ").
    // FACTS[n - 1] is [RECURSIVE, BASE_CASE, REPEATS, REMEMBERED] (see
    // events/page_data.py).
    //   calls[n].states: what frame events told of call n, in step order:
    //     step (the step they came with), line and variables ({name, place,
    //     value, set}; value '' when not set yet).
    //   places: for each place in memory that frame events name, the values
    //     set there, in step order, as {step, value}; holders: for each, the
    //     variables named there, in the order first told, as {who (a call's
    //     number, 0 for main, 'global', or an object's id), name}.
    //     A line step (a run recorded with --lines) is about the call
    //     running (0 for main) and has the line that begins.
    //   main: main's frame, as calls[n] for its states (a learner's
    //     program); globals: the globals' states, {step, variables} each.
    //   objects: for each object that pointers lead to (a learner's
    //     program), by its id (such as '@3'), its type and its states, as
    //     the globals', the last one with deleted true once it is deleted.
    //   lines: whether the run has line steps.
    //   notes: how the run ended, each with the step it comes after.
    //   output: every byte written; last: the number of the last step.
    // A return with no call waiting is left out.
    function readRun(events, facts = [], values = []) {
        const calls = [null];
        const writers = [null];
        const steps = [{kind: 'start', call: 0, top: 0, started: 0, written: 0, outputLength: 0}];
        const notes = [];
        const bytes = [];
        const open = [];
        const places = new Map();
        const holders = new Map();
        const topOf = () => (open.length > 0 ? open[open.length - 1] : 0);
        const addStep = (kind, call) => {
            const step = {kind, call, top: topOf(), started: calls.length - 1,
                written: writers.length - 1, outputLength: bytes.length};
            steps.push(step);
            return step;
        };
        // main's frame, as frame events tell it (a learner's program), and
        // the globals, as globals events do.
        const main = {name: 'main', arguments: '', text: 'main()', parent: 0, states: []};
        const globals = {states: []};
        const objects = new Map();
        // Whether the frame and globals events that come are about the last
        // step.
        let framesOfStep = false;
        // WHO (a call's number, 0 for main, 'global' or an object's id),
        // when given, holds the VARIABLES told.
        const told = (owner, variables, who) => {
            owner.states.push({step: steps.length - 1, line: 0, variables});
            for (const v of variables.filter((v) => v.place !== '' && who !== undefined)) {
                if (!holders.has(v.place)) {
                    holders.set(v.place, []);
                }
                const seen = holders.get(v.place);
                if (!seen.some((h) => h.who === who && h.name === v.name)) {
                    seen.push({who, name: v.name});
                }
            }
            for (const v of variables.filter((v) => v.set && v.place !== '')) {
                if (!places.has(v.place)) {
                    places.set(v.place, []);
                }
                places.get(v.place).push({step: steps.length - 1, value: v.value});
            }
            return owner.states[owner.states.length - 1];
        };
        for (const event of events) {
            if (!['frame', 'globals', 'object', 'freed', 'value'].includes(event[0])) {
                framesOfStep = ['call', 'return', 'crash', 'line'].includes(event[0]);
            }
            if (event[0] === 'call') {
                const number = calls.length;
                const fact = facts[number - 1] || [];
                calls.push({name: event[1], arguments: event[2], text: event[1] + '(' + event[2] + ')',
                    parent: topOf(), end: Infinity, result: '', baseCase: fact[1] === 1,
                    recursive: fact[0] === 1, repeats: fact[2] || 0,
                    remembered: fact[3] || 0, crashed: false, states: []});
                open.push(number);
                addStep('call', number);
            } else if (event[0] === 'return' && open.length > 0) {
                const number = open.pop();
                calls[number].end = steps.length;
                calls[number].result = event[1];
                addStep('return', number);
            } else if (event[0] === 'write') {
                writers.push(topOf());
                for (const byte of bytesOf(event[2])) {
                    bytes.push(byte);
                }
                Object.assign(addStep('write', topOf()), {how: event[1], shown: event[2]});
            } else if (event[0] === 'crash') {
                if (topOf() !== 0) {
                    calls[topOf()].crashed = true;
                }
                Object.assign(addStep('crash', topOf()), {signal: event[1], what: event[2]});
            } else if (event[0] === 'line') {
                Object.assign(addStep('line', topOf()), {line: Number(event[1])});
            } else if (event[0] === 'frame' && steps.length > 1 && framesOfStep) {
                const step = steps[steps.length - 1];
                const whose = {caller: calls[step.call] ? calls[step.call].parent : -1, main: 0}[event[1]];
                const n = whose === undefined ? step.call : whose;
                const owner = n === 0 && event[1] === 'main' ? main : n > 0 ? calls[n] : null;
                if (owner !== null) {
                    told(owner, variablesOf(event.slice(3), values), n).line = Number(event[2]);
                }
            } else if (event[0] === 'globals' && steps.length > 1 && framesOfStep) {
                told(globals, variablesOf(event.slice(1), values), 'global');
            } else if (event[0] === 'object' && steps.length > 1 && framesOfStep) {
                if (!objects.has(event[1])) {
                    objects.set(event[1], {type: event[2], states: []});
                }
                told(objects.get(event[1]), variablesOf(event.slice(3), values), event[1]);
            } else if (event[0] === 'freed' && steps.length > 1 && framesOfStep) {
                if (!objects.has(event[1])) {
                    objects.set(event[1], {type: event[2], states: []});
                }
                told(objects.get(event[1]), []).deleted = true;
            } else if (event[0] === 'value' && steps.length > 1 && framesOfStep) {
                // A variable changed through a pointer: its place holds the value.
                told({states: []}, variablesOf(event.slice(1), values));
            } else if (event[0] === 'note') {
                notes.push({step: steps.length - 1, text: event[1]});
            }
        }
        return {calls, main, globals, objects, writers, steps, notes, places, holders, output: new Uint8Array(bytes),
            last: steps.length - 1, lines: steps.some((step) => step.kind === 'line')};
    }

    // The variables of a frame event from its NAME, PLACE, VALUE fields, a
    // VALUE that is a number being that of VALUES.
    function variablesOf(fields, values) {
        const variables = [];
        for (let i = 0; i + 2 < fields.length; i += 3) {
            const value = typeof fields[i + 2] === 'number' ? values[fields[i + 2]] : fields[i + 2];
            variables.push({name: fields[i], place: fields[i + 1], value, set: value !== ''});
        }
        return variables;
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
            const seen = v.set && v.place !== '' ? run.places.get(v.place) : undefined;
            const last = seen === undefined ? -1 : countUpTo(seen, s) - 1;
            const value = seen === undefined ? v.value : seen[last].value;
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

    // The variable of its caller in which the call that returns at step S
    // of RUN stores its result, or '' where the frames cannot tell: the
    // one variable of the caller whose value differs between the caller's
    // states before and after the step (unset before counts), if its value
    // is then the result.
    function storedIn(run, s) {
        const call = run.calls[run.steps[s].call];
        if (run.steps[s].kind !== 'return' || call.parent === 0 || call.result === '') {
            return '';
        }
        const before = frameAt(run, call.parent, s - 1);
        const after = run.calls[call.parent].states.find((state) => state.step > s);
        if (before === null || after === undefined) {
            return '';
        }
        const earlier = new Map(before.variables.map((v) => [v.name, v]));
        const changed = after.variables.filter((v) => {
            const old = earlier.get(v.name);
            return v.set && (old === undefined || old.value !== v.value);
        });
        return changed.length === 1 && changed[0].value === call.result ? changed[0].name : '';
    }

    // The bytes that SHOWN, the bytes of a write event, stands for: \\ \n
    // \t \r and \xNN are escapes, any other character (printable ASCII) is
    // itself, a backslash before anything else included.
    function bytesOf(shown) {
        const escapes = {'\\': 92, n: 10, t: 9, r: 13};
        const bytes = [];
        for (let i = 0; i < shown.length; i++) {
            const c = shown[i];
            const next = shown[i + 1];
            if (c === '\\' && next === 'x' && /^[0-9A-Fa-f]{2}$/.test(shown.substr(i + 2, 2))) {
                bytes.push(parseInt(shown.substr(i + 2, 2), 16));
                i += 3;
            } else if (c === '\\' && next in escapes) {
                bytes.push(escapes[next]);
                i += 1;
            } else {
                bytes.push(c.charCodeAt(0));
            }
        }
        return bytes;
    }

    // The calls waiting after step s of RUN, outermost first.
    function stackAt(run, s) {
        const chain = [];
        for (let n = run.steps[s].top; n !== 0; n = run.calls[n].parent) {
            chain.push(n);
        }
        return chain.reverse();
    }

    // TEXT as the picture shows it: past CUT.longest characters, its first
    // CUT.head and last CUT.tail characters around an ellipsis (data.cut).
    function shortened(text, cut) {
        return text.length > cut.longest
            ? text.slice(0, cut.head) + '\u2026' + text.slice(text.length - cut.tail) : text;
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

    Object.assign(model, {readRun, bytesOf, stackAt, shortened, frameAt, globalsAt, objectIds, objectsAt,
        referredTo, storedIn, callStepFrom});
})(typeof module !== 'undefined' ? module.exports : (window.stepPage = window.stepPage || {}));
