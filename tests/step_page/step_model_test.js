// Tests of the step-through page's run model (step_page/run_model.js) in
// node: the page data of small runs (made from their events by
// tests/support/page_data_of.py, as events/page_data.py makes a page's)
// read into the run the page looks things up in, each call's frame, the
// globals and the objects at each step, and whose variable a reference
// is. How the events become steps and captions is tested in Python
// (tests/events/prepared_run_test.py).
//
// Usage: node --test tests/step_page/step_model_test.js   (run by CTest in the trace
// preset)
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const path = require('node:path');
const test = require('node:test');

const model = require(path.join(__dirname, '..', '..', 'step_page', 'run_model.js'));
const boxText = require(path.join(__dirname, '..', '..', 'step_page', 'box_text.js'));

// The page data of RUNS, each a list of event lines.
function pageDataOf(runs) {
    const made = childProcess.spawnSync('python3', [path.join(__dirname, '..', 'support', 'page_data_of.py')],
        {input: JSON.stringify(runs), encoding: 'utf-8'});
    assert.equal(made.status, 0, made.stderr);
    return JSON.parse(made.stdout);
}

// The runs of RUNS, each a list of event lines, as the page reads them.
const runsOf = (runs) => pageDataOf(runs).map((data) => model.readRun(data));
const runOf = (lines) => runsOf([lines])[0];

// What a run's steps say, one string each: "KIND CALL TOP" (the call the
// step is about and the innermost call waiting after it).
const stepsOf = (run) => run.steps.map((step) => `${step.kind} ${step.call} ${step.top}`);

test('the page data is read as the page looks it up', () => {
    const run = runOf(['recursive\tf', 'call\ttree::depth\ts = "&amp;", p = a\\\\b', 'return\t1',
        'call\tf\tn = 1', 'call\tf\tn = 0', 'return\t0', 'write\twrites "\\xFFa\\n"\t\\xFFa\\n',
        'call\tf\tn = 0', 'crash\tSIGSEGV\tit follows p', 'note\tkilled']);
    assert.deepEqual(stepsOf(run), ['start 0 0', 'call 1 1', 'return 1 0', 'call 2 2', 'call 3 3',
        'return 3 2', 'write 2 2', 'call 4 4', 'crash 4 4']);
    assert.equal(run.last, 8);
    assert.equal(run.lines, false);
    const call = run.calls[1];
    assert.deepEqual([call.name, call.arguments, call.text],
        ['tree::depth', 's = "&amp;", p = a\\\\b', 'tree::depth(s = "&amp;", p = a\\\\b)']);
    const facts = (c) => [c.parent, c.end, c.result, c.recursive, c.baseCase, c.repeats, c.sameArguments,
        c.remembered, c.crashed];
    assert.deepEqual(run.calls.slice(1).map(facts), [
        [0, 2, '1', false, false, 0, 0, 0, false],
        [0, Infinity, '', true, false, 0, 0, 0, false],
        [2, 5, '0', true, true, 0, 0, 0, false],
        [2, Infinity, '', true, false, 0, 3, 0, true]]);
    assert.deepEqual(run.steps.map((step) => step.started), [0, 1, 1, 2, 3, 3, 3, 4, 4]);
    assert.deepEqual(run.steps.map((step) => step.outputLength), [0, 0, 0, 0, 0, 0, 3, 3, 3]);
    assert.deepEqual(Array.from(run.output), [0xff, 0x61, 10]);
    assert.equal(run.steps[8].signal, 'SIGSEGV');
    assert.equal(run.steps[8].caption, 'Call 4, f(n = 0), crashes: it follows p. The run ends here.');
    assert.deepEqual(run.notes, [{step: 8, text: 'killed'}]);
    assert.deepEqual(model.stackAt(run, 8), [2, 4]);
});

test('a box says again only of a call that made the same computation', () => {
    // f is recursive; each case names the call whose mark it checks.
    const f = (argument, inside, result) => [`call\tf\t${argument}`, ...inside, `return\t${result}`];
    const cases = [
        ['the same arguments, result and call beneath', [...f(2, f(1, [], 1), 1), ...f(2, f(1, [], 1), 1)],
            3, 'again: as #1'],
        ['the same arguments, another result', [...f(1, [], 0), ...f(1, [], 1)], 2, 'same arguments as #1'],
        ['the same arguments and result, another call beneath', [...f(2, f(1, [], 1), 1), ...f(2, f(0, [], 1), 1)],
            3, 'same arguments as #1'],
        ['another write', [...f(1, ['write\twrites "x"\tx'], 1), ...f(1, ['write\twrites "y"\ty'], 1)],
            2, 'same arguments as #1'],
        ['a call cut short', [...f(1, [], 1), 'call\tf\t1', 'note\tThe run was cut short.'],
            2, 'same arguments as #1'],
        ['a call a signal ended', [...f(1, [], 1), 'call\tf\t1', 'crash\tSIGSEGV\tit follows p'],
            2, 'crashed: SIGSEGV'],
        ['a call answered from memory', [...f(1, [], 1), 'call\tf\t1', 'remembered\t1', 'return\t1'],
            2, 'remembered: as #1'],
        ['no earlier call with its arguments', [...f(1, [], 1), ...f(2, [], 1)], 2, ''],
    ];
    const runs = runsOf(cases.map(([, lines]) => ['recursive\tf', ...lines]));
    cases.forEach(([name, , n, mark], i) => {
        const crash = runs[i].steps.find((step) => step.kind === 'crash');
        assert.equal(boxText.boxMark(runs[i].calls[n], crash ? crash.signal : ''), mark, name);
    });
});

test('page data made before calls had same arguments is read as it was', () => {
    const lines = ['call\tf\t1', 'return\t0', 'call\tf\t1', 'return\t1', 'call\tf\t1', 'return\t1'];
    const data = pageDataOf([lines])[0];
    const now = model.readRun(data);
    // A row of the old form ends with its states; REPEATS went by the
    // arguments alone then.
    const old = model.readRun({...data, calls: data.calls.map((row, i) => [...row.slice(0, 7), i ? 1 : 0,
        ...row.slice(8, 11)])});
    const marks = (run) => run.calls.slice(1).map((c) => [c.repeats, c.sameArguments, c.result]);
    assert.deepEqual(marks(now), [[0, 0, '0'], [0, 1, '1'], [2, 0, '1']]);
    assert.deepEqual(marks(old), [[0, 0, '0'], [1, 0, '1'], [1, 0, '1']]);
    assert.deepEqual(old.calls.slice(1).map((c) => boxText.boxMark(c, '')), ['', 'again: as #1', 'again: as #1']);
});

test('a crash step tells the state of the call it stopped', () => {
    const run = runOf(['call\tf\tp = nullptr', 'frame\tnew\t3\tp\t1\tnullptr',
        'crash\tSIGSEGV\tit follows p, a null pointer', 'frame\tcrashed\t4\tp\t1\tnullptr']);
    assert.deepEqual([run.steps[2].kind, run.steps[2].call], ['crash', 1]);
    assert.equal(model.frameAt(run, 1, 1).line, 3);
    assert.equal(model.frameAt(run, 1, 2).line, 4);
    assert.deepEqual(model.stackAt(run, 2), [1]);
});

test('a long value is read from the values the page data shares', () => {
    const long = 'x'.repeat(200);
    const run = runOf(['call\tf\t', `frame\tnew\t3\ts\t1\t"${long}"\tt\t2\t"${long}"`, 'return\t']);
    assert.deepEqual(model.frameAt(run, 1, 1).variables.map((v) => v.value), [`"${long}"`, `"${long}"`]);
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
    const runs = runsOf(FRAME_CASES.map((c) => c.events));
    for (const [i, c] of FRAME_CASES.entries()) {
        await t.test(c.name, () => {
            assert.deepEqual(runs[i].steps.map((_, s) => framesAt(runs[i], s)), c.frames);
        });
    }
});

test('line steps, main and the globals, and moving a call at a time', () => {
    // main runs lines 6 and 7, whose call f(2) runs lines 2 and 3 and sets
    // the global count; main then runs line 8, with x set through f's
    // reference to it.
    const run = runOf([
        'line\t6', 'frame\tmain\t6\tx\t1\t', 'globals\tcount\t9\t0',
        'line\t7', 'frame\tmain\t7\tx\t1\t2', 'globals\tcount\t9\t0',
        'call\tf\tn = 2', 'frame\tnew\t1\tn\t1\t2', 'frame\tmain\t7\tx\t1\t2',
        'globals\tcount\t9\t0',
        'line\t2', 'frame\tcurrent\t2\tn\t1\t2', 'globals\tcount\t9\t0',
        'line\t3', 'frame\tcurrent\t3\tn\t1\t5', 'globals\tcount\t9\t1',
        'write\twrites "5"\t5',
        'return\t', 'frame\treturned\t3\tn\t1\t5', 'globals\tcount\t9\t1',
        'line\t8', 'frame\tmain\t8\tx\t1\t5', 'globals\tcount\t9\t1',
    ]);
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
    const run = runOf([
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
    ]);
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
    const run = runOf([
        'call\tf\ta = {}', 'frame\tnew\t3\ta\t1\t{}\tk\t5\t1', 'frame\tmain\t9\tv\t1\t{}',
        'globals\ttotal\t7\t0',
        'call\tf\tb = {}', 'frame\tnew\t3\tb\t1\t{}', 'frame\tcaller\t4\ta\t1\t{}\tk\t5\t1',
        'return\t', 'frame\treturned\t5\tb\t1\t{1}',
        'return\t', 'frame\treturned\t5\ta\t1\t{1}\tk\t5\t1',
        'call\tf\tj = 2', 'frame\tnew\t3\tj\t5\t2', 'frame\tmain\t10\tv\t1\t{1}',
        'return\t', 'frame\treturned\t5\tj\t5\t2',
        'object\t@1\tNode\tleft\t8\tnullptr',
        'call\tg\tr = 0', 'frame\tnew\t3\tr\t7\t0\tp\t8\tnullptr', 'globals\ttotal\t7\t0',
    ]);
    const whose = (n, s) => model.frameAt(run, n, s).variables.map((v) => model.referredTo(run, n, v, s));
    assert.deepEqual(whose(1, 1), ["main's v", '']);
    assert.deepEqual(whose(2, 2), ["main's v"]);
    assert.deepEqual(whose(0, 2), ['']);
    // f(3)'s own j, in the place f(1)'s k had: f(1) has returned.
    assert.deepEqual(whose(3, 5), ['']);
    assert.deepEqual(whose(4, 7), ['the global total', "@1's left"]);
});

// --- What a tree's box shows (step_page/box_text.js) ----------------------


test('a box shows the arguments with long containers and long texts shortened', () => {
    const cases = [
        ['n = 4', 'n = 4'],
        ['4', '4'],
        ['', ''],
        ['a = {5, 2, 9, 1}, lo = 0', 'a = {5, 2, 9, 1}, lo = 0'],
        ['a = {5, 2, 9, 1, 7, 3}, lo = 0, hi = 6', 'a = {5, 2, \u2026, 3} (6), lo = 0, hi = 6'],
        ['v = [1, 2, 3, 4, 5]', 'v = [1, 2, \u2026, 5] (5)'],
        // Past 40 characters the names stay, and the longest values give
        // way: a container by fewer elements, its count kept while it fits.
        ['cols = {1, 4, 2, 3, 4}, row = 3, col = 0', 'cols = {1, 4, 2, 3, 4}, row = 3, col = 0'],
        ['cols = {1, 4, 2, 3, 4, 5}, row = 3, col = 0', 'cols = {1, \u2026} (6), row = 3, col = 0'],
        ['values = {1, 2, 3, 4, 5, 6, 7}, lo = 4, hi = 6, key = 6',
            'values = {\u2026}, lo = 4, hi = 6, key = 6'],
        // Commas inside quotes, nested braces and parentheses part nothing.
        ['s = ",,,", p = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 0}}', 's = ",,,", p = {{1, 2}, \u2026} (5)'],
        ["c = ',', d = '\\''", "c = ',', d = '\\''"],
        // A long text: its start and its end, its name kept.
        ['s = "' + 'abcdefghij'.repeat(6) + '"', 's = "abcdefghijabcdefghijabcde\u2026cdefghij"'],
        // Names that leave too little room go, and the values are cut.
        ['alpha = 10, beta = 20, gamma = 30, delta = 40, epsilon = 50', '10, 20, 30, 40, 50'],
    ];
    for (const [args, shown] of cases) {
        assert.equal(boxText.boxArguments(args), shown, args);
        assert.ok(boxText.boxArguments(args).length <= boxText.LONGEST, args);
    }
    assert.equal(boxText.boxResult('{1, 2, 3, 4, 5, 6, 7}'), '{1, 2, \u2026, 7} (7)');
    assert.equal(boxText.boxResult('true'), 'true');
});

// --- The tree's layout (step_page/tree_layout.js) --------------------------

const {treeLayout} = require(path.join(__dirname, '..', '..', 'step_page', 'tree_layout.js'));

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

const cells = require(path.join(__dirname, '..', '..', 'step_page', 'array_cells.js'));

test('an array value is read into its elements, quotes, escapes and nesting kept', () => {
    // Each case: a value's text, and its elements (a list for one index,
    // a list of rows for two), or null where it is no array.
    const cases = [
        ['{1, 2, 3}', ['1', '2', '3']],
        ['{{1, 2}, {3, 4}}', [['1', '2'], ['3', '4']]],
        ['{{1}, {2, 3}}', [['1'], ['2', '3']]],
        ['{"ab", "cd"}', ['"ab"', '"cd"']],
        ['{"a, b", "c\\"}, d", ""}', ['"a, b"', '"c\\"}, d"', '""']],
        ["{'a', 'b', ',', '\\''}", ["'a'", "'b'", "','", "'\\''"]],
        ['{1.5, -2.0}', ['1.5', '-2.0']],
        ['{{key = 1, next = \u2192 @2}, {key = 2, next = nullptr}}',
            ['{key = 1, next = \u2192 @2}', '{key = 2, next = nullptr}']],
        ['{{{1, 2}}, {{3}}}', ['{{1, 2}}', '{{3}}']],
        ['{0 <repeats 3 times>, 7}', ['0', '0', '0', '7']],
        ['{\u2192 arr[1], nullptr}', ['\u2192 arr[1]', 'nullptr']],
        ['3', null],
        ['\u2192 values[2]', null],
        ['nullptr', null],
        ['{key = 1, next = nullptr}', null],
        ['{}', null],
        ['"abc"', null],
        ['{1, 2...}', null],
        ['{1, 2, ...}', null],
        ['{1, {2}', null],
        ['{1, 2} + {3}', null],
        ['{1, , 2}', null],
    ];
    for (const [text, wanted] of cases) {
        const array = cells.parseArray(text);
        const got = array === null ? null : array.rows === null ? array.items : array.rows;
        assert.deepEqual(got, wanted, text);
    }
    // A text is read once.
    assert.equal(cells.arrayOf('{1, 2}'), cells.arrayOf('{1, 2}'));
});

test('the cells that changed are those whose element differs', () => {
    const cases = [
        ['{1, 2, 3}', '{1, 5, 3}', ['1']],
        ['{1, 2, 3}', '{1, 2, 3}', []],
        ['{1, 2, 3}', '{1, 2}', ['2']],
        ['{{1, 2}, {3, 4}}', '{{1, 2}, {3, 0}}', ['1,1']],
        ['{1, 2}', null, []],
        ['{1, 2}', '7', []],
    ];
    for (const [now, before, wanted] of cases) {
        assert.deepEqual(Array.from(cells.changedKeys(now, before)).sort(), wanted, now + ' after ' + before);
    }
});

test('a pointer and the indices of the current call mark their cells', () => {
    const frame = (owner, pairs) => ({owner, variables: pairs.map(([name, value]) =>
        ({name, value, set: value !== ''}))});
    const marksOf = (current, outer, objects = new Map()) => Object.fromEntries(Array.from(
        cells.cellMarks(current, outer, objects), ([id, at]) => [id, Object.fromEntries(at)]));
    const main = frame('f:0', [['arr', '{3, 1, 4, 1, 5, 2}']]);
    const cases = [
        ['a pointer into a caller\'s array, its indices counted from it',
            frame('f:2', [['a', '\u2192 arr[2]'], ['lo', '0'], ['hi', '3'], ['i', '9'], ['pivot', '1']]), [main],
            {'f:0:arr': {2: ['a', 'lo'], 5: ['hi']}}],
        ['an array of its own, an index out of range and a value not an index',
            frame('f:1', [['values', '{1, 3, 5}'], ['key', '1'], ['lo', '-1'], ['mid', '2']]), [],
            {'f:1:values': {2: ['mid']}}],
        ['a heap block', frame('f:1', [['a', '\u2192 @1[1]'], ['n', '2']]), [],
            {'o:@1:*': {1: ['a']}}],
        ['a global grid, with a pair (r, c)', frame('f:3', [['r', '1'], ['c', '2']]),
            [frame('g', [['grid', '{{0, 0, 0}, {0, 0, 0}}']])], {'g:grid': {'1,2': ['r,c']}}],
        ['a pair out of the grid', frame('f:3', [['r', '2'], ['c', '0']]),
            [frame('g', [['grid', '{{0, 0, 0}, {0, 0, 0}}']])], {}],
        ['a pointer one past the end', frame('f:2', [['a', '\u2192 arr[6]']]), [main], {}],
        ['no current call', null, [main], {}],
    ];
    for (const [what, current, outer, wanted] of cases) {
        assert.deepEqual(marksOf(current, outer, new Map([['@1', [{name: '*', value: '{0, 0, 0}', set: true}]]])),
            wanted, what);
    }
});
