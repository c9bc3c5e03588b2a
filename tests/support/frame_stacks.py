#!/usr/bin/env python3
"""gdb's own stacks at each step of a learner's run, made without the
recorder (tests/support/frame_states_check.py), and the frame events the recorder
should have written for them: shared by tests/recording/frame_recording_test.sh and
tests/step_page/frame_page_test.py.

Addresses differ between the recorded build and the build alone, so each
side's addresses are written as their rank among that side's addresses
(@1 for the lowest): the heap and the stack are laid out in the same order
in both, so that a pointer to the same node has the same rank. The objects
that pointers lead to (@N on the recorder's side, @0xADDRESStN on gdb's)
are numbered on each side in the order they first appear, #1 first.

Usage: tests/support/frame_stacks.py [--lines] EVENTS FILE.c|FILE.cpp [ARGS...]
compares the frame events of EVENTS, recorded from the file run with
ARGS (with --lines, line steps too), and the whole stack at each step as events/run_steps.py shows it,
with gdb's own stacks, prints the differences and exits with status 1 when
there are some."""

import difflib
import json
import pathlib
import re
import subprocess
import sys
import tempfile

PROJECT = pathlib.Path(__file__).resolve().parent.parent.parent
ADDRESS = re.compile(r"\b0x[0-9a-f]+\b")
sys.path.insert(0, str(PROJECT / "events"))
from run_events import read_events  # noqa: E402
from run_steps import run_steps  # noqa: E402

# The classic programs whose every step is checked, in tests/recording/:
# in C++, and in C (a malloc'd array, a list of struct node, and C that
# C++ refuses); then one of each shape that others write: vectors and a
# char array changed through pointers, templates, a class template's
# members and constructors, loops of every kind on one line, blocks from
# malloc, calloc, realloc and new[], main's arguments, one-line functions,
# the standard containers, static locals, locals declared without a value,
# and a stack written past an array's end.
CORPUS = ["merge_sort.cpp", "quicksort.cpp", "tree.cpp", "reverse_list.cpp", "permutations.cpp",
          "queens.cpp", "flood_fill.cpp", "palindrome.cpp", "global_counter.cpp",
          "count_nodes_crash.cpp", "pointer_walks.cpp", "tree_deleted.cpp",
          "tree_links.cpp", "array_sum.c", "linked_list.c", "c_only.c",
          "vector_through_pointer.cpp", "selection_sort_template.cpp", "class_tree.cpp", "loops.cpp",
          "heap_blocks.c", "heap_arrays.cpp", "arguments.cpp", "one_line_functions.cpp",
          "containers.cpp", "statics.cpp", "unset_locals.cpp", "smashed_stack.c"]
# The arguments a program of CORPUS is run with, where it takes some.
CORPUS_ARGUMENTS = {"arguments.cpp": ["ab", "cde"]}


def built_alone(source, folder):
    """SOURCE built into FOLDER as the recorder builds a learner's file, but
    without the recorder: a FILE.c as C, any other file as C++."""
    options = [line for line in (PROJECT / "cmake" / "recorded_build_options.txt").read_text().splitlines()
               if line.startswith("-")]
    program = pathlib.Path(folder) / pathlib.Path(source).stem
    compiler = ["gcc", "-std=c17"] if str(source).endswith(".c") else ["g++", "-std=c++20"]
    subprocess.run([*compiler, *options, "-o", str(program), str(source)], check=True)
    return program


def gdb_stacks(functions, program, *arguments, folder, lines=False):
    """The stops of tests/support/frame_states_check.py in a run of PROGRAM with
    ARGUMENTS, following FUNCTIONS (and with LINES, stopping at each line),
    as a list of dictionaries."""
    out = pathlib.Path(folder) / "stacks.jsonl"
    # Its settings are its arguments (a JSON list reads as Python's).
    settings = json.dumps(["frame_states_check.py", str(out), "on" if lines else "off", *functions])
    subprocess.run(["gdb", "-nx", "-batch", "-ex", "python import sys; sys.argv = " + settings,
                    "-x", str(PROJECT / "tests" / "support" / "frame_states_check.py"), "--args", str(program), *arguments],
                   cwd=folder, check=True, capture_output=True)
    return [json.loads(line) for line in out.read_text().splitlines()]


OBJECT = re.compile(r"@(0x[0-9a-f]+t)?[0-9]+")


# main's argv[0], the path of the program, which is built in another
# folder for each side (its quotes escaped, in JSON).
PROGRAM_PATH = re.compile(r'(\bargv=\{)(\\?")[^"\\]*\\?"')


def ranked(texts):
    """TEXTS with each object numbered in the order it first appears, and
    each other address written as its rank among those in TEXTS."""
    texts = [PROGRAM_PATH.sub(r"\1\2PROGRAM\2", text) for text in texts]
    numbers = {}
    texts = [OBJECT.sub(lambda found: "#%d" % numbers.setdefault(found.group(), len(numbers) + 1), text)
             for text in texts]
    addresses = sorted({int(found, 16) for text in texts for found in ADDRESS.findall(text)})
    rank = {address: "@%d" % (i + 1) for i, address in enumerate(addresses)}
    return [ADDRESS.sub(lambda found: rank[int(found.group(), 16)], text) for text in texts]


def expected_frames(stops):
    """The frame events gdb's stops call for, each as one line: WHOSE, LINE
    ("-" for a call that starts) and NAME=VALUE fields, separated by
    spaces."""
    lines = []
    for stop in stops:
        stack = stop["stack"]
        line, fields, _ = stack[-1]
        if stop["kind"] == "call":
            lines.append(" ".join(["new", "-"] + fields))
            if len(stack) > 1:
                whose = "main" if stack[-2][2] == "main" else "caller"
                lines.append(" ".join([whose, str(stack[-2][0])] + stack[-2][1]))
        elif stop["kind"] == "line":
            whose = "main" if stack[-1][2] == "main" else "current"
            lines.append(" ".join([whose, str(line)] + fields))
        else:
            whose = "returned" if stop["kind"] == "return" else "crashed"
            if stack[-1][2] == "main":  # a crash in main
                whose = "main"
            lines.append(" ".join([whose, str(line)] + fields))
    return ranked(lines)


def recorded_frames(events):
    """The frame events of EVENTS (records) as expected_frames writes
    them, the line of a new call left out: it is where the call starts,
    which gdb does not stop at."""
    lines = []
    for event in events:
        if event.kind == "frame":
            line = "-" if event.whose == "new" else str(event.line)
            fields = ["%s=%s" % (v.name, v.value) for v in event.variables]
            lines.append(" ".join([event.whose, line] + fields))
    return ranked(lines)


def expected_stacks(stops):
    """The whole stack at each of gdb's stops, one line each: the kind of
    stop, then each frame outermost first as LINE and NAME=VALUE fields,
    the line of a call that starts written "-", then the objects and the
    globals."""
    lines = []
    for stop in stops:
        frames = [[str(line)] + fields for line, fields, _ in stop["stack"]]
        if stop["kind"] == "call":
            frames[-1][0] = "-"
        objects = [" ".join([key, name] + fields) for key, name, fields in stop["objects"]]
        lines.append(" | ".join([stop["kind"]] + [" ".join(frame) for frame in frames]) +
                     " || " + " ; ".join(objects) + " ## " + " ".join(stop["globals"]))
    return ranked(lines)


def shown_stacks(steps):
    """The stacks the steps of events/run_steps.py show at each call,
    return and crash, as expected_stacks writes gdb's."""
    lines = []
    for step in steps:
        if step["kind"] == "write":
            continue
        frames = [[str(frame["line"])] + ["%s=%s" % (v["name"], v["value"] or "")
                                          for v in frame["variables"]] for frame in step["frames"]]
        if step["kind"] == "call":
            frames[-1][0] = "-"
        objects = [" ".join([o["id"], o["type"]] + (["deleted"] if o["deleted"] else [
            "%s=%s" % (f["name"], f["value"]) for f in o["fields"]])) for o in step["objects"]]
        lines.append(" | ".join([step["kind"]] + [" ".join(frame) for frame in frames]) +
                     " || " + " ; ".join(objects) + " ## " + " ".join(
                         "%s=%s" % (v["name"], v["value"] or "") for v in step["globals"]))
    return ranked(lines)


def differences(want, got):
    """The lines of a diff of WANT, gdb's, and GOT, the recorded."""
    return [line + "\n" for line in difflib.unified_diff(want, got, "gdb", "recorded", lineterm="")]


def functions_of(events):
    """The names of the functions the events' function lines define."""
    return list(dict.fromkeys(event.name for event in events if event.kind == "function" and event.name != "main"))


def main():
    arguments = sys.argv[1:]
    lines = arguments[:1] == ["--lines"]
    arguments = arguments[lines:]
    if len(arguments) < 2:
        sys.exit("usage: tests/support/frame_stacks.py [--lines] EVENTS FILE.c|FILE.cpp [ARGS...]")
    events = read_events(arguments[0])
    with tempfile.TemporaryDirectory() as folder:
        program = built_alone(arguments[1], folder)
        stops = gdb_stacks(functions_of(events), program, *arguments[2:], folder=folder,
                           lines=lines)
    want, got = expected_frames(stops), recorded_frames(events)
    if not want:
        sys.exit("gdb told no frame")
    # The frame events, then every frame of every step as the steps (and
    # the page) show them, values a call below changed included.
    found = differences(want, got) + differences(
        expected_stacks(stops), shown_stacks(run_steps(events)["steps"]))
    if found:
        sys.stdout.writelines(found)
        sys.exit(1)


if __name__ == "__main__":
    main()
