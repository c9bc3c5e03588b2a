"""Tests the steps of a run as data (events/run_steps.py) on small
fixtures of events: each step's stack, lines and values, a value changed
by a call below seen in every frame that shares its place, globals, the
objects that pointers lead to, and the bound on the JSON's size. tests/support/frame_stacks.py checks the same steps
against gdb's own stacks on recorded runs.

Usage: python3 tests/events/run_steps_test.py   (run by CTest in the trace preset)"""

import json
import sys
import unittest
from pathlib import Path

PROJECT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(PROJECT / "events"))

from run_events import encoded, events_from  # noqa: E402
from run_steps import TooLarge, steps_json  # noqa: E402


def steps_of(rows, most_bytes=1 << 20):
    """The JSON object steps_json makes of the events ROWS (tuples of
    fields)."""
    events = events_from(encoded("".join("\t".join(row) + "\n" for row in rows)))
    return json.loads(steps_json(events, most_bytes))


def frame(call, function, arguments, line, **variables):
    return {"call": call, "function": function, "arguments": arguments, "line": line,
            "variables": [{"name": name, "value": value} for name, value in variables.items()]}


# outer(a) passes a by reference to inner(x), which sets it to 7 and adds 1
# to the global count; outer then writes it.
BY_REFERENCE = [
    ("function", "outer", "/f.cpp", "3", "6"),
    ("call", "outer", "a = 5"), ("frame", "new", "3", "a", "1", "5", "b", "2", ""),
    ("globals", "count", "9", "0"),
    ("call", "inner", "x = 5"), ("frame", "new", "8", "x", "1", "5"),
    ("frame", "caller", "4", "a", "1", "5", "b", "2", ""),
    ("globals", "count", "9", "0"),
    ("return", ""), ("frame", "returned", "9", "x", "1", "7"), ("globals", "count", "9", "1"),
    ("write", 'writes "7\\n"', "7\\n"),
    ("return", "7"), ("frame", "returned", "5", "a", "1", "7", "b", "2", "8"),
    ("globals", "count", "9", "1"),
]


class Steps(unittest.TestCase):
    def test_each_step_shows_its_stack_as_it_is_then(self):
        steps = steps_of(BY_REFERENCE)["steps"]
        self.assertEqual([(s["kind"], s["call"], s["line"]) for s in steps], [
            ("call", 1, 3), ("call", 2, 8), ("return", 2, 9), ("write", 1, 4), ("return", 1, 5)])
        self.assertEqual([s["frames"] for s in steps], [
            [frame(1, "outer", "a = 5", 3, a="5", b=None)],
            [frame(1, "outer", "a = 5", 4, a="5", b=None), frame(2, "inner", "x = 5", 8, x="5")],
            # inner leaves with x = 7, which is outer's a: outer shows it.
            [frame(1, "outer", "a = 5", 4, a="7", b=None), frame(2, "inner", "x = 5", 9, x="7")],
            [frame(1, "outer", "a = 5", 4, a="7", b=None)],
            [frame(1, "outer", "a = 5", 5, a="7", b="8")],
        ])
        self.assertEqual([s["globals"] for s in steps],
                         [[{"name": "count", "value": v}] for v in "00111"])
        self.assertEqual([s.get("result") for s in steps], [None, None, "", None, "7"])
        self.assertEqual(steps[3]["written"], "7\\n")
        self.assertTrue(all(s["objects"] == [] for s in steps))

    def test_a_run_without_frames_main_writing_and_a_crash(self):
        made = steps_of([
            ("write", 'writes "go"', "go"), ("call", "f", "2"), ("call", "f", "1"), ("return", "1"),
            ("return", "2"), ("return", "9"), ("call", "g", "\udcff"),
            ("crash", "SIGSEGV", "it follows p, a null pointer"), ("note", "the program crashed")])
        self.assertEqual([(s["kind"], s["call"], s["line"], [f["call"] for f in s["frames"]])
                          for s in made["steps"]], [
            ("write", 0, None, []), ("call", 1, None, [1]), ("call", 2, None, [1, 2]),
            ("return", 2, None, [1, 2]), ("return", 1, None, [1]), ("call", 3, None, [3]),
            ("crash", 3, None, [3])])
        self.assertEqual(made["steps"][1]["frames"], [frame(1, "f", "2", None)])
        self.assertEqual(made["steps"][-1]["frames"][0]["arguments"], "\ufffd")
        self.assertEqual((made["steps"][-1]["signal"], made["steps"][-1]["what"]),
                         ("SIGSEGV", "it follows p, a null pointer"))
        self.assertEqual(made["notes"], ["the program crashed"])

    def test_line_steps_and_mains_frame(self):
        # main sets x, calls f(x) on line 7, which runs lines 2 and 3 and
        # returns; main goes on to line 8.
        steps = steps_of([
            ("line", "6"), ("frame", "main", "6", "x", "1", ""),
            ("line", "7"), ("frame", "main", "7", "x", "1", "2"),
            ("call", "f", "n = 2"), ("frame", "new", "1", "n", "2", "2"),
            ("frame", "main", "7", "x", "1", "2"),
            ("line", "2"), ("frame", "current", "2", "n", "2", "2"),
            ("line", "3"), ("frame", "current", "3", "n", "2", "2"),
            ("return", "4"), ("frame", "returned", "3", "n", "2", "2"),
            ("line", "8"), ("frame", "main", "8", "x", "1", "4"),
        ])["steps"]
        self.assertEqual([(s["kind"], s["call"], s["line"]) for s in steps], [
            ("line", 0, 6), ("line", 0, 7), ("call", 1, 1), ("line", 1, 2), ("line", 1, 3),
            ("return", 1, 3), ("line", 0, 8)])
        main = [frame(0, "main", "", line, x=x) for line, x in [(6, None), (7, "2"), (8, "4")]]
        self.assertEqual([s["frames"] for s in steps], [
            [main[0]], [main[1]],
            [main[1], frame(1, "f", "n = 2", 1, n="2")],
            [main[1], frame(1, "f", "n = 2", 2, n="2")],
            [main[1], frame(1, "f", "n = 2", 3, n="2")],
            [main[1], frame(1, "f", "n = 2", 3, n="2")],
            [main[2]],
        ])

    def test_the_objects_that_pointers_lead_to(self):
        # main's list -> @1 -> @2 -> @1 (a cycle); @3 is reached only from
        # the global; @4 from nothing once f(p) has returned. f adds 1 to
        # main's count through a pointer, and changes @2 through p.
        A = "\u2192 "
        steps = steps_of([
            ("call", "f", "p = %s@2" % A),
            ("frame", "new", "3", "p", "5", A + "@2", "c", "6", A + "count", "q", "7", A + "@4"),
            ("frame", "main", "9", "list", "1", A + "@1", "count", "2", "0"),
            ("globals", "spare", "3", A + "@3"),
            ("object", "@1", "Node", "key", "10", "1", "next", "11", A + "@2"),
            ("object", "@2", "Node", "key", "12", "2", "next", "13", A + "@1"),
            ("object", "@3", "int", "*", "14", "8"),
            ("object", "@4", "Node", "key", "15", "4", "next", "16", "nullptr"),
            ("return", ""), ("frame", "returned", "4", "p", "5", A + "@2", "c", "6", A + "count",
                             "q", "7", A + "@4"),
            ("globals", "spare", "3", A + "@3"),
            ("value", "count", "2", "1"),
            ("object", "@2", "Node", "key", "12", "5", "next", "13", "nullptr"),
            ("line", "10"), ("frame", "main", "10", "list", "1", A + "@1", "count", "2", "1"),
            ("globals", "spare", "3", A + "@3"),
            ("line", "11"), ("frame", "main", "11", "list", "1", A + "@1", "count", "2", "1"),
            ("globals", "spare", "3", A + "@3"), ("freed", "@2", "Node"),
        ])["steps"]

        def node(number, key, following):
            return {"id": "@%d" % number, "type": "Node", "fields": [
                {"name": "key", "value": str(key)}, {"name": "next", "value": following}], "deleted": False}
        three = {"id": "@3", "type": "int", "fields": [{"name": "*", "value": "8"}], "deleted": False}
        self.assertEqual([s["objects"] for s in steps], [
            [node(1, 1, A + "@2"), node(2, 2, A + "@1"), node(4, 4, "nullptr"), three],
            [node(1, 1, A + "@2"), node(2, 5, "nullptr"), node(4, 4, "nullptr"), three],
            # Breadth first: what the frames and globals lead to, then on.
            [node(1, 1, A + "@2"), three, node(2, 5, "nullptr")],
            # @1 still leads to @2, deleted.
            [node(1, 1, A + "@2"), three, {"id": "@2", "type": "Node", "fields": [], "deleted": True}],
        ])
        # main's count, changed through c, as the value event tells it.
        self.assertEqual([[v["value"] for v in s["frames"][0]["variables"]] for s in steps],
                         [[A + "@1", "0"], [A + "@1", "1"], [A + "@1", "1"], [A + "@1", "1"]])

    def test_the_json_is_refused_past_its_bound(self):
        depth = 200
        rows = [("call", "f", "n = %d" % n) for n in range(depth)] + [("return", "0")] * depth
        made = steps_of(rows, 4 << 20)
        self.assertEqual(len(made["steps"]), 2 * depth)
        self.assertEqual(len(made["steps"][depth - 1]["frames"]), depth)
        with self.assertRaisesRegex(TooLarge, "more than 1 MiB"):
            steps_of(rows, 1 << 20)


if __name__ == "__main__":
    unittest.main()
