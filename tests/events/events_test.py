"""Tests what is made of a run's events: the call tree's facts (recursive,
base case, repeats, same arguments) as the picture draws them and the
page data gives them, every run of up to eight events against a
reference for repeats, the picture's texts as Graphviz shows them, how long texts are cut,
the page data's sources and escaping, and uftrace's replay turned into
events, and the frames of a second run added to a first. Small fixtures
of events, no recording and no browser.

Usage: python3 tests/events/events_test.py   (run by CTest in the trace preset; needs Graphviz)"""

import base64
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

PROJECT = Path(__file__).resolve().parent.parent.parent
sys.path[:0] = [str(PROJECT / "events"), str(PROJECT / "recording")]

from call_tree import CallTree  # noqa: E402
from run_events import BadEvent, Call, encoded, event_fields, event_line, event_of, events_from  # noqa: E402
from memoised import Refusal, memoised  # noqa: E402
from page_data import BadSource, page_data  # noqa: E402
from prepared_run import PreparedRun  # noqa: E402
from shortened_text import HEAD, LONGEST, TAIL  # noqa: E402
from tree_picture import graph  # noqa: E402
import uftrace_to_events  # noqa: E402
from add_frames import with_frames  # noqa: E402
from animation_frames import frames_of  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"


def tree_of(rows):
    """The call tree of the events `rows`, each a tuple of fields."""
    return CallTree(events_from(encoded("".join("\t".join(row) + "\n" for row in rows))))


def page_data_of(rows):
    """The page data (JSON text) of the events `rows`, each a tuple of
    fields."""
    return page_data(PreparedRun(tree_of(rows).events), PROJECT)


def records_of(lines):
    """The records of the event lines `lines`."""
    return [event_of(line) for line in lines]


def lines_of(events):
    """The lines of the records `events`."""
    return [event_line(event) for event in events]


def rows_of(events):
    """The records `events` as lists of fields."""
    return [event_fields(event) for event in events]


def drawn(tree, cut=False):
    """The picture of `tree` as Graphviz draws it: the SVG's root element."""
    svg = subprocess.run(["dot", "-Tsvg"], input=encoded(graph(tree, cut)), stdout=subprocess.PIPE,
                         check=True).stdout
    return ElementTree.fromstring(svg)


def texts(element):
    # Graphviz shows a space after a space as a no-break space.
    return [text.text.replace("\u00a0", " ") for text in element.findall(SVG + "text")]


def nodes(svg):
    """The nodes of a picture by name (c1, w1...): their lines of text and
    their box's fill, border colour and border width."""
    found = {}
    for node in svg.iter(SVG + "g"):
        if node.get("class") == "node":
            box = node.find(SVG + "path")
            if box is None:
                box = node.find(SVG + "polygon")
            found[node.find(SVG + "title").text] = {
                "texts": texts(node), "fill": box.get("fill"), "border": box.get("stroke"),
                "width": box.get("stroke-width", "1")}
    return found


def mark(node):
    """How the picture marks a call's box: plain (not recursive), recursive,
    base case, crashed by SIGNAL, each with ", repeats #N" for a repeat
    (a thick orange border) or ", same arguments #N" for a call with only
    the arguments of an earlier one (no orange); "inconsistent" when its
    colour and its words disagree."""
    said = [line for line in node["texts"][1:] if not line.startswith("= ")]
    kinds = {"none": ("plain", []), "white": ("recursive", []), "palegreen": ("base case", ["base case"])}
    crash = [line for line in said if line.startswith("crashed: ")]
    if node["fill"] == "#ffd6d6" and crash:
        kinds["#ffd6d6"] = ("crashed by " + crash[0][len("crashed: "):], crash)
    kind, words = kinds.get(node["fill"], ("inconsistent", []))
    repeats = [line for line in said if line.startswith("again: as #")]
    same = [line for line in said if line.startswith("same arguments as #")]
    if kind.startswith("crashed") != (node["border"] == "#c62828"):
        return "inconsistent"
    if said != words + repeats + same or (node["border"] == "darkorange") != bool(repeats) \
            or (node["width"] == "3") != bool(repeats or crash) or (repeats and same):
        return "inconsistent"
    return (kind + "".join(", repeats #" + line[len("again: as #"):] for line in repeats)
            + "".join(", same arguments #" + line[len("same arguments as #"):] for line in same))


def fibonacci_rows(n, numbers):
    """The events of fibonacci(n) with f(0) = f(1) = 1, computed here; the
    argument of each call is appended to `numbers` in call order."""
    numbers.append(n)
    rows = [("call", "fibonacci", str(n))]
    if n <= 1:
        return rows + [("return", "1")]
    rows += fibonacci_rows(n - 1, numbers)
    result = int(rows[-1][1])
    rows += fibonacci_rows(n - 2, numbers)
    return rows + [("return", str(result + int(rows[-1][1])))]


class Facts(unittest.TestCase):
    """Which calls are recursive, base cases and repeats, as the picture
    marks them and the page data gives them."""

    def facts(self, rows):
        tree = tree_of(rows)
        marks = nodes(drawn(tree))
        data = [call[5:8] + call[11:] for call in json.loads(page_data_of(rows))["calls"]]
        # The page reads a crash from its event, as its model's tests check.
        crashed = {tree.crash.call: "crashed by " + tree.crash.signal} if tree.crash else {}
        return ([mark(marks[f"c{n}"]) for n in range(1, len(tree.calls) + 1)],
                [crashed.get(n, "plain" if not recursive else "base case" if base_case else "recursive")
                 + (f", repeats #{repeats}" if repeats else "")
                 + (f", same arguments #{same}" if same else "")
                 for n, (recursive, base_case, repeats, same) in enumerate(data, start=1)])

    def test_fibonacci_of_5(self):
        numbers = []
        rows = [("recursive", "fibonacci")] + fibonacci_rows(5, numbers)
        expected = [("base case" if n <= 1 else "recursive")
                    + (f", repeats #{numbers.index(n) + 1}" if numbers.index(n) < i else "")
                    for i, n in enumerate(numbers)]
        self.assertEqual((len(numbers), sum(n <= 1 for n in numbers), len(numbers) - len(set(numbers))),
                         (15, 8, 9))
        picture, data = self.facts(rows)
        self.assertEqual(picture, expected)
        self.assertEqual(data, expected)

    def test_each_kind_of_function(self):
        cases = [
            ("named recursive by an event, one call", [("recursive", "f"), ("call", "f", "1"), ("return", "")],
             ["base case"]),
            ("named recursive after its calls", [("call", "f", "1"), ("return", "1"), ("recursive", "f")],
             ["base case"]),
            ("one call, not named", [("call", "g", "1"), ("return", "2")], ["plain"]),
            ("calls one after the other are no recursion",
             [("call", "h", "1"), ("return", ""), ("call", "h", "1"), ("return", "")],
             ["plain", "plain, repeats #1"]),
            ("a call inside another of its function",
             [("call", "f", "2"), ("call", "f", "1"), ("return", ""), ("return", "")],
             ["recursive", "base case"]),
            ("a call that writes and makes no call is a base case",
             [("recursive", "f"), ("call", "f", "1"), ("write", 'writes "x"', "x"), ("return", "")],
             ["base case"]),
            ("same arguments, another function: no repeat",
             [("call", "f", "1"), ("return", ""), ("call", "g", "1"), ("return", "")], ["plain", "plain"]),
            ("mutual recursion",
             [("call", "is_even", "n = 4"), ("call", "is_odd", "n = 3"), ("call", "is_even", "n = 2"),
              ("call", "is_odd", "n = 1"), ("call", "is_even", "n = 0")] + [("return", "true")] * 5,
             ["recursive"] * 4 + ["base case"]),
            ("a call that never returned",
             [("recursive", "dive"), ("call", "dive", "1"), ("call", "dive", "2")], ["recursive", "base case"]),
            ("a call that never returned, with the arguments of its caller",
             [("recursive", "dive"), ("call", "dive", "1"), ("call", "dive", "1")],
             ["recursive", "base case, same arguments #1"]),
            ("a call that a signal ended is no base case",
             [("recursive", "count"), ("call", "count", "&root"), ("call", "count", "&leaf"), ("return", "1"),
              ("call", "count", "nullptr"), ("crash", "SIGSEGV", "it follows root, a null pointer"),
              ("note", "killed")],
             ["recursive", "base case", "crashed by SIGSEGV"]),
            ("a crash in main marks no call",
             [("recursive", "f"), ("call", "f", "1"), ("return", "1"), ("crash", "SIGFPE", "it divides")],
             ["base case"]),
        ]
        for name, rows, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.facts(rows), (expected, expected))

    def test_a_call_repeats_only_the_same_computation(self):
        """A table of runs of a recursive f: a call repeats an earlier one
        only with the same arguments, result, calls beneath and writes,
        once it has returned; else it has at most the same arguments."""
        def f(argument, *inside, result="1"):
            return [("call", "f", argument), *inside, ("return", result)]

        def writes(text):
            return ("write", f'writes "{text}"', text)

        cases = [
            ("the same arguments, result and calls beneath: again",
             f("2", *f("1")) + f("2", *f("1")),
             ["recursive", "base case", "recursive, repeats #1", "base case, repeats #2"]),
            ("the same arguments, another result: the same arguments only",
             f("1", result="0") + f("1", result="1"),
             ["base case", "base case, same arguments #1"]),
            ("the same arguments and result, another call beneath",
             f("2", *f("1")) + f("2", *f("0")),
             ["recursive", "base case", "recursive, same arguments #1", "base case"]),
            ("the same calls beneath, one of them with another result",
             f("2", *f("1", result="0")) + f("2", *f("1", result="1")),
             ["recursive", "base case", "recursive, same arguments #1", "base case, same arguments #2"]),
            ("a call two levels down with another result",
             f("3", *f("2", *f("1", result="0"))) + f("3", *f("2", *f("1", result="1"))),
             ["recursive", "recursive", "base case", "recursive, same arguments #1",
              "recursive, same arguments #2", "base case, same arguments #3"]),
            ("one call more, two levels down",
             f("3", *f("2", *f("1"))) + f("3", *f("2")),
             ["recursive", "recursive", "base case", "recursive, same arguments #1", "base case, same arguments #2"]),
            ("the same calls beneath in another order",
             f("3", *f("1"), *f("2")) + f("3", *f("2"), *f("1")),
             ["recursive", "base case", "base case", "recursive, same arguments #1",
              "base case, repeats #3", "base case, repeats #2"]),
            ("other bytes written",
             f("1", writes("x")) + f("1", writes("y")), ["base case", "base case, same arguments #1"]),
            ("the same bytes written another way",
             f("1", ("write", "putchar('x')", "x")) + f("1", writes("x")),
             ["base case", "base case, same arguments #1"]),
            ("a write only in the second",
             f("1") + f("1", writes("x")), ["base case", "base case, same arguments #1"]),
            ("the same writes, before the call beneath and after it",
             f("2", writes("x"), *f("1")) + f("2", *f("1"), writes("x")),
             ["recursive", "base case", "recursive, same arguments #1", "base case, repeats #2"]),
            ("the same writes and calls, written beneath",
             f("2", *f("1", writes("x")), writes("y")) + f("2", *f("1", writes("x")), writes("y")),
             ["recursive", "base case", "recursive, repeats #1", "base case, repeats #2"]),
            ("a later call repeats the first that computed the same",
             f("1", result="0") + f("1", result="1") + f("1", result="1") + f("1", result="0"),
             ["base case", "base case, same arguments #1", "base case, repeats #2", "base case, repeats #1"]),
            ("a call cut short never repeats, nor the calls waiting on it",
             f("2", *f("1")) + [("call", "f", "2"), ("call", "f", "1"), ("return", "1"), ("call", "f", "1"),
                                ("note", "The run was cut short.")],
             ["recursive", "base case", "recursive, same arguments #1", "base case, repeats #2",
              "base case, same arguments #2"]),
            ("a call a signal ended never repeats",
             f("1", result="") + [("call", "f", "1"), ("crash", "SIGSEGV", "it follows p")],
             ["base case", "crashed by SIGSEGV, same arguments #1"]),
        ]
        for name, rows, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.facts([("recursive", "f")] + rows), (expected, expected))

    def test_the_queens_on_a_global_board(self):
        """safe(row, col) reads a board that place() changes between two of
        its calls with the same arguments: only those with the same result
        repeat."""
        board = [[0] * 4 for _ in range(4)]
        rows = []

        def safe(row, col):
            result = all(not board[r][c] for r in range(row) for c in (col, col - row + r, col + row - r)
                         if 0 <= c < 4)
            rows.extend([("call", "safe", f"row = {row}, col = {col}"), ("return", str(result).lower())])
            return result

        def place(row):
            rows.append(("call", "place", f"row = {row}"))
            found = row == 4
            for col in range(4 if not found else 0):
                if safe(row, col):
                    board[row][col] = 1
                    if place(row + 1):
                        found = True
                        break
                    board[row][col] = 0
            rows.append(("return", str(found).lower()))
            return found

        place(0)
        tree = tree_of([("recursive", "place")] + rows)
        calls = tree.calls
        self.assertEqual([(calls[n - 1].arguments, calls[n - 1].result) for n in (9, 15)],
                         [("row = 2, col = 1", "false"), ("row = 2, col = 1", "true")])
        for call in calls:
            earlier = calls[(call.repeats or call.same_arguments) - 1] if call.repeats or call.same_arguments else None
            with self.subTest(call=call.number):
                if call.repeats:
                    self.assertEqual((earlier.name, earlier.arguments, earlier.result),
                                     (call.name, call.arguments, call.result))
                    self.assertEqual(call.same_arguments, 0)
                if call.name == "safe" and earlier is not None:
                    # safe makes no call and writes nothing: its result alone decides.
                    self.assertEqual(bool(call.repeats), earlier.result == call.result)
        self.assertEqual({n: calls[n - 1].same_arguments for n in (15, 27, 30, 34)}, {15: 9, 27: 6, 30: 8, 34: 19})
        self.assertEqual(nodes(drawn(tree))["c15"]["texts"],
                         ["#15  safe(row = 2, col = 1)", "= true", "same arguments as #9"])


# --- Every small run, against a reference ------------------------------------
#
# The reference says that two calls made the same computation when the
# events from each call to its return are the same events, and finds a
# call's return by counting calls and returns forwards from it.

SMALL_RUN_EVENTS = [("call", "f", "1"), ("call", "f", "2"), ("return", "0"), ("return", "1"),
                    ("write", "writes", "x")]


def small_runs(longest, depth=0):
    """Every list of up to LONGEST events of SMALL_RUN_EVENTS with no return
    when no call waits, DEPTH calls waiting before it."""
    yield []
    if longest == 0:
        return
    for event in SMALL_RUN_EVENTS:
        if event[0] == "return" and depth == 0:
            continue
        after = depth + (event[0] == "call") - (event[0] == "return")
        for rest in small_runs(longest - 1, after):
            yield [event] + rest


def reference_marks(events):
    """For each call of EVENTS, (repeats, same arguments) as the reference
    tells them."""
    calls = [i for i, event in enumerate(events) if event[0] == "call"]

    def done(c):
        """The events from call event c to its return, None if it never returns."""
        depth = 0
        for i in range(c, len(events)):
            depth += (events[i][0] == "call") - (events[i][0] == "return")
            if depth == 0:
                return tuple(events[c:i + 1])
        return None

    marks = []
    for n, c in enumerate(calls):
        same = [m for m in range(n) if events[calls[m]] == events[c]]
        repeats = [m for m in same if done(c) is not None and done(calls[m]) == done(c)]
        marks.append((repeats[0] + 1, 0) if repeats else (0, same[0] + 1 if same else 0))
    return marks


class EverySmallRun(unittest.TestCase):

    def test_every_run_of_up_to_eight_events_agrees_with_the_reference(self):
        checked = 0
        for events in small_runs(8):
            tree = tree_of([("recursive", "f")] + events)
            self.assertEqual([(call.repeats, call.same_arguments) for call in tree.calls],
                             reference_marks(events), events)
            checked += 1
        self.assertEqual(checked, 147073)


# Texts that DOT or Graphviz's labels would read as something else.
AWKWARD_VALUES = ["a\\b", "\\\\", "x\\", "\\N \\G \\L \\E \\T \\H", "\\n\\l\\r", '"quoted"', '\\"',
                  "&amp; &lt; &#65; &#x41;", "a&b", "<b>"]


def memoised_fibonacci_calls(n, known, calls):
    """f(n) computed as a memoised fibonacci computes it, with `known` the
    results so far; appends (n, answered from memory) to `calls` for each
    call, in call order."""
    if n in known:
        calls.append((n, True))
        return known[n]
    calls.append((n, False))
    result = 1 if n <= 1 else (memoised_fibonacci_calls(n - 1, known, calls)
                               + memoised_fibonacci_calls(n - 2, known, calls))
    known[n] = result
    return result


class Memoised(unittest.TestCase):
    """A run shown as its memoised version would make it."""

    def memoised_tree(self, rows):
        return CallTree(memoised(tree_of(rows).events))

    def test_fibonacci_calls_as_a_memoised_fibonacci_makes_them(self):
        for n in range(16):
            with self.subTest(n=n):
                tree = self.memoised_tree([("recursive", "fibonacci")] + fibonacci_rows(n, []))
                calls = []
                result = memoised_fibonacci_calls(n, {}, calls)
                self.assertEqual([(int(call.arguments), call.remembered != 0) for call in tree.calls], calls)
                self.assertEqual(tree.calls[0].result, str(result))
                for call in tree.calls:
                    # Each result is computed once; a call answered from
                    # memory computed nothing, so repeats none.
                    self.assertEqual((call.repeats, call.same_arguments), (0, call.remembered))
                    if call.remembered:
                        first = tree.calls[call.remembered - 1]
                        self.assertEqual((first.arguments, first.result, first.remembered),
                                         (call.arguments, call.result, 0))
                        self.assertFalse(call.makes_calls or call.base_case)
                self.assertEqual(len(tree.calls), 2 * n - 1 if n else 1)

    def test_the_counts_are_said_and_the_remembered_calls_drawn(self):
        tree = self.memoised_tree([("recursive", "fibonacci")] + fibonacci_rows(6, []))
        self.assertEqual(tree.memo_summary(), "remembering each result: 11 calls where the run made 25,"
                                              " 4 of them answered from memory")
        boxes = nodes(drawn(tree))
        remembered = {name: box for name, box in boxes.items() if box["fill"] == "lightblue"}
        self.assertEqual(len(boxes), 11)
        self.assertEqual(sorted(remembered), ["c10", "c11", "c8", "c9"])
        self.assertEqual(remembered["c11"]["texts"], ["#11  fibonacci(4)", "= 5", "remembered: as #3"])
        self.assertEqual(sum(box["fill"] == "palegreen" for box in boxes.values()), 2)

    def test_a_run_recorded_memoised_keeps_what_it_remembered(self):
        # As gdb records it with --memo: the call answered from memory
        # returns at once. Two callers that each remembered the same are
        # the same computation; one that computed it is not.
        tree = tree_of([("recursive", "f"), *[("call", "f", "2"), ("call", "f", "1"), ("return", "1"),
                                              ("return", "1")],
                        ("call", "g", ""), ("call", "f", "2"), ("remembered", "1"), ("return", "1"), ("return", ""),
                        ("call", "g", ""), ("call", "f", "2"), ("remembered", "1"), ("return", "1"), ("return", "")])
        self.assertEqual([(call.remembered, call.repeats, call.same_arguments) for call in tree.calls],
                         [(0, 0, 0), (0, 0, 0), (0, 0, 0), (1, 0, 1), (0, 3, 0), (1, 0, 1)])
        self.assertEqual([box["texts"][-1] for box in nodes(drawn(tree)).values()],
                         ["= 1", "base case", "#3  g()", "remembered: as #1", "again: as #3",
                          "remembered: as #1"])

    def test_a_call_is_remembered_only_once_its_first_has_returned(self):
        tree = self.memoised_tree([("call", "f", "1"), ("call", "f", "1"), ("note", "stopped"),
                                   ("return", "2"), ("return", "2"), ("call", "f", "1"),
                                   ("call", "g", "0"), ("note", "inside"), ("return", ""),
                                   ("return", "2")])
        self.assertEqual([(call.number, call.parent, call.remembered, call.result) for call in tree.calls],
                         [(1, 0, 0, "2"), (2, 1, 0, "2"), (3, 0, 1, "2")])
        self.assertEqual(tree.notes, ["stopped", "inside"])

    def test_the_frames_of_calls_that_disappear_go_with_them(self):
        def frame(whose, n):
            return ("frame", whose, "1", "n", "", n)

        kept = memoised(tree_of([
            ("call", "f", "1"), frame("new", "1"), ("return", "1"), frame("returned", "1"),
            ("call", "g", "0"), frame("new", "0"),
            ("call", "f", "1"), frame("new", "1"), frame("caller", "0"),
            ("call", "h", "2"), frame("new", "2"), frame("caller", "1"),
            ("return", "2"), frame("returned", "2"),
            ("return", "1"), frame("returned", "1"),
            ("return", "0"), frame("returned", "0")]).events)
        self.assertEqual([event for event in rows_of(kept) if event[0] in ("call", "return", "frame", "remembered")], [
            ["call", "f", "1"], list(frame("new", "1")), ["return", "1"], list(frame("returned", "1")),
            ["call", "g", "0"], list(frame("new", "0")),
            ["call", "f", "1"], ["remembered", "1"], list(frame("new", "1")), list(frame("caller", "0")),
            ["return", "1"],
            ["return", "0"], list(frame("returned", "0"))])

    def test_the_line_steps_of_calls_that_disappear_go_with_them(self):
        def line(number, n):
            return [("line", number), ("frame", "current", number, "n", "1", n), ("globals",)]

        kept = memoised(tree_of([
            ("call", "f", "1"), *line("2", "1"), ("return", "1"),
            *line("9", "-"),
            ("call", "f", "1"), *line("2", "1"), ("call", "g", "0"), *line("5", "0"),
            ("return", "0"), *line("3", "1"), ("return", "1"),
            *line("10", "-")]).events)
        self.assertEqual(rows_of(kept), [["memoised", "3"]] + [list(row) for row in [
            ("call", "f", "1"), *line("2", "1"), ("return", "1"),
            *line("9", "-"),
            ("call", "f", "1"), ("remembered", "1"), ("return", "1"),
            *line("10", "-")]])

    def test_a_call_that_changes_what_lies_outside_its_frame_is_refused(self):
        """A table of runs, each with the line it is refused with, or None
        for a run accepted: the frame events' places tell a variable that
        is a waiting call's, the globals events the globals as each call
        starts and leaves, the object events an object changed and the
        value events a variable changed through a pointer."""
        def frame(whose, line, *variables):
            return ("frame", whose, str(line)) + tuple(variables)

        def globals_of(*variables):
            return ("globals",) + tuple(variables)

        to_themselves = ": remembering results is for functions that change nothing but their own variables"
        arguments_alone = ": remembering results is for functions whose results depend on their arguments alone"
        cases = [
            ("a fibonacci asked again once main has changed a global, which it may read",
             [("call", "fib", "n = 2"), frame("new", 3, "n", "1", "2"), globals_of("limit", "9", "5"),
              ("call", "fib", "n = 1"), frame("new", 3, "n", "2", "1"), frame("caller", 7, "n", "1", "2"),
              globals_of("limit", "9", "5"),
              ("return", "1"), frame("returned", 5, "n", "2", "1"), globals_of("limit", "9", "5"),
              ("call", "fib", "n = 0"), frame("new", 3, "n", "2", "0"), frame("caller", 8, "n", "1", "2"),
              globals_of("limit", "9", "5"),
              ("return", "1"), frame("returned", 5, "n", "2", "0"), globals_of("limit", "9", "5"),
              ("return", "2"), frame("returned", 9, "n", "1", "2"), globals_of("limit", "9", "5"),
              ("call", "fib", "n = 1"), frame("new", 3, "n", "1", "1"), globals_of("limit", "9", "6"),
              ("return", "1"), frame("returned", 5, "n", "1", "1"), globals_of("limit", "9", "6")],
             "fib may read the global `limit`, which changes between two of its calls with the same "
             "arguments, fib(n = 1)" + arguments_alone),
            ("a fibonacci beside a global that never changes",
             [("call", "fib", "n = 1"), frame("new", 3, "n", "1", "1"), globals_of("limit", "9", "5"),
              ("return", "1"), frame("returned", 5, "n", "1", "1"), globals_of("limit", "9", "5"),
              ("call", "fib", "n = 1"), frame("new", 3, "n", "1", "1"), globals_of("limit", "9", "5"),
              ("return", "1"), frame("returned", 5, "n", "1", "1"), globals_of("limit", "9", "5")],
             None),
            ("a test of a square of a global board that a caller changes and puts back",
             [("call", "solve", "row = 0"), frame("new", 3, "row", "1", "0"), globals_of("board", "9", "{0, 0}"),
              ("call", "safe", "col = 1"), frame("new", 3, "col", "2", "1"), globals_of("board", "9", "{0, 0}"),
              ("return", "true"), frame("returned", 5, "col", "2", "1"), globals_of("board", "9", "{0, 0}"),
              ("call", "solve", "row = 1"), frame("new", 3, "row", "3", "1"), globals_of("board", "9", "{1, 0}"),
              ("call", "safe", "col = 1"), frame("new", 3, "col", "2", "1"), globals_of("board", "9", "{1, 0}"),
              ("return", "false"), frame("returned", 5, "col", "2", "1"), globals_of("board", "9", "{1, 0}"),
              ("return", "0"), frame("returned", 5, "row", "3", "1"), globals_of("board", "9", "{1, 0}"),
              ("return", "0"), frame("returned", 5, "row", "1", "0"), globals_of("board", "9", "{0, 0}")],
             "safe may read the global `board`, which changes between two of its calls with the same "
             "arguments, safe(col = 1)" + arguments_alone),
            ("a search asked again once main has added to the tree it searches",
             [("call", "find", "root = \u2192 @1"), frame("new", 4, "root", "1", "\u2192 @1"),
              ("object", "@1", "Node", "left", "3", "nullptr"),
              ("return", "false"), frame("returned", 5, "root", "1", "\u2192 @1"),
              ("line", "12"), frame("main", 12, "root", "7", "\u2192 @1"),
              ("object", "@1", "Node", "left", "3", "\u2192 @2"),
              ("call", "find", "root = \u2192 @1"), frame("new", 4, "root", "1", "\u2192 @1"),
              ("return", "true"), frame("returned", 5, "root", "1", "\u2192 @1")],
             "find may read the Node @1 that a pointer leads to, which changes between two of its calls "
             "with the same arguments, find(root = \u2192 @1)" + arguments_alone),
            ("a sum asked again of an array of main's that a pointer leads to",
             [("call", "sum", "a = \u2192 values[0], n = 2"), frame("new", 4, "n", "1", "2"),
              ("return", "3"), frame("returned", 5, "n", "1", "2"),
              ("call", "sum", "a = \u2192 values[0], n = 2"), frame("new", 4, "n", "1", "2"),
              ("return", "3"), frame("returned", 5, "n", "1", "2")],
             "sum reads `values` through a pointer, which the run does not show unchanged between two of "
             "its calls with the same arguments, sum(a = \u2192 values[0], n = 2)" + arguments_alone),
            ("a tree insert whose new node is told as a call leaves, and changed by the next one",
             [("call", "insert", "root = nullptr, key = 3"), frame("new", 4, "root", "1", "nullptr"),
              ("return", "\u2192 @1"), frame("returned", 5, "root", "1", "nullptr"),
              ("object", "@1", "Node", "key", "6", "3", "right", "7", "nullptr"),
              ("call", "insert", "root = \u2192 @1, key = 5"), frame("new", 4, "root", "1", "\u2192 @1"),
              ("return", "\u2192 @1"), frame("returned", 5, "root", "1", "\u2192 @1"),
              ("object", "@1", "Node", "key", "6", "3", "right", "7", "\u2192 @2")],
             "call 2, insert(root = \u2192 @1, key = 5), changes the Node @1 that a pointer leads to"
             + to_themselves),
            ("a void function that counts its calls in a global",
             [("call", "visit", "n = 1"), frame("new", 9, "n", "1", "1"), globals_of("total", "2", "0"),
              ("call", "visit", "n = 0"), frame("new", 9, "n", "3", "0"), frame("caller", 14, "n", "1", "1"),
              globals_of("total", "2", "1"),
              ("return", ""), frame("returned", 12, "n", "3", "0"), globals_of("total", "2", "2")],
             "call 2, visit(n = 0), changes the global `total`" + to_themselves),
            ("a function that pushes into a vector through a reference",
             [("call", "collect", "out = {}, n = 2"), frame("new", 4, "out", "1", "{}", "n", "2", "2"),
              ("call", "collect", "out = {2}, n = 1"), frame("new", 4, "out", "1", "{2}", "n", "3", "1"),
              frame("caller", 7, "out", "1", "{2}", "n", "2", "2"),
              ("return", ""), frame("returned", 8, "out", "1", "{2, 1}", "n", "3", "1")],
             "call 2, collect(out = {2}, n = 1), changes `out`, which is call 1's `out`" + to_themselves),
            ("backtracking that puts back what it pushed",
             [("call", "walk", "path = {}"), frame("new", 4, "path", "1", "{}"),
              ("call", "walk", "path = {1}"), frame("new", 4, "path", "1", "{1}"),
              frame("caller", 7, "path", "1", "{1}"),
              ("call", "walk", "path = {1, 2}"), frame("new", 4, "path", "1", "{1, 2}"),
              frame("caller", 7, "path", "1", "{1, 2}"),
              ("return", ""), frame("returned", 5, "path", "1", "{1, 2}"),
              ("return", ""), frame("returned", 9, "path", "1", "{1}"),
              ("return", ""), frame("returned", 9, "path", "1", "{}")],
             None),
            ("a value parameter and a local changed in their own frame, a sibling in the same place",
             [("call", "f", "n = 2"), frame("new", 3, "n", "1", "2", "k", "2", ""),
              ("call", "f", "n = 1"), frame("new", 3, "n", "3", "1", "k", "4", ""),
              frame("caller", 5, "n", "1", "2", "k", "2", "7"),
              ("return", "0"), frame("returned", 6, "n", "3", "0", "k", "4", "9"),
              ("call", "f", "n = 0"), frame("new", 3, "n", "3", "0", "k", "4", ""),
              frame("caller", 5, "n", "1", "2", "k", "2", "7"),
              ("return", "0"), frame("returned", 6, "n", "3", "-1", "k", "4", "8"),
              ("return", "0"), frame("returned", 6, "n", "1", "1", "k", "2", "7")],
             None),
            ("a write inside a call, as before",
             [("call", "f", "1"), ("write", 'writes "x"', "x"), ("return", "1")],
             "the run writes output inside its calls, which a memoised run would not write again: "
             "remembering results is for functions that only compute them"),
            ("a tree insert that sets a child of a node made before it",
             [("call", "insert", "root = \u2192 @1, key = 3"), frame("new", 4, "root", "1", "\u2192 @1"),
              ("object", "@1", "Node", "key", "2", "5", "left", "3", "nullptr"),
              ("call", "insert", "root = nullptr, key = 3"), frame("new", 4, "root", "4", "nullptr"),
              ("return", "\u2192 @2"), frame("returned", 5, "root", "4", "nullptr"),
              ("object", "@2", "Node", "key", "6", "3", "left", "7", "nullptr"),
              ("return", "\u2192 @1"), frame("returned", 9, "root", "1", "\u2192 @1"),
              ("object", "@1", "Node", "key", "2", "5", "left", "3", "\u2192 @2")],
             "call 1, insert(root = \u2192 @1, key = 3), changes the Node @1 that a pointer leads to"
             + to_themselves),
            ("a call that builds a node of its own and fills it in",
             [("call", "make", "n = 2"), frame("new", 4, "n", "1", "2"),
              ("line", "5"), frame("current", 5, "n", "1", "2", "p", "2", "\u2192 @1"),
              ("object", "@1", "Node", "key", "3", "0"),
              ("line", "6"), frame("current", 6, "n", "1", "2", "p", "2", "\u2192 @1"),
              ("object", "@1", "Node", "key", "3", "2"),
              ("return", "\u2192 @1"), frame("returned", 6, "n", "1", "2", "p", "2", "\u2192 @1")],
             None),
            ("a tree deleted, children first: each call deletes a node made before it",
             [("call", "destroy", "root = \u2192 @1"), frame("new", 4, "root", "1", "\u2192 @1"),
              ("object", "@1", "Node", "key", "2", "5", "left", "3", "nullptr"),
              ("return", ""), frame("returned", 9, "root", "1", "\u2192 @1"), ("freed", "@1", "Node")],
             "call 1, destroy(root = \u2192 @1), deletes the Node @1 that a pointer leads to" + to_themselves),
            ("a count kept in main, added to through a pointer",
             [("call", "count", "node = \u2192 @1, c = \u2192 total"),
              frame("new", 4, "node", "1", "\u2192 @1", "c", "2", "\u2192 total"),
              ("return", ""), frame("returned", 7, "node", "1", "\u2192 @1", "c", "2", "\u2192 total"),
              ("value", "total", "9", "1")],
             "call 1, count(node = \u2192 @1, c = \u2192 total), changes `total`, outside its own frame, "
             "through a pointer" + to_themselves),
            ("a global changed through a reference too: the first change is named",
             [("call", "g", "c = 0"), frame("new", 2, "c", "5", "0"), globals_of("count", "5", "0"),
              ("return", ""), frame("returned", 3, "c", "5", "1"), globals_of("count", "5", "1")],
             "call 1, g(c = 0), changes the global `count`" + to_themselves),
        ]
        for name, rows, refusal in cases:
            with self.subTest(name):
                events = tree_of(rows).events
                if refusal is None:
                    self.assertEqual(event_fields(memoised(events)[0]), ["memoised", str(len(tree_of(rows).calls))])
                else:
                    with self.assertRaises(Refusal) as refused:
                        memoised(events)
                    self.assertEqual(str(refused.exception), refusal)

    def test_a_run_that_writes_inside_its_calls_is_refused(self):
        memoised(tree_of([("write", "w", "x"), ("call", "f", "1"), ("return", "1"),
                          ("write", "w", "y")]).events)
        with self.assertRaises(Refusal):
            memoised(tree_of([("call", "f", "1"), ("write", "w", "x"), ("return", "1")]).events)
        with self.assertRaises(Refusal):
            memoised(tree_of([("call", "f", "1"), ("return", "1"), ("call", "f", "1"),
                              ("call", "g", "1"), ("write", "w", "x")]).events)


class PictureTexts(unittest.TestCase):
    """The picture shows arguments, results, writes and notes exactly."""

    def test_awkward_values_are_shown_as_they_are(self):
        rows = []
        for value in AWKWARD_VALUES:
            rows += [("call", "f", value), ("write", "how", value), ("return", value), ("note", value)]
        svg = drawn(tree_of(rows))
        shown = nodes(svg)
        for n, value in enumerate(AWKWARD_VALUES, 1):
            with self.subTest(value):
                self.assertEqual(shown[f"c{n}"]["texts"], [f"#{n}  f({value})", f"= {value}"])
                # The note shows the bytes as a C string would, quotes escaped.
                self.assertEqual(shown[f"w{n}"]["texts"], ['writes "' + value.replace('"', '\\"') + '"'])
        caption = texts(svg.find(SVG + "g"))
        self.assertEqual(caption, AWKWARD_VALUES)

    def test_writes_numbered_as_the_page_numbers_them(self):
        # Every write counts, but one outside every call (in main) has no box
        # to hang its note from.
        rows = [("write", "how", "main"), ("call", "f", "1"), ("write", "how", "in f"), ("return", ""),
                ("write", "how", "main again")]
        self.assertEqual({name: node["texts"] for name, node in nodes(drawn(tree_of(rows))).items()},
                         {"c1": ["#1  f(1)"], "w2": ['writes "in f"']})

    def test_callees_and_writes_stand_left_to_right_as_they_came(self):
        rows = [("call", "f", "1"), ("write", "how", "first"), ("call", "g", "2"), ("return", ""),
                ("write", "how", "second"), ("call", "h", "3"), ("return", ""), ("return", "")]
        svg = drawn(tree_of(rows))
        left = {}
        for node in svg.iter(SVG + "g"):
            if node.get("class") == "node":
                left[node.find(SVG + "title").text] = float(node.find(SVG + "text").get("x"))
        self.assertEqual(sorted(["w1", "c2", "w2", "c3"], key=left.get), ["w1", "c2", "w2", "c3"])

    def test_a_text_is_cut_past_the_longest_the_page_data_names(self):
        tree_rows = []
        letters = "".join(chr(ord("A") + i % 26) + str(i % 10) for i in range(40))
        values = [letters[:60], letters[:61], letters[:80]]
        for value in values:
            tree_rows += [("call", "f", value), ("write", "how", value), ("return", value)]
        tree = tree_of(tree_rows)
        cut = {"longest": LONGEST, "head": HEAD, "tail": TAIL}
        self.assertEqual(cut, {"longest": 60, "head": 49, "tail": 10})
        for whole in (False, True):
            shown = nodes(drawn(tree, cut=not whole))
            for n, value in enumerate(values, 1):
                with self.subTest(length=len(value), whole=whole):
                    kept = value
                    if not whole and len(value) > cut["longest"]:
                        kept = value[:cut["head"]] + "\u2026" + value[-cut["tail"]:]
                        self.assertEqual(len(kept), cut["longest"])
                    self.assertEqual(shown[f"c{n}"]["texts"], [f"#{n}  f({kept})", f"= {kept}"])
                    self.assertEqual(shown[f"w{n}"]["texts"], [f'writes "{kept}"'])


class PageData(unittest.TestCase):

    def test_every_field_comes_back_and_nothing_ends_the_script_element(self):
        fields = [("call", "f", '</script><script>alert("x")</script>'), ("write", "how", "a\\b\x01\x7f\u00e9"),
                  ("note", "<!-- & -->"), ("return", "\r&lt;")]
        data = page_data_of(fields)
        for character in "<>&":
            self.assertNotIn(character, data)
        data = json.loads(data)
        self.assertEqual(data["calls"][0][:5], ["f", fields[0][2], 0, 3, fields[3][1]])
        self.assertEqual(data["notes"], [[2, fields[2][1]]])
        self.assertEqual(base64.b64decode(data["output"]), b"a\\b\x01\x7f\xc3\xa9")
        self.assertEqual(data["steps"][2][5], 'Call 1, f(</script><script>alert("x")</script>), writes "'
                         + fields[1][2] + '" with how.')

    def test_a_long_frame_value_is_kept_once_and_named_by_number(self):
        long = '"' + "x" * 60 + '"'
        fields = [("call", "f", "s = " + long), ("frame", "new", "3", "s", "1", long, "n", "2", "7"),
                  ("return", ""), ("frame", "returned", "5", "s", "1", long, "n", "2", "7")]
        data = json.loads(page_data_of(fields))
        self.assertEqual(data["values"], [long])
        self.assertEqual(data["calls"][0][10], [[1, 3, [["s", "1", 0], ["n", "2", "7"]]],
                                                [2, 5, [["s", "1", 0], ["n", "2", "7"]]]])
        self.assertEqual(data["places"][0], ["1", [[1, 0], [2, 0]]])
        self.assertEqual(data["calls"][0][1], "s = " + long)


class AnimationFrames(unittest.TestCase):
    """The animation has a frame for each step of the page from the first
    call on, numbered and captioned as the page's steps."""

    def test_each_frame_is_a_step_of_the_page_with_its_caption(self):
        run = PreparedRun(tree_of([("write", "writes", "a"), ("call", "f", "1"), ("call", "f", "0"),
                                   ("return", "1"), ("write", "writes", "b"), ("call", "g", ""),
                                   ("crash", "SIGSEGV", "it follows p")]).events)
        frames = frames_of(run)
        self.assertEqual([(f.started, sorted(f.returned), f.written, f.current, f.waiting, f.last) for f in frames], [
            (1, [], 1, 1, [1], False), (2, [], 1, 2, [1, 2], False), (2, [2], 1, 2, [1], False),
            (2, [2], 2, 1, [1], False), (3, [2], 2, 3, [1, 3], False), (3, [2], 2, 3, [1, 3], True)])
        width = max(len(f"step {s} of 7: {run.steps[s].caption}") for s in range(2, 8))
        self.assertEqual([frame.caption for frame in frames],
                         [f"step {s} of 7: {run.steps[s].caption}".ljust(width) for s in range(2, 8)])


class AddedFrames(unittest.TestCase):
    """The frames of a run recorded a second time in gdb, put after the
    same calls and returns of its first recording."""

    FIRST = ["recursive\tbinary_search", "call\tbinary_search\t0, 6, 6", "call\tbinary_search\t4, 6, 6",
             "return\t5", "return\t5"]
    SECOND = ["recursive\tbinary_search", "call\tbinary_search\tvalues = 0x1, low = 0",
              "frame\tnew\t10\tvalues\t1\t0x4c1\tlow\t2\t0",
              "call\tbinary_search\tvalues = 0x1, low = 4", "frame\tnew\t10\tvalues\t1\t0x4c1\tlow\t3\t4",
              "frame\tcaller\t20\tvalues\t1\t0x4c1\tlow\t2\t0",
              "return\t5", "frame\treturned\t14\tvalues\t1\t0x4c1\tlow\t3\t4",
              "return\t5", "frame\treturned\t20\tvalues\t1\t0x4c1\tlow\t2\t0"]

    def test_each_frame_follows_its_event_without_the_address(self):
        hidden = "values\t1\t<not shown: an address>"
        self.assertEqual(lines_of(with_frames(records_of(self.FIRST), records_of(self.SECOND))), [
            "recursive\tbinary_search",
            "call\tbinary_search\t0, 6, 6", "frame\tnew\t10\t%s\tlow\t2\t0" % hidden,
            "call\tbinary_search\t4, 6, 6", "frame\tnew\t10\t%s\tlow\t3\t4" % hidden,
            "frame\tcaller\t20\t%s\tlow\t2\t0" % hidden,
            "return\t5", "frame\treturned\t14\t%s\tlow\t3\t4" % hidden,
            "return\t5", "frame\treturned\t20\t%s\tlow\t2\t0" % hidden])

    def test_runs_that_differ_are_refused(self):
        for name, second in [
                ("another function", [line.replace("call\tbinary_search", "call\tother") for line in self.SECOND]),
                ("a return for a call", [self.SECOND[0], self.SECOND[1], "return\t1"] + self.SECOND[3:])]:
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    with_frames(records_of(self.FIRST), records_of(second))


SOURCE = """#include <cstdio>

// Declared here, defined below.
bool is_odd(unsigned n);

// Whether n is even.
  // Base case: n is 0.
bool is_even(unsigned n)
{
    return n == 0 ? true : is_odd(n - 1);
}

bool is_odd(unsigned n) { return n == 0 ? false : is_even(n - 1); }
int main() { return is_even(2) ? 0 : 1; }
"""

OTHER_SOURCE = "// Another file.\nint other() { return 1; }\n"


class Sources(unittest.TestCase):
    """The page data's sources: the lines that function events name."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.file = os.path.join(folder.name, "even_odd.cpp")
        self.other = os.path.join(folder.name, "other.cpp")
        Path(self.file).write_text(SOURCE)
        Path(self.other).write_text(OTHER_SOURCE)

    def sources(self, rows):
        return json.loads(page_data_of(rows))["sources"]

    def test_each_function_called_by_the_lines_of_its_event(self):
        calls = [("call", "is_even", "2"), ("call", "is_odd", "1"), ("call", "is_even", "0")]
        functions = [("function", "is_odd", self.file, "13", "13"), ("function", "is_even", self.file, "8", "11")]
        self.assertEqual(self.sources(functions + calls), [
            {"file": "even_odd.cpp", "name": "is_even", "first": 6,
             "code": "\n".join(SOURCE.split("\n")[5:11])},
            {"file": "even_odd.cpp", "name": "is_odd", "first": 13,
             "code": "bool is_odd(unsigned n) { return n == 0 ? false : is_even(n - 1); }"}])

    def test_the_files_whole_when_a_function_called_has_no_event(self):
        rows = [("function", "is_even", self.file, "8", "11"), ("function", "other", self.other, "2", "2"),
                ("function", "is_odd", self.file, "13", "13"), ("call", "is_even", "2"), ("call", "main", "")]
        self.assertEqual(self.sources(rows), [
            {"file": "even_odd.cpp", "name": "", "first": 1, "code": SOURCE[:-1]},
            {"file": "other.cpp", "name": "", "first": 1, "code": OTHER_SOURCE[:-1]}])

    def test_a_file_in_the_project_by_its_path_there(self):
        with tempfile.TemporaryDirectory(dir=PROJECT, prefix=".events_test.") as folder:
            inside = Path(folder) / "inside.cpp"
            inside.write_text(OTHER_SOURCE)
            rows = [("function", "other", str(inside), "2", "2"), ("call", "other", "")]
            data = page_data_of(rows)
            self.assertEqual([source["file"] for source in json.loads(data)["sources"]],
                             [str(inside.relative_to(PROJECT))])
            # Nothing on the page depends on where the project is.
            self.assertNotIn(str(PROJECT), data)

    def test_lines_past_the_end_of_the_file_are_refused(self):
        rows = [("function", "other", self.other, "2", "3"), ("call", "other", "")]
        with self.assertRaises(BadSource):
            self.sources(rows)


class EventLines(unittest.TestCase):
    """Every kind of event is read into its record and written back as the
    same line; a line that is no event is refused, naming what is wrong."""

    def test_each_kind_is_written_back_as_it_was_read(self):
        lines = ["call\tf\tn = 2", "call\tmain_helper\t", "return\t", "return\t-1",
                 "write\tputchar('a')\ta", 'write\twrites "\\t"\t\\t', "recursive\tf", "note\tstopped",
                 "crash\tSIGSEGV\tit follows p, a null pointer", "function\tf\t/a b/f.cpp\t3\t9",
                 "memoised\t12", "remembered\t4", "line\t17", "frame\tnew\t3", "frame\tcaller\t\tn\t\t",
                 "frame\treturned\t5\tn\t1\t2\tp\t2\t\u2192 @3", "globals", "globals\tcount\t9\t0",
                 "object\t@3\tNode\tkey\t4\t7\tleft\t5\tnullptr", "object\t@1\tint", "freed\t@3\tNode",
                 "value\ttotal\t2\t6"]
        for line in lines:
            with self.subTest(line):
                event = event_of(line)
                self.assertEqual(event_line(event), line)
                self.assertEqual(event.kind, line.split("\t")[0])

    def test_the_fields_are_named(self):
        frame = event_of("frame\tcurrent\t12\tn\t4\t3\tp\t\t")
        self.assertEqual((frame.whose, frame.line), ("current", 12))
        self.assertEqual([(v.name, v.place, v.value) for v in frame.variables], [("n", "4", "3"), ("p", "", "")])
        function = event_of("function\tf\tf.cpp\t3\t9")
        self.assertEqual((function.name, function.file, function.first, function.last), ("f", "f.cpp", 3, 9))
        self.assertIsNone(event_of("frame\tnew\t").line)

    def test_a_line_that_is_no_event_is_refused(self):
        cases = [("variable\tx\t1\t2", "no event is of the kind 'variable'"),
                 ("", "no event is of the kind ''"),
                 ("call\tf", "a call event without its 2 fields"),
                 ("return", "a return event without its 1 field"),
                 ("return\t1\t2", "a return event without its 1 field"),
                 ("frame\tn = 2", "a frame event without whose frame it is and its line"),
                 ("frame\tinner\t3", "a frame event without whose frame it is and its line"),
                 ("frame\tnew\tthree", "a frame's line is not a whole number"),
                 ("frame\tnew\t3\tn\t1", "variables that are not each a name, a place and a value"),
                 ("globals\tn", "variables that are not each a name, a place and a value"),
                 ("line\t-1", "a line is not a whole number"),
                 ("line\t\u0663", "a line is not a whole number"),
                 ("function\tf\tf.cpp\t9\t3", "a function event without a file, its first line and its last"),
                 ("function\tf\t\t1\t3", "a function event without a file, its first line and its last"),
                 ("remembered\tone", "a call's number is not a whole number"),
                 ("object\t@1", "an object event without its id and type")]
        for line, message in cases:
            with self.subTest(line):
                with self.assertRaises(BadEvent) as refused:
                    event_of(line)
                self.assertEqual(str(refused.exception), message + ": " + line)
        with self.assertRaises(BadEvent) as refused:
            events_from(b"call\tf\t1\nreturn\t1\nlater\n")
        self.assertTrue(str(refused.exception).startswith("event 3: "))

    def test_a_field_with_a_tab_or_a_line_break_is_not_written(self):
        for text in ("a\tb", "a\nb"):
            with self.assertRaises(BadEvent):
                event_line(Call("f", text))


REPLAY = b"""print_backward(0x1000) {
  print_backward(0x1001) {
    /* linux:schedule (pre-empted) */
    print_backward(0x1003);
    putchar(34);
  } /* print_backward */
  putchar(-1);
} /* print_backward */
text_length(0x1002) = 1;
/* linux:schedule (pre-empted) */
fibonacci(2) {
  fibonacci(1) = 1;
  fibonacci(0) = 1;
} = 2; /* fibonacci */
rotate_left(228, 3) = 39;
"""


class Replay(unittest.TestCase):
    """uftrace's replay turned into events."""

    def test_calls_texts_writes_and_results(self):
        self.assertEqual([encoded(line) for line in lines_of(uftrace_to_events.events_of(REPLAY.split(b"\n")[:-1], b'a\n"'))], [
            b'call\tprint_backward\t"a\\n\\""', b'call\tprint_backward\t"\\n\\""',
            b'call\tprint_backward\t""', b"return\t", b"write\tputchar('\"')\t\"", b"return\t",
            b"write\tputchar('\\xFF')\t\\xFF", b"return\t",
            b'call\ttext_length\t"\\""', b"return\t1",
            b"call\tfibonacci\t2", b"call\tfibonacci\t1", b"return\t1", b"call\tfibonacci\t0", b"return\t1",
            b"return\t2", b"call\trotate_left\t228, 3", b"return\t39"])

    def test_a_line_no_rule_reads_stops_the_conversion(self):
        for line in ["what is this", "", "42 = 5;", "{"]:
            with self.subTest(line=line):
                run = subprocess.run([sys.executable, str(PROJECT / "recording" / "uftrace_to_events.py")],
                                     input=encoded("fibonacci(1) = 1;\n" + line + "\n"),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stderr.decode(),
                                 f"uftrace_to_events.py: a line of the replay that no rule reads: {line}\n")


if __name__ == "__main__":
    unittest.main()
