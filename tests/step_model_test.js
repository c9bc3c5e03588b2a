// Tests of the step-through page's run model (step_page/run_model.js) in
// node: small runs against the steps, calls and bytes written they must
// give, and every run of up to seven events (calls, returns, writes, notes
// and crashes), and every write of up to four characters of a small
// alphabet, against a reference worked out another way.
//
// Usage: node --test tests/step_model_test.js   (run by CTest in the trace
// preset)
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const test = require('node:test');

const model = require(path.join(__dirname, '..', 'step_page', 'run_model.js'));

// Events as the page data holds them, from lines of tab-separated fields.
const eventsOf = (lines) => lines.map((line) => line.split('\t'));

// What a run's steps say, one string each: "KIND CALL TOP" (the call the
// step is about and the innermost call waiting after it).
const stepsOf = (run) => run.steps.map((step) => `${step.kind} ${step.call} ${step.top}`);

// Each call's parent, end step and result, as "PARENT END RESULT".
const callsOf = (run) => run.calls.slice(1).map((call) => `${call.parent} ${call.end} ${call.result}`);

const CASES = [
    {
        name: 'no event: only the step before the first call',
        events: [],
        steps: ['start 0 0'],
        calls: [],
    },
    {
        name: 'a call that returns a value',
        events: ['call\tf\tn = 1', 'return\t1'],
        steps: ['start 0 0', 'call 1 1', 'return 1 0'],
        calls: ['0 2 1'],
    },
    {
        name: 'nested calls return innermost first',
        events: ['call\tf\t2', 'call\tf\t1', 'call\tf\t0', 'return\t1', 'return\t1', 'return\t2'],
        steps: ['start 0 0', 'call 1 1', 'call 2 2', 'call 3 3', 'return 3 2', 'return 2 1',
            'return 1 0'],
        calls: ['0 6 2', '1 5 1', '2 4 1'],
    },
    {
        name: 'two calls side by side, the second after the first has returned',
        events: ['call\tf\t2', 'call\tf\t1', 'return\t1', 'call\tf\t0', 'return\t0', 'return\t1'],
        steps: ['start 0 0', 'call 1 1', 'call 2 2', 'return 2 1', 'call 3 3', 'return 3 1',
            'return 1 0'],
        calls: ['0 6 1', '1 3 1', '1 5 0'],
    },
    {
        name: 'writes are steps of the innermost call waiting, or of none',
        events: ['write\twrites "a"\ta', 'call\tg\t', 'write\tputchar(\'b\')\tb', 'return\t',
            'write\twrites "c"\tc'],
        steps: ['start 0 0', 'write 0 0', 'call 1 1', 'write 1 1', 'return 1 0', 'write 0 0'],
        calls: ['0 4 '],
        writers: [null, 0, 1, 0],
        output: [0x61, 0x62, 0x63],
        outputLengths: [0, 1, 1, 2, 2, 3],
    },
    {
        name: 'the escapes of the bytes written',
        events: ['call\tg\t', 'write\twrites\ta\\n\\t\\r\\\\\\x41\\xc3\\xA9\\"'],
        steps: ['start 0 0', 'call 1 1', 'write 1 1'],
        calls: ['0 Infinity '],
        output: [0x61, 10, 9, 13, 92, 0x41, 0xc3, 0xa9, 92, 0x22],
        outputLengths: [0, 0, 10],
    },
    {
        name: 'a run stopped with calls waiting, and its note after the last step',
        events: ['recursive\tf', 'call\tf\t1', 'call\tf\t0', 'note\tThe program was stopped.'],
        steps: ['start 0 0', 'call 1 1', 'call 2 2'],
        calls: ['0 Infinity ', '1 Infinity '],
        notes: [{step: 2, text: 'The program was stopped.'}],
    },
    {
        name: 'a return with no call waiting is no step',
        events: ['return\t1', 'call\tf\t', 'return\t', 'return\t2'],
        steps: ['start 0 0', 'call 1 1', 'return 1 0'],
        calls: ['0 2 '],
    },
    {
        name: 'a crash is the last step, of the call it stopped, which never returns',
        events: ['call\tf\t1', 'call\tf\t0', 'return\t0', 'call\tf\t-1', 'crash\tSIGSEGV\tit follows p',
            'note\tkilled'],
        steps: ['start 0 0', 'call 1 1', 'call 2 2', 'return 2 1', 'call 3 3', 'crash 3 3'],
        calls: ['0 Infinity ', '1 3 0', '1 Infinity '],
        notes: [{step: 5, text: 'killed'}],
        crashed: [false, false, true],
    },
    {
        name: 'a crash in main, after the calls have returned, is a step of no call',
        events: ['call\tf\t', 'return\t', 'crash\tSIGFPE\tit divides by zero'],
        steps: ['start 0 0', 'call 1 1', 'return 1 0', 'crash 0 0'],
        calls: ['0 2 '],
        crashed: [false],
    },
];

test('small runs give their steps, calls, writes and notes', async (t) => {
    for (const c of CASES) {
        await t.test(c.name, () => {
            const run = model.readRun(eventsOf(c.events));
            assert.deepEqual(stepsOf(run), c.steps);
            assert.equal(run.last, c.steps.length - 1);
            assert.deepEqual(callsOf(run), c.calls);
            if (c.writers) {
                assert.deepEqual(run.writers, c.writers);
            }
            assert.deepEqual(Array.from(run.output), c.output || []);
            if (c.outputLengths) {
                assert.deepEqual(run.steps.map((step) => step.outputLength), c.outputLengths);
            }
            assert.deepEqual(run.notes, c.notes || []);
            assert.deepEqual(run.calls.slice(1).map((call) => call.crashed),
                c.crashed || run.calls.slice(1).map(() => false));
        });
    }
});

test('a call is named and shown as a listing shows it', () => {
    const run = model.readRun(eventsOf(['call\ttree::depth\ts = "&amp;", p = a\\\\b']));
    assert.equal(run.calls[1].name, 'tree::depth');
    assert.equal(run.calls[1].arguments, 's = "&amp;", p = a\\\\b');
    assert.equal(run.calls[1].text, 'tree::depth(s = "&amp;", p = a\\\\b)');
});

test('the facts of each call come from the page data, by call number', () => {
    const events = eventsOf(['call\tf\t1', 'call\tf\t0', 'return\t0', 'call\th\t', 'return\t',
        'return\t1', 'call\tf\t0', 'return\t0']);
    // [RECURSIVE, BASE_CASE, REPEATS, REMEMBERED], as events/page_data.py writes them.
    const facts = [[1, 0, 0, 0], [1, 1, 0, 0], [0, 0, 0, 0], [1, 1, 2, 1]];
    const run = model.readRun(events, facts);
    const factsOf = (call) => [call.recursive, call.baseCase, call.repeats, call.remembered];
    assert.deepEqual(run.calls.slice(1).map(factsOf),
        [[true, false, 0, 0], [true, true, 0, 0], [false, false, 0, 0], [true, true, 2, 1]]);
    const bare = model.readRun(events);
    assert.deepEqual(bare.calls.slice(1).map(factsOf), Array(4).fill([false, false, 0, 0]));
});

test('a crash step tells its signal and what happened, and the state of the call it stopped', () => {
    const run = model.readRun(eventsOf(['call\tf\tp = nullptr', 'frame\tnew\t3\tp\t1\tnullptr',
        'crash\tSIGSEGV\tit follows p, a null pointer', 'frame\tcrashed\t4\tp\t1\tnullptr']));
    const step = run.steps[2];
    assert.deepEqual([step.kind, step.call, step.signal, step.what],
        ['crash', 1, 'SIGSEGV', 'it follows p, a null pointer']);
    assert.equal(model.frameAt(run, 1, 1).line, 3);
    assert.equal(model.frameAt(run, 1, 2).line, 4);
    assert.deepEqual(model.stackAt(run, 2), [1]);
});

test('a long text is cut as the page data says', async (t) => {
    const cut = {longest: 60, head: 49, tail: 10};
    const long = (length) => Array.from({length}, (_, i) => String.fromCharCode(97 + i % 26)).join('');
    const rows = [
        ['', cut, ''],
        [long(60), cut, long(60)],
        [long(61), cut, long(61).slice(0, 49) + '\u2026' + long(61).slice(51)],
        [long(200), cut, long(200).slice(0, 49) + '\u2026' + long(200).slice(190)],
        ['abcdefg', {longest: 5, head: 2, tail: 2}, 'ab\u2026fg'],
        ['abcde', {longest: 5, head: 2, tail: 2}, 'abcde'],
        ['abcdef', {longest: 4, head: 3, tail: 0}, 'abc\u2026'],
    ];
    for (const [text, rule, shown] of rows) {
        await t.test(`${text.length} characters, cut past ${rule.longest}`, () => {
            assert.equal(model.shortened(text, rule), shown);
        });
    }
});

// --- Every small write, against a reference -------------------------------

// The bytes of a write's text, read as tokens by one regular expression:
// \xNN, \\, \n, \t, \r, or any one character.
function referenceBytes(shown) {
    const named = {'\\\\': 92, '\\n': 10, '\\t': 9, '\\r': 13};
    return (shown.match(/\\x[0-9A-Fa-f]{2}|\\[\\ntr]|[^]/g) || []).map((token) =>
        token.length === 4 ? parseInt(token.slice(2), 16)
            : token in named ? named[token] : token.charCodeAt(0));
}

// Every string of up to LONGEST characters from ALPHABET, shortest first.
function stringsOf(alphabet, longest) {
    const strings = [''];
    for (let i = 0; i < strings.length && strings[i].length < longest; i++) {
        strings.push(...alphabet.map((c) => strings[i] + c));
    }
    return strings;
}

test('every write of up to four characters gives the bytes its escapes stand for', () => {
    let checked = 0;
    for (const shown of stringsOf(['\\', 'x', 'n', 't', 'r', '4', 'f', 'G', '"'], 4)) {
        assert.deepEqual(model.bytesOf(shown), referenceBytes(shown), JSON.stringify(shown));
        checked++;
    }
    assert.equal(checked, 1 + 9 + 81 + 729 + 6561);
});

// --- Every small run, against a reference ---------------------------------
//
// The reference reads the events by matching each return with its call,
// scanning back and forth through the events, instead of keeping a stack.

// The index of the call event whose return is events[r], or -1 for none.
function callOfReturn(events, r) {
    let depth = 0;
    for (let i = r - 1; i >= 0; i--) {
        if (events[i][0] === 'return' && isStep(events, i)) {
            depth++;
        } else if (events[i][0] === 'call') {
            if (depth === 0) {
                return i;
            }
            depth--;
        }
    }
    return -1;
}

// Whether events[i] is a step: a call, a write, a crash, or a return with
// a call to return from.
function isStep(events, i) {
    return ['call', 'write', 'crash'].includes(events[i][0]) ||
        (events[i][0] === 'return' && callOfReturn(events, i) >= 0);
}

// The index of the return event of the call event events[c], or -1.
function returnOfCall(events, c) {
    for (let i = c + 1; i < events.length; i++) {
        if (events[i][0] === 'return' && callOfReturn(events, i) === c) {
            return i;
        }
    }
    return -1;
}

// The call events still waiting after events[0..i], outermost first.
function waitingAfter(events, i) {
    const waiting = [];
    for (let c = 0; c <= i; c++) {
        const r = events[c][0] === 'call' ? returnOfCall(events, c) : -1;
        if (events[c][0] === 'call' && (r === -1 || r > i)) {
            waiting.push(c);
        }
    }
    return waiting;
}

function referenceRun(events) {
    const stepIndex = [];
    const callNumber = new Map();
    events.forEach((event, i) => {
        if (isStep(events, i)) {
            stepIndex.push(i);
        }
        if (event[0] === 'call') {
            callNumber.set(i, callNumber.size + 1);
        }
    });
    const numberOf = (c) => (c === undefined || c < 0 ? 0 : callNumber.get(c));
    const steps = ['start 0 0'];
    const stacks = [[]];
    const outputLengths = [0];
    let written = 0;
    for (const i of stepIndex) {
        const waiting = waitingAfter(events, i);
        const kind = events[i][0];
        const about = kind === 'call' ? i : kind === 'return' ? callOfReturn(events, i)
            : waiting[waiting.length - 1];
        if (kind === 'write') {
            written += referenceBytes(events[i][2]).length;
        }
        steps.push(`${kind} ${numberOf(about)} ${numberOf(waiting[waiting.length - 1])}`);
        stacks.push(waiting.map(numberOf));
        outputLengths.push(written);
    }
    const calls = [];
    for (const [c, n] of callNumber) {
        const r = returnOfCall(events, c);
        const waiting = waitingAfter(events, c);
        const parent = numberOf(waiting[waiting.length - 2]);
        calls[n - 1] = `${parent} ${r < 0 ? Infinity : stepIndex.indexOf(r) + 1} ${r < 0 ? '' : events[r][1]}`;
    }
    const notes = [];
    const crashed = Array(callNumber.size).fill(false);
    events.forEach((event, i) => {
        if (event[0] === 'note') {
            notes.push({step: stepIndex.filter((s) => s < i).length, text: event[1]});
        }
        const waiting = waitingAfter(events, i);
        if (event[0] === 'crash' && waiting.length > 0) {
            crashed[numberOf(waiting[waiting.length - 1]) - 1] = true;
        }
    });
    return {steps, stacks, outputLengths, calls, notes, crashed};
}

// Every list of up to LONGEST events of the kinds below, each call, result,
// write and note told apart by where it stands in the list.
function* eventListsOf(longest) {
    const kinds = ['call', 'return', 'write', 'note', 'crash'];
    for (let length = 0; length <= longest; length++) {
        for (let code = 0; code < kinds.length ** length; code++) {
            const events = [];
            for (let i = 0, rest = code; i < length; i++, rest = Math.floor(rest / kinds.length)) {
                const kind = kinds[rest % kinds.length];
                events.push(kind === 'call' ? ['call', 'f', String(i)]
                    : kind === 'return' ? ['return', 'r' + i]
                        : kind === 'write' ? ['write', 'writes', 'w'.repeat(i % 3) + '\\x4' + i]
                            : kind === 'note' ? ['note', 'note ' + i] : ['crash', 'SIGSEGV', 'crash ' + i]);
            }
            yield events;
        }
    }
}

test('every run of up to seven events, crashes among them, agrees with the reference', () => {
    let checked = 0;
    for (const events of eventListsOf(7)) {
        const run = model.readRun(events);
        const want = referenceRun(events);
        const where = JSON.stringify(events);
        assert.deepEqual(stepsOf(run), want.steps, where);
        assert.deepEqual(run.steps.map((_, s) => model.stackAt(run, s)), want.stacks, where);
        assert.deepEqual(run.steps.map((step) => step.outputLength), want.outputLengths, where);
        assert.equal(run.output.length, want.outputLengths[want.outputLengths.length - 1], where);
        assert.deepEqual(callsOf(run), want.calls, where);
        assert.deepEqual(run.notes, want.notes, where);
        assert.deepEqual(run.calls.slice(1).map((call) => call.crashed), want.crashed, where);
        run.steps.forEach((step, s) => {
            assert.equal(step.started, run.steps.slice(1, s + 1).filter((x) => x.kind === 'call').length,
                where);
            assert.equal(step.written, run.steps.slice(1, s + 1).filter((x) => x.kind === 'write').length,
                where);
        });
        checked++;
    }
    assert.equal(checked, (5 ** 8 - 1) / 4);
});

// Frame events: each call's line and variables after each step, as
// "LINE name=value name=value..." (name? for a local not set yet, * after
// a value that changed since the call's state before), '-' for nothing known.
const framesAt = (run, s) => run.calls.slice(1).map((_, i) => {
    const frame = model.frameAt(run, i + 1, s);
    return frame === null ? '-' : [frame.line].concat(frame.variables.map((v) =>
        (v.set ? `${v.name}=${v.value}` : `${v.name}?`) + (v.changed ? '*' : ''))).join(' ');
});

const FRAME_CASES = [
    {
        name: 'a new call, its caller waiting, the return with final values',
        events: ['call\tf\tn = 2', 'frame\tnew\t3\tn\t\t2\tp\t\t',
            'call\tf\tn = 1', 'frame\tnew\t3\tn\t\t1\tp\t\t', 'frame\tcaller\t7\tn\t\t2\tp\t\t',
            'return\t1', 'frame\treturned\t5\tn\t\t1\tp\t\t',
            'call\tf\tn = 0', 'frame\tnew\t3\tn\t\t0\tp\t\t', 'frame\tcaller\t8\tn\t\t2\tp\t\t1',
            'return\t0', 'frame\treturned\t5\tn\t\t0\tp\t\t',
            'return\t1', 'frame\treturned\t9\tn\t\t2\tp\t\t1'],
        frames: [
            ['-', '-', '-'],
            ['3 n=2 p?', '-', '-'],
            ['7 n=2 p?', '3 n=1 p?', '-'],
            ['7 n=2 p?', '5 n=1 p?', '-'],
            ['8 n=2 p=1*', '5 n=1 p?', '3 n=0 p?'],
            ['8 n=2 p=1*', '5 n=1 p?', '5 n=0 p?'],
            ['9 n=2 p=1', '5 n=1 p?', '5 n=0 p?'],
        ],
        stored: ['', '', '', 'p', '', '', ''],
    },
    {
        name: 'a result is stored where one variable of the caller takes it, and only there',
        events: ['call\tf\tn = 3', 'frame\tnew\t3\tn\t\t3\ta\t\t\tb\t\t',
            'call\tf\tn = 2', 'frame\tnew\t3\tn\t\t2\ta\t\t\tb\t\t', 'frame\tcaller\t7\tn\t\t3\ta\t\t\tb\t\t',
            'return\t5', 'frame\treturned\t5\tn\t\t2\ta\t\t\tb\t\t',
            'call\tf\tn = 1', 'frame\tnew\t3\tn\t\t1\ta\t\t\tb\t\t', 'frame\tcaller\t8\tn\t\t3\ta\t\t5\tb\t\t',
            'return\t2', 'frame\treturned\t5\tn\t\t1\ta\t\t\tb\t\t',
            'call\tf\tn = 0', 'frame\tnew\t3\tn\t\t0\ta\t\t\tb\t\t', 'frame\tcaller\t9\tn\t\t3\ta\t\t5\tb\t\t3',
            'return\t4', 'frame\treturned\t5\tn\t\t0\ta\t\t\tb\t\t',
            'return\t9', 'frame\treturned\t10\tn\t\t3\ta\t\t4\tb\t\t4'],
        stored: ['', '', '', 'a', '', '', '', '', ''],
    },
    {
        name: 'values with tabs escaped, quotes and an empty text stay whole',
        events: ['call\tg\ts = ""', 'frame\tnew\t2\ts\t\t""\tv\t\t{"a\\tb", "</script>"}', 'return\t'],
        frames: [['-'], ['2 s="" v={"a\\tb", "</script>"}'], ['2 s="" v={"a\\tb", "</script>"}']],
    },
    {
        name: 'a waiting call shows what a call below it did through a reference',
        events: ['call\tf\tn = 2', 'frame\tnew\t3\tn\t2\t2\tacc\t1\t{2}',
            'call\tf\tn = 1', 'frame\tnew\t3\tn\t3\t1\tacc\t1\t{2}', 'frame\tcaller\t7\tn\t2\t2\tacc\t1\t{2}',
            'call\tf\tn = 0', 'frame\tnew\t3\tn\t4\t0\tacc\t1\t{2, 1}',
            'frame\tcaller\t7\tn\t3\t1\tacc\t1\t{2, 1}',
            'return\t', 'frame\treturned\t5\tn\t4\t0\tacc\t1\t{2, 1, 0}'],
        frames: [
            ['-', '-', '-'],
            ['3 n=2 acc={2}', '-', '-'],
            ['7 n=2 acc={2}', '3 n=1 acc={2}', '-'],
            ['7 n=2 acc={2, 1}*', '7 n=1 acc={2, 1}*', '3 n=0 acc={2, 1}'],
            ['7 n=2 acc={2, 1, 0}*', '7 n=1 acc={2, 1, 0}*', '5 n=0 acc={2, 1, 0}*'],
        ],
    },
    {
        name: 'a change is marked at its step and the next, not while its call waits',
        events: ['call\tf\tn = 3', 'frame\tnew\t3\tn\t\t3\tm\t\t', 'call\tg\t', 'frame\tnew\t1',
            'frame\tcaller\t4\tn\t\t3\tm\t\t5', 'write\twrites "a"\ta', 'write\twrites "b"\tb',
            'write\twrites "c"\tc', 'return\t'],
        frames: [['-', '-'], ['3 n=3 m?', '-'], ['4 n=3 m=5*', '1'], ['4 n=3 m=5*', '1'], ['4 n=3 m=5', '1'],
            ['4 n=3 m=5', '1'], ['4 n=3 m=5', '1']],
    },
    {
        name: 'a change in a place is marked at its step and the next, not while its call waits',
        events: ['call\tf\tn = 3', 'frame\tnew\t3\tn\t6\t3\tm\t7\t', 'call\tg\t', 'frame\tnew\t1',
            'frame\tcaller\t4\tn\t6\t3\tm\t7\t5', 'write\twrites "a"\ta', 'write\twrites "b"\tb',
            'write\twrites "c"\tc', 'return\t'],
        frames: [['-', '-'], ['3 n=3 m?', '-'], ['4 n=3 m=5*', '1'], ['4 n=3 m=5*', '1'], ['4 n=3 m=5', '1'],
            ['4 n=3 m=5', '1'], ['4 n=3 m=5', '1']],
    },
    {
        name: 'frame events with no call to belong to are left out',
        events: ['frame\tnew\t1\tx\t\t1', 'call\tf\t', 'frame\tcaller\t4\tx\t\t2', 'write\twrites "a"\ta',
            'frame\tnew\t9\tx\t\t3', 'return\t'],
        frames: [['-'], ['-'], ['-'], ['-']],
    },
];

test('frame events give each call its latest line and variables', async (t) => {
    for (const c of FRAME_CASES) {
        await t.test(c.name, () => {
            const run = model.readRun(eventsOf(c.events));
            if (c.frames !== undefined) {
                assert.deepEqual(run.steps.map((_, s) => framesAt(run, s)), c.frames);
            }
            if (c.stored !== undefined) {
                assert.deepEqual(run.steps.map((_, s) => model.storedIn(run, s)), c.stored);
            }
        });
    }
});

test('line steps, main and the globals, and moving a call at a time', () => {
    // main runs lines 6 and 7, whose call f(2) runs lines 2 and 3 and sets
    // the global count; main then runs line 8, with x set through f's
    // reference to it.
    const run = model.readRun(eventsOf([
        'line\t6', 'frame\tmain\t6\tx\t1\t', 'globals\tcount\t9\t0',
        'line\t7', 'frame\tmain\t7\tx\t1\t2', 'globals\tcount\t9\t0',
        'call\tf\tn = 2', 'frame\tnew\t1\tn\t1\t2', 'frame\tmain\t7\tx\t1\t2',
        'globals\tcount\t9\t0',
        'line\t2', 'frame\tcurrent\t2\tn\t1\t2', 'globals\tcount\t9\t0',
        'line\t3', 'frame\tcurrent\t3\tn\t1\t5', 'globals\tcount\t9\t1',
        'write\twrites "5"\t5',
        'return\t', 'frame\treturned\t3\tn\t1\t5', 'globals\tcount\t9\t1',
        'line\t8', 'frame\tmain\t8\tx\t1\t5', 'globals\tcount\t9\t1',
    ]));
    assert.deepEqual(stepsOf(run), ['start 0 0', 'line 0 0', 'line 0 0', 'call 1 1', 'line 1 1',
        'line 1 1', 'write 1 1', 'return 1 0', 'line 0 0']);
    assert.equal(run.lines, true);
    assert.deepEqual(run.steps.map((step) => step.line), [undefined, 6, 7, undefined, 2, 3, undefined,
        undefined, 8]);
    const text = (state) => (state === null ? '-' : state.line + ' ' + state.variables.map(
        (v) => v.name + '=' + (v.set ? v.value : '?') + (v.changed ? '*' : '')).join(' '));
    // main's x is f's n: what f does to it shows in main at once.
    assert.deepEqual(run.steps.map((_, s) => text(model.frameAt(run, 0, s))),
        ['-', '6 x=?', '7 x=2*', '7 x=2', '7 x=2', '7 x=5*', '7 x=5*', '7 x=5', '8 x=5']);
    assert.deepEqual(run.steps.map((_, s) => text(model.frameAt(run, 1, s))),
        ['-', '-', '-', '1 n=2', '2 n=2', '3 n=5*', '3 n=5*', '3 n=5', '3 n=5']);
    assert.deepEqual(run.steps.map((_, s) => text(model.globalsAt(run, s))),
        ['-', '6 count=0', '6 count=0', '6 count=0', '6 count=0', '6 count=1*', '6 count=1*',
            '6 count=1', '6 count=1'].map((t) => t.replace(/^6 /, '0 ')));
    // A call at a time: from the start to the call, on to its return, and
    // to the end; back again the same way.
    const forwards = [0];
    while (forwards[forwards.length - 1] !== run.last) {
        forwards.push(model.callStepFrom(run, forwards[forwards.length - 1], 1));
    }
    assert.deepEqual(forwards, [0, 3, 7, 8]);
    assert.deepEqual([8, 7, 3].map((s) => model.callStepFrom(run, s, -1)), [7, 3, 0]);
});

test('the objects that pointers lead to, and a variable changed through a pointer', () => {
    // main's list leads to @1, which leads to @2 and back (a cycle); f(p)
    // changes @2 through p and main's count through c. @3 is left behind
    // once f has returned.
    const A = '\u2192 ';
    const run = model.readRun(eventsOf([
        `call\tf\tp = ${A}@2`, `frame\tnew\t3\tp\t5\t${A}@2\tc\t6\t${A}count\tq\t7\t${A}@3`,
        `frame\tmain\t9\tlist\t1\t${A}@1\tcount\t2\t0`,
        `object\t@1\tNode\tkey\t10\t1\tnext\t11\t${A}@2`,
        `object\t@2\tNode\tkey\t12\t2\tnext\t13\t${A}@1`,
        'object\t@3\tint\t*\t14\t8',
        'return\t', `frame\treturned\t4\tp\t5\t${A}@2\tc\t6\t${A}count\tq\t7\t${A}@3`,
        'value\tcount\t2\t1',
        'object\t@2\tNode\tkey\t12\t5\tnext\t13\tnullptr',
        'line\t10', `frame\tmain\t10\tlist\t1\t${A}@1\tcount\t2\t1`,
        'line\t11', `frame\tmain\t11\tlist\t1\t${A}@1\tcount\t2\t1`, 'freed\t@2\tNode',
    ]));
    const roots = (s) => [0].concat(model.stackAt(run, s), run.steps[s].kind === 'return' ? [run.steps[s].call] : [])
        .flatMap((n) => model.frameAt(run, n, s).variables.map((v) => v.value));
    const shown = (s) => model.objectsAt(run, roots(s), s).map((o) => `${o.id}:${o.depth} ` +
        (o.deleted ? 'deleted' : o.variables.map((v) => v.name + '=' + v.value + (v.changed ? '*' : '')).join(' ')));
    assert.deepEqual(shown(1), [`@1:0 key=1 next=${A}@2`, `@2:0 key=2 next=${A}@1`, '@3:0 *=8']);
    assert.deepEqual(shown(2), [`@1:0 key=1 next=${A}@2`, '@2:0 key=5* next=nullptr*', '@3:0 *=8']);
    // A change stays marked for one more step; @2 is now below @1.
    assert.deepEqual(shown(3), [`@1:0 key=1 next=${A}@2`, '@2:1 key=5* next=nullptr*']);
    // Deleted, @2 has no fields; @1 still leads to it.
    assert.deepEqual(shown(4), [`@1:0 key=1 next=${A}@2`, '@2:1 deleted']);
    assert.deepEqual([1, 2, 3].map((s) => model.frameAt(run, 0, s).variables[1].value), ['0', '1', '1']);
    assert.deepEqual(model.objectIds(`{a = ${A}@12, b = ${A}values[2]}, ${A}@3`), ['@12', '@3']);
});

test('a reference is named as the variable it is, among the calls still waiting', () => {
    // main's v (place 1) is passed by reference to f(1) as a, and on to
    // f(2) as b; f(1)'s local k (place 5) has the place that f(3)'s own
    // local j has after f(1) has returned. g(r) refers to the global
    // total, h(p) to the field left of object @1.
    const run = model.readRun(eventsOf([
        'call\tf\ta = {}', 'frame\tnew\t3\ta\t1\t{}\tk\t5\t1', 'frame\tmain\t9\tv\t1\t{}',
        'globals\ttotal\t7\t0',
        'call\tf\tb = {}', 'frame\tnew\t3\tb\t1\t{}', 'frame\tcaller\t4\ta\t1\t{}\tk\t5\t1',
        'return\t', 'frame\treturned\t5\tb\t1\t{1}',
        'return\t', 'frame\treturned\t5\ta\t1\t{1}\tk\t5\t1',
        'call\tf\tj = 2', 'frame\tnew\t3\tj\t5\t2', 'frame\tmain\t10\tv\t1\t{1}',
        'return\t', 'frame\treturned\t5\tj\t5\t2',
        'object\t@1\tNode\tleft\t8\tnullptr',
        'call\tg\tr = 0', 'frame\tnew\t3\tr\t7\t0\tp\t8\tnullptr', 'globals\ttotal\t7\t0',
    ]));
    const whose = (n, s) => model.frameAt(run, n, s).variables.map((v) => model.referredTo(run, n, v, s));
    assert.deepEqual(whose(1, 1), ["main's v", '']);
    assert.deepEqual(whose(2, 2), ["main's v"]);
    assert.deepEqual(whose(0, 2), ['']);
    // f(3)'s own j, in the place f(1)'s k had: f(1) has returned.
    assert.deepEqual(whose(3, 5), ['']);
    assert.deepEqual(whose(4, 7), ['the global total', "@1's left"]);
});

// --- What a tree's box shows (step_page/box_text.js) ----------------------

const boxText = require(path.join(__dirname, '..', 'step_page', 'box_text.js'));

test('a box shows the arguments with long containers and long texts shortened', () => {
    const cases = [
        ['n = 4', 'n = 4'],
        ['4', '4'],
        ['', ''],
        ['a = {5, 2, 9, 1}, lo = 0', 'a = {5, 2, 9, 1}, lo = 0'],
        ['a = {5, 2, 9, 1, 7, 3}, lo = 0, hi = 6', 'a = {5, 2, \u2026, 3} (6), lo = 0, hi = 6'],
        ['v = [1, 2, 3, 4, 5]', 'v = [1, 2, \u2026, 5] (5)'],
        // Past 40 characters the names go.
        ['cols = {1, 4, 2, 3, 4}, row = 3, col = 0', '{1, 4, \u2026, 4} (5), 3, 0'],
        // Commas inside quotes, nested braces and parentheses part nothing.
        ['s = ",,,", p = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 0}}', '",,,", {{1, 2}, {3, 4}, \u2026, {9, 0}} (5)'],
        ["c = ',', d = '\\''", "c = ',', d = '\\''"],
        // Still too long: cut to 40 characters, its start and its end.
        ['s = "' + 'abcdefghij'.repeat(6) + '"', '"abcdefghijabcdefghijabcdefgh\u2026bcdefghij"'],
    ];
    for (const [args, shown] of cases) {
        assert.equal(boxText.boxArguments(args), shown, args);
        assert.ok(boxText.boxArguments(args).length <= boxText.LONGEST, args);
    }
    assert.equal(boxText.boxResult('{1, 2, 3, 4, 5, 6, 7}'), '{1, 2, \u2026, 7} (7)');
    assert.equal(boxText.boxResult('true'), 'true');
});

// --- The tree's layout (step_page/tree_layout.js) --------------------------

const {treeLayout} = require(path.join(__dirname, '..', 'step_page', 'tree_layout.js'));

// Every call tree of up to LARGEST calls, as its parents (parents[0]
// unused): call n's caller is the program (0) or one of the calls waiting
// when it starts, the call before it and that call's callers.
function* parentListsOf(largest) {
    function* grow(parents) {
        yield parents;
        if (parents.length > largest) {
            return;
        }
        const n = parents.length;
        const waiting = [0];
        for (let m = n - 1; m > 0; m = parents[m]) {
            waiting.push(m);
        }
        for (const parent of waiting) {
            yield* grow(parents.concat([parent]));
        }
    }
    yield* grow([0]);
}

// Checks LAYOUT of PARENTS with WIDTHS and FOLDED against what a tidy tree
// must be, worked out from the parents alone: rows by depth, no two boxes
// of a row closer than GAP, a row's calls left to right in call order, a
// call centred over its first and last callee or as wide as its callees at
// least, each subtree in a band no other box of its rows enters, and the
// calls under a fold hidden at its place.
function checkLayout(parents, widths, folded, gap, where) {
    const layout = treeLayout(parents, widths, folded, gap);
    const count = parents.length;
    const depthOf = (n) => (parents[n] === 0 ? 0 : depthOf(parents[n]) + 1);
    const under = (n, m) => m !== 0 && (parents[m] === n || under(n, parents[m]));
    const hiddenOf = (n) => parents[n] !== 0 && (folded[parents[n]] === 1 || hiddenOf(parents[n]));
    const left = (n) => layout.x[n] - widths[n] / 2;
    const right = (n) => layout.x[n] + widths[n] / 2;
    const shown = [];
    for (let n = 1; n < count; n++) {
        assert.equal(layout.depth[n], depthOf(n), where);
        assert.equal(layout.hidden[n] === 1, hiddenOf(n), where);
        let size = 1;
        for (let m = n + 1; m < count; m++) {
            size += under(n, m) ? 1 : 0;
        }
        assert.equal(layout.size[n], size, where);
        if (!hiddenOf(n)) {
            shown.push(n);
            assert.ok(left(n) >= -1e-9 && right(n) <= layout.width + 1e-9, where);
        }
    }
    for (const n of shown) {
        for (const m of shown) {
            if (m > n && layout.depth[m] === layout.depth[n]) {
                assert.ok(left(m) >= right(n) + gap - 1e-9, `${where}: calls ${n} and ${m} overlap`);
            }
        }
        const callees = shown.filter((m) => parents[m] === n);
        if (callees.length > 0 && !folded[n]) {
            const first = callees[0];
            const last = callees[callees.length - 1];
            const middle = (layout.x[first] + layout.x[last]) / 2;
            assert.ok(Math.abs(layout.x[n] - middle) < 1e-9, `${where}: call ${n} not centred`);
        }
        // Its subtree's band: no box of another subtree in it, on any row.
        const band = shown.filter((m) => m === n || under(n, m));
        const low = Math.min(...band.map(left));
        const high = Math.max(...band.map(right));
        for (const m of shown) {
            if (!band.includes(m) && !under(m, n) && layout.depth[m] >= layout.depth[n]) {
                assert.ok(right(m) <= low || left(m) >= high, `${where}: call ${m} in the band of ${n}`);
            }
        }
        const hiddenUnder = Array.from({length: count}, (_, m) => m).filter((m) => under(n, m) && folded[n]);
        for (const m of hiddenUnder) {
            assert.equal(layout.x[m], layout.x[n], where);
        }
    }
}

test('every tree of up to seven calls is laid out tidily, folded or not', () => {
    let checked = 0;
    for (const parents of parentListsOf(7)) {
        const count = parents.length;
        // Widths that differ, a wide caller among them.
        const widths = parents.map((_, n) => (n === 0 ? 0 : 20 + ((n * 37) % 5) * 30));
        checkLayout(parents, widths, new Uint8Array(count), 10, JSON.stringify(parents));
        const wide = widths.map((w, n) => (n === 1 ? 400 : w));
        checkLayout(parents, wide, new Uint8Array(count), 10, JSON.stringify(parents) + ' wide');
        for (let n = 1; n < count; n++) {
            const folded = new Uint8Array(count);
            folded[n] = 1;
            checkLayout(parents, widths, folded, 10, JSON.stringify(parents) + ' folded at ' + n);
        }
        checked++;
    }
    assert.ok(checked > 400, checked);
});

test('a hundred thousand calls in a line are laid out without a recursion as deep', () => {
    const count = 100001;
    const parents = Int32Array.from({length: count}, (_, n) => Math.max(0, n - 1));
    const layout = treeLayout(parents, new Float64Array(count).fill(50), new Uint8Array(count), 10);
    assert.equal(layout.rows, 100000);
    assert.equal(layout.x[100000], 25);
});
