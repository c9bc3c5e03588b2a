"""Tests the run prepared from its events (events/prepared_run.py) and the
captions of its steps (events/captions.py): small runs against the steps,
calls and bytes written they must give; every run of up to seven events
(calls, returns, writes, notes and crashes) and every write of up to four
characters of a small alphabet against a reference worked out another
way; and a caption of each kind.

Usage: python3 tests/events/prepared_run_test.py   (run by CTest in the trace preset)"""

import itertools
import pathlib
import re
import sys
import unittest

PROJECT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(PROJECT / "events"))
from escaped_text import unescaped  # noqa: E402
from prepared_run import PreparedRun  # noqa: E402
from run_events import event_of  # noqa: E402


def run_of(lines):
    return PreparedRun([event_of(line) for line in lines])


def steps_of(run):
    """Each step as "KIND CALL TOP": the call it is about, the innermost
    call waiting after it."""
    return [f"{step.kind} {step.call} {step.top}" for step in run.steps]


def calls_of(run):
    """Each call as "PARENT END RESULT", END "-" for none."""
    return [f"{call.parent} {'-' if call.end is None else call.end} {call.result}" for call in run.calls[1:]]


CASES = [
    ("no event: only the step before the first call", [], ["start 0 0"], []),
    ("a call that returns a value", ["call\tf\tn = 1", "return\t1"],
     ["start 0 0", "call 1 1", "return 1 0"], ["0 2 1"]),
    ("nested calls return innermost first",
     ["call\tf\t2", "call\tf\t1", "call\tf\t0", "return\t1", "return\t1", "return\t2"],
     ["start 0 0", "call 1 1", "call 2 2", "call 3 3", "return 3 2", "return 2 1", "return 1 0"],
     ["0 6 2", "1 5 1", "2 4 1"]),
    ("two calls side by side, the second after the first has returned",
     ["call\tf\t2", "call\tf\t1", "return\t1", "call\tf\t0", "return\t0", "return\t1"],
     ["start 0 0", "call 1 1", "call 2 2", "return 2 1", "call 3 3", "return 3 1", "return 1 0"],
     ["0 6 1", "1 3 1", "1 5 0"]),
    ("writes are steps of the innermost call waiting, or of none",
     ['write\twrites "a"\ta', "call\tg\t", "write\tputchar('b')\tb", "return\t", 'write\twrites "c"\tc'],
     ["start 0 0", "write 0 0", "call 1 1", "write 1 1", "return 1 0", "write 0 0"], ["0 4 "]),
    ("a run stopped with calls waiting",
     ["recursive\tf", "call\tf\t1", "call\tf\t0", "note\tThe program was stopped."],
     ["start 0 0", "call 1 1", "call 2 2"], ["0 - ", "1 - "]),
    ("a return with no call waiting is no step", ["return\t1", "call\tf\t", "return\t", "return\t2"],
     ["start 0 0", "call 1 1", "return 1 0"], ["0 2 "]),
    ("a crash is the last step, of the call it stopped, which never returns",
     ["call\tf\t1", "call\tf\t0", "return\t0", "call\tf\t-1", "crash\tSIGSEGV\tit follows p", "note\tkilled"],
     ["start 0 0", "call 1 1", "call 2 2", "return 2 1", "call 3 3", "crash 3 3"], ["0 - ", "1 3 0", "1 - "]),
    ("a crash in main, after the calls have returned, is a step of no call",
     ["call\tf\t", "return\t", "crash\tSIGFPE\tit divides by zero"],
     ["start 0 0", "call 1 1", "return 1 0", "crash 0 0"], ["0 2 "]),
    ("line steps are of the call running, or of main",
     ["line\t6", "call\tf\t", "line\t2", "return\t", "line\t7"],
     ["start 0 0", "line 0 0", "call 1 1", "line 1 1", "return 1 0", "line 0 0"], ["0 4 "]),
]


class SmallRuns(unittest.TestCase):
    def test_each_gives_its_steps_and_calls(self):
        for name, lines, steps, calls in CASES:
            with self.subTest(name):
                run = run_of(lines)
                self.assertEqual(steps_of(run), steps)
                self.assertEqual(run.last, len(steps) - 1)
                self.assertEqual(calls_of(run), calls)

    def test_writes_notes_lines_and_a_crash(self):
        run = run_of(['write\twrites "a"\ta', "call\tg\t", "line\t4", 'write\twrites\ta\\n\\t\\r\\\\\\x41\\xc3\\xA9\\"',
                      "note\tfirst", "call\tg\t", "crash\tSIGSEGV\tit follows p", "note\tkilled"])
        self.assertEqual(run.output, b'aa\n\t\r\\A\xc3\xa9\\"')
        self.assertEqual([step.output_length for step in run.steps], [0, 1, 1, 1, 11, 11, 11])
        self.assertEqual([step.started for step in run.steps], [0, 0, 1, 1, 1, 2, 2])
        self.assertEqual([step.written for step in run.steps], [0, 1, 1, 1, 2, 2, 2])
        self.assertEqual([step.line for step in run.steps], [None, None, None, 4, None, None, None])
        self.assertEqual(run.notes, [(4, "first"), (6, "killed")])
        self.assertEqual((run.steps[6].signal, run.steps[6].what), ("SIGSEGV", "it follows p"))
        self.assertEqual([call.crashed for call in run.calls[1:]], [False, True])
        self.assertTrue(run.lines)


# --- Every small run, against a reference ------------------------------------
#
# The reference matches each return with its call by scanning back through
# the events, instead of keeping a stack.

def call_of_return(events, r):
    """The index of the call event whose return is events[r], or -1."""
    depth = 0
    for i in range(r - 1, -1, -1):
        if events[i][0] == "return" and is_step(events, i):
            depth += 1
        elif events[i][0] == "call":
            if depth == 0:
                return i
            depth -= 1
    return -1


def is_step(events, i):
    return events[i][0] in ("call", "write", "crash") or (
        events[i][0] == "return" and call_of_return(events, i) >= 0)


def return_of_call(events, c):
    return next((i for i in range(c + 1, len(events))
                 if events[i][0] == "return" and call_of_return(events, i) == c), -1)


def waiting_after(events, i):
    """The call events still waiting after events[0..i], outermost first."""
    return [c for c in range(i + 1) if events[c][0] == "call"
            and (return_of_call(events, c) == -1 or return_of_call(events, c) > i)]


def reference_run(events):
    step_index = [i for i in range(len(events)) if is_step(events, i)]
    call_number = {}
    for i, event in enumerate(events):
        if event[0] == "call":
            call_number[i] = len(call_number) + 1

    def number_of(c):
        return call_number[c] if c is not None and c >= 0 else 0

    steps, stacks, lengths = ["start 0 0"], [[]], [0]
    written = 0
    for i in step_index:
        waiting = waiting_after(events, i)
        kind = events[i][0]
        about = i if kind == "call" else call_of_return(events, i) if kind == "return" else (
            waiting[-1] if waiting else None)
        if kind == "write":
            written += len(reference_bytes(events[i][2]))
        steps.append(f"{kind} {number_of(about)} {number_of(waiting[-1] if waiting else None)}")
        stacks.append([number_of(c) for c in waiting])
        lengths.append(written)
    calls = []
    for c in call_number:
        r = return_of_call(events, c)
        waiting = waiting_after(events, c)
        parent = number_of(waiting[-2] if len(waiting) > 1 else None)
        calls.append(f"{parent} {'-' if r < 0 else step_index.index(r) + 1} {'' if r < 0 else events[r][1]}")
    notes = [(sum(1 for s in step_index if s < i), event[1]) for i, event in enumerate(events)
             if event[0] == "note"]
    crashed = [False] * len(call_number)
    for i, event in enumerate(events):
        waiting = waiting_after(events, i)
        if event[0] == "crash" and waiting:
            crashed[number_of(waiting[-1]) - 1] = True
    return steps, stacks, lengths, calls, notes, crashed


def event_lists(longest):
    """Every list of up to LONGEST events, each told apart by where it
    stands in the list."""
    for length in range(longest + 1):
        for kinds in itertools.product(("call", "return", "write", "note", "crash"), repeat=length):
            yield [{"call": ["call", "f", str(i)], "return": ["return", "r%d" % i],
                    "write": ["write", "writes", "w" * (i % 3) + "\\x4%d" % i], "note": ["note", "note %d" % i],
                    "crash": ["crash", "SIGSEGV", "crash %d" % i]}[kind] for i, kind in enumerate(kinds)]


class EverySmallRun(unittest.TestCase):
    def test_every_run_of_up_to_seven_events_agrees_with_the_reference(self):
        checked = 0
        for events in event_lists(7):
            run = run_of(["\t".join(event) for event in events])
            steps, stacks, lengths, calls, notes, crashed = reference_run(events)
            where = repr(events)
            self.assertEqual(steps_of(run), steps, where)
            self.assertEqual([run.stack_at(s) for s in range(len(run.steps))], stacks, where)
            self.assertEqual([step.output_length for step in run.steps], lengths, where)
            self.assertEqual(len(run.output), lengths[-1], where)
            self.assertEqual(calls_of(run), calls, where)
            self.assertEqual(run.notes, notes, where)
            self.assertEqual([call.crashed for call in run.calls[1:]], crashed, where)
            for s, step in enumerate(run.steps):
                self.assertEqual(step.started, sum(1 for x in run.steps[1:s + 1] if x.kind == "call"), where)
                self.assertEqual(step.written, sum(1 for x in run.steps[1:s + 1] if x.kind == "write"), where)
            checked += 1
        self.assertEqual(checked, (5 ** 8 - 1) // 4)


# --- Every small write, against a reference ----------------------------------

def reference_bytes(shown):
    """The bytes of a write's text, read as tokens by one regular
    expression: \\xNN, \\\\, \\n, \\t, \\r, or any one character."""
    named = {"\\\\": 92, "\\n": 10, "\\t": 9, "\\r": 13}
    return bytes(int(token[2:], 16) if len(token) == 4 else named.get(token, ord(token[0]))
                 for token in re.findall(r"\\x[0-9A-Fa-f]{2}|\\[\\ntr]|.", shown, re.S))


class Writes(unittest.TestCase):
    def test_every_write_of_up_to_four_characters_gives_the_bytes_its_escapes_stand_for(self):
        checked = 0
        for length in range(5):
            for characters in itertools.product(["\\", "x", "n", "t", "r", "4", "f", "G", '"'], repeat=length):
                shown = "".join(characters)
                self.assertEqual(unescaped(shown), reference_bytes(shown), shown)
                checked += 1
        self.assertEqual(checked, 1 + 9 + 81 + 729 + 6561)


# --- Captions ------------------------------------------------------------------

class Captions(unittest.TestCase):
    def captions(self, lines):
        return [step.caption for step in run_of(lines).steps]

    def test_a_caption_for_each_kind_of_step(self):
        long = "x" * 70
        shown_long = "x" * 49 + "\u2026" + "x" * 10
        cases = [
            ("no call", [], ["The recording holds no call."]),
            ("a base case that returns at once, a call that waits, main's lines",
             ["line\t9", "call\tf\tn = 1", "line\t3", "call\tf\tn = 0", "return\t1", "return\t2"],
             ["Before the first call: nothing has been called yet. Press Next or the Right arrow key.",
              "main runs line 9.",
              "Call 1, f(n = 1), starts.",
              "Call 1, f(n = 1), runs line 3.",
              "Call 2, f(n = 0), starts: call 1 calls it and waits for it. f(n = 0) is a base case: "
              "it returns 1 at once.",
              "Call 2, f(n = 0), returns 1 to call 1.",
              "Call 1, f(n = 1), returns 2 to the program. The run is over."]),
            ("a base case that writes first, and a run that ends with calls waiting",
             ["recursive\tf", "call\tf\t1", "call\tf\t0", "write\tputchar('a')\ta", "return\t",
              "call\tf\t" + long],
             [None, "Call 1, f(1), starts.",
              "Call 2, f(0), starts: call 1 calls it and waits for it. f(0) is a base case: it makes no "
              "further call.",
              "Call 2, f(0), writes \"a\" with putchar('a').",
              "Call 2, f(0), returns to call 1.",
              f"Call 3, f({shown_long}), starts: call 1 calls it and waits for it. f({shown_long}) is a base "
              "case: it makes no further call. The recording ends here, with 2 calls still waiting."]),
            ("a call answered from memory, and writes by the program",
             ["memoised\t3", "call\tf\tn = 1", "return\t1", "call\tf\tn = 1", "remembered\t1", "return\t1",
              'write\twrites "' + long + '"\t' + long],
             [None, "Call 1, f(n = 1), starts.", "Call 1, f(n = 1), returns 1 to the program.",
              "Call 2, f(n = 1), starts. Call 1 computed it already: it is answered from memory and returns "
              "1 at once.",
              "Call 2, f(n = 1), returns 1 to the program.",
              f'The program writes "{shown_long}". The run is over.']),
            ("a crash in a call", ["call\tf\tp = nullptr", "crash\tSIGSEGV\tit follows p, a null pointer"],
             [None, "Call 1, f(p = nullptr), starts.",
              "Call 1, f(p = nullptr), crashes: it follows p, a null pointer. The run ends here."]),
            ("a crash in main", ["crash\tSIGFPE\tit divides by zero"],
             [None, "The program crashes in main: it divides by zero. The run ends here."]),
        ]
        for name, lines, captions in cases:
            with self.subTest(name):
                got = self.captions(lines)
                self.assertEqual([c for c, want in zip(got, captions) if want is not None],
                                 [want for want in captions if want is not None])
                self.assertEqual(len(got), len(captions))

    def test_a_result_is_stored_where_one_variable_of_the_caller_takes_it_and_only_there(self):
        cases = [
            ("a local of the caller takes it",
             ["call\tf\tn = 2", "frame\tnew\t3\tn\t\t2\tp\t\t",
              "call\tf\tn = 1", "frame\tnew\t3\tn\t\t1\tp\t\t", "frame\tcaller\t7\tn\t\t2\tp\t\t",
              "return\t1", "frame\treturned\t5\tn\t\t1\tp\t\t",
              "call\tf\tn = 0", "frame\tnew\t3\tn\t\t0\tp\t\t", "frame\tcaller\t8\tn\t\t2\tp\t\t1",
              "return\t0", "frame\treturned\t5\tn\t\t0\tp\t\t",
              "return\t1", "frame\treturned\t9\tn\t\t2\tp\t\t1"], {3: "p"}),
            ("only where the value is the result, and one variable changed",
             ["call\tf\tn = 3", "frame\tnew\t3\tn\t\t3\ta\t\t\tb\t\t",
              "call\tf\tn = 2", "frame\tnew\t3\tn\t\t2\ta\t\t\tb\t\t", "frame\tcaller\t7\tn\t\t3\ta\t\t\tb\t\t",
              "return\t5", "frame\treturned\t5\tn\t\t2\ta\t\t\tb\t\t",
              "call\tf\tn = 1", "frame\tnew\t3\tn\t\t1\ta\t\t\tb\t\t", "frame\tcaller\t8\tn\t\t3\ta\t\t5\tb\t\t",
              "return\t2", "frame\treturned\t5\tn\t\t1\ta\t\t\tb\t\t",
              "call\tf\tn = 0", "frame\tnew\t3\tn\t\t0\ta\t\t\tb\t\t", "frame\tcaller\t9\tn\t\t3\ta\t\t5\tb\t\t3",
              "return\t4", "frame\treturned\t5\tn\t\t0\ta\t\t\tb\t\t",
              "return\t9", "frame\treturned\t10\tn\t\t3\ta\t\t4\tb\t\t4"], {3: "a"}),
        ]
        for name, lines, stored in cases:
            with self.subTest(name):
                run = run_of(lines)
                for s, step in enumerate(run.steps):
                    if step.kind == "return" and run.calls[step.call].parent:
                        told = re.search(r", which stores it in (\w+)\.", step.caption)
                        self.assertEqual(told.group(1) if told else "", stored.get(s, ""), s)


if __name__ == "__main__":
    unittest.main()
