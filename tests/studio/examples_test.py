"""The course's examples (examples/course/), which the studio's menu lists
first: each is short, names its base case and its recursive step, builds
without a warning (g++ -std=c++20, gcc -std=c17), and prints the answer a
reference worked out here gives, but the one that misses its base case,
which crashes on a stack overflow. Then, on a studio started on a free port
of 127.0.0.1 (tools/studio.sh): the menu lists the course first, C++ before
C, its first example reaches a recursive call within a few line steps, and
each runs there as it does here, the missed base case stopped on the stack
limit in one line. Run as root with Debian's /usr/bin/python3
(python3-aiohttp), bubblewrap, g++, gcc and gdb."""

import collections
import itertools
import json
import math
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from studio import PATIENCE_SECONDS, PROJECT_DIR, Studio  # noqa: E402

EXAMPLES_DIR = os.path.join(PROJECT_DIR, "examples")
COURSE_DIR = os.path.join(EXAMPLES_DIR, "course")
LANGUAGES = {".cpp": "c++", ".c": "c"}
# How each is built here: as the studio builds it (C17 with gcc, C++20 with
# g++, recorded_build_options.txt: no optimisation, every call a real call),
# with every warning of -Wall -Wextra.
COMPILERS = {"c++": ["g++", "-std=c++20"], "c": ["gcc", "-std=c17"]}
WARNINGS = ["-Wall", "-Wextra"]
BUILD_OPTIONS = ["-g", "-O0", "-fno-inline", "-fno-optimize-sibling-calls"]
# A course example is at most this many lines long.
MOST_LINES = 30
# The course's first example makes its first recursive call (its second
# call, the first one made by a call) after at most this many line steps.
MOST_LINE_STEPS_TO_RECURSION = 4
# The stack a program run here has: Linux's usual 8 MiB, so that a missed
# base case crashes soon whatever the shell that runs the test allows.
STACK_BYTES = 8 << 20


# Independent references: each works out in Python what an example must
# print, or checks what it printed, raising AssertionError when it is wrong.

def numbers_line(numbers):
    """NUMBERS as the examples write them: each followed by a space."""
    return "".join("%d " % number for number in numbers) + "\n"


def is_odd(n):
    return n % 2 == 1


def check_hanoi(output, disks=3):
    """The moves, played on three pegs, are legal and end with every disk on
    peg C, in 2^disks - 1 moves, the count the last line gives."""
    pegs = {"A": list(range(disks, 0, -1)), "B": [], "C": []}
    *moves, last = output.splitlines()
    for move in moves:
        disk, source, target = re.fullmatch(r"move disk (\d+) from ([ABC]) to ([ABC])",
                                            move).groups()
        assert pegs[source] and pegs[source][-1] == int(disk), "not on top: " + move
        assert not pegs[target] or pegs[target][-1] > int(disk), "onto a smaller disk: " + move
        pegs[target].append(pegs[source].pop())
    assert pegs["C"] == list(range(disks, 0, -1)), pegs
    assert len(moves) == 2 ** disks - 1, len(moves)
    assert last == "%d moves" % len(moves), last


def check_permutations(output, word="abc"):
    """Every order of WORD's letters, each once."""
    written = output.splitlines()
    assert sorted(written) == sorted("".join(order) for order in itertools.permutations(word)), \
        written


def queens_ways(n):
    """The ways to place N queens, found by trying every order of columns."""
    return sum(all(abs(columns[i] - columns[j]) != j - i
                   for i in range(n) for j in range(i + 1, n))
               for columns in itertools.permutations(range(n)))


FLOOD_GRID = ["..#.....",
              ".##.###.",
              "#...#...",
              "..###.#.",
              "..#....."]


def flood_filled(grid, start):
    """GRID with the '.' cells joined to START painted 'o', found breadth
    first."""
    cells = [list(row) for row in grid]
    waiting = collections.deque([start])
    while waiting:
        row, column = waiting.popleft()
        if 0 <= row < len(cells) and 0 <= column < len(cells[0]) and cells[row][column] == ".":
            cells[row][column] = "o"
            waiting.extend([(row - 1, column), (row + 1, column), (row, column - 1),
                            (row, column + 1)])
    return "".join("".join(row) + "\n" for row in cells)


PRIMES = [2, 3, 5, 7, 11, 13, 17, 19, 23, 29]
# The example that misses its base case crashes here, and is stopped in the
# studio.
MISSED = "missed base case"
# What each course example must print, or a check of what it printed, in
# the course's order.
COURSE = [
    ("01_even_odd.cpp", "7 is %s\n" % ("odd" if is_odd(7) else "even")),
    ("02_factorial.cpp", "5! = %d\n" % math.factorial(5)),
    ("03_array_sum.cpp", "sum = %d\n" % sum([3, 1, 4, 1, 5, 9, 2, 6])),
    ("04_reverse_string.cpp", "recursion"[::-1] + "\n"),
    ("05_binary_search.cpp", "23 is at %d\n4 is at -1\n" % PRIMES.index(23)),
    ("06_hanoi.cpp", check_hanoi),
    ("07_merge_sort.cpp", numbers_line(sorted([38, 27, 43, 3, 9, 82, 10]))),
    ("08_quicksort.cpp", numbers_line(sorted([5, 2, 9, 1, 5, 6, 3]))),
    ("09_permutations.cpp", check_permutations),
    ("10_n_queens.cpp", "4 queens: %d ways\n" % queens_ways(4)),
    ("11_flood_fill.cpp", flood_filled(FLOOD_GRID, (2, 1))),
    ("12_binary_search_tree.cpp", "".join("%d\n" % key
                                          for key in sorted([50, 30, 70, 20, 40, 60, 80]))),
    ("13_linked_list_reverse.cpp", numbers_line(reversed(range(1, 6)))),
    ("14_missed_base_case.cpp", MISSED),
    ("15_array_sum.c", "sum = %d\n" % sum(range(1, 11))),
    ("16_linked_list.c", "sum = %d\n" % sum([10, 20, 30, 40])),
]
# What the missed base case writes before its calls run away, and how the
# studio tells the stop: one line.
MISSED_OUTPUT = "adding 5 + 3 + 1 ...\n"
MISSED_STOP = (r"the program was stopped after [0-9]+ nested calls, in sum_by_twos: they had used"
               r" [0-9]+ MiB of its [0-9]+ MiB of stack, and a stack overflow would soon have"
               r" crashed it")


def language_of(name):
    return LANGUAGES[os.path.splitext(name)[1]]


def source_of(name):
    with open(os.path.join(COURSE_DIR, name), encoding="utf-8") as stream:
        return stream.read()


def eight_mib_of_stack():
    """Gives the program run next STACK_BYTES of stack."""
    resource.setrlimit(resource.RLIMIT_STACK,
                       (STACK_BYTES, resource.getrlimit(resource.RLIMIT_STACK)[1]))


def check_output(test, expected, output):
    if callable(expected):
        try:
            expected(output)
        except AssertionError as problem:
            test.fail("%s, in: %r" % (problem, output))
    else:
        test.assertEqual(output, expected)


class AsWritten(unittest.TestCase):
    def test_each_example_of_the_course_has_its_case_here(self):
        self.assertEqual(sorted(os.listdir(COURSE_DIR)), [name for name, _ in COURSE])
        self.assertGreaterEqual(len(COURSE), 10)

    def test_each_is_short_names_its_base_case_and_its_step_and_takes_no_arguments(self):
        for name, _ in COURSE:
            with self.subTest(name):
                source = source_of(name)
                self.assertLessEqual(len(source.splitlines()), MOST_LINES)
                self.assertRegex(source, r"// (.* )?Base case: ")
                self.assertRegex(source, r"// (.* )?Recursive step: ")
                self.assertNotIn("argv", source)
                self.assertNotIn("// Arguments:", source)


class BuiltAndRun(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="course-examples-")
        self.addCleanup(self.folder.cleanup)

    def test_each_builds_without_a_warning_and_prints_its_answer(self):
        for name, expected in COURSE:
            with self.subTest(name):
                program = os.path.join(self.folder.name, name + ".program")
                built = subprocess.run(
                    COMPILERS[language_of(name)] + WARNINGS + BUILD_OPTIONS
                    + ["-o", program, os.path.join(COURSE_DIR, name)],
                    capture_output=True, text=True, timeout=PATIENCE_SECONDS)
                self.assertEqual((built.returncode, built.stdout + built.stderr), (0, ""))
                ran = subprocess.run(
                    [program], capture_output=True, text=True, timeout=PATIENCE_SECONDS,
                    stdin=subprocess.DEVNULL, preexec_fn=eight_mib_of_stack)
                self.assertEqual(ran.stderr, "")
                if expected == MISSED:
                    # The stack runs out: the program is killed by SIGSEGV.
                    self.assertEqual(ran.returncode, -signal.SIGSEGV)
                else:
                    self.assertEqual(ran.returncode, 0)
                    check_output(self, expected, ran.stdout)


class InTheStudio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The missed base case is recorded to its stack's end, line by
        # line: time enough that it is the stack, not a clock, that stops it.
        cls.studio = Studio("--jobs", "2", "--wall-seconds", "60", "--seconds", "60")

    @classmethod
    def tearDownClass(cls):
        cls.studio.remove()

    def listed(self):
        status, _, body = self.studio.request("GET", "/api/examples")
        self.assertEqual(status, 200)
        return json.loads(body)

    def test_the_menu_lists_the_course_first_in_its_order_those_in_cpp_before_c(self):
        others = sorted(name for name in os.listdir(EXAMPLES_DIR)
                        if os.path.splitext(name)[1] in LANGUAGES)
        course = [name for name, _ in COURSE]
        expected = [name for language in ["c++", "c"] for names in [course, others]
                    for name in names if language_of(name) == language]
        listed = self.listed()
        self.assertEqual([example["name"] for example in listed], expected)
        self.assertEqual(listed[0]["name"], "01_even_odd.cpp")
        for example in listed:
            if example["name"] in course:
                with self.subTest(example["name"]):
                    self.assertEqual(example["source"], source_of(example["name"]))
                    self.assertEqual(example["language"], language_of(example["name"]))
                    self.assertEqual(example["arguments"], "")

    def test_the_first_example_reaches_a_recursive_call_within_a_few_line_steps(self):
        first = self.listed()[0]
        status, result = self.studio.run(first["source"], [], language=first["language"],
                                         lines=True)
        self.assertEqual((status, result["ended"]), (200, "ok"), result)
        _, _, steps = self.studio.request("GET", result["steps"])
        kinds = [step["kind"] for step in json.loads(steps)["steps"]]
        # Its second call is the first made by a call: a recursive one.
        second_call = [index for index, kind in enumerate(kinds) if kind == "call"][1]
        self.assertLessEqual(kinds[:second_call].count("line"), MOST_LINE_STEPS_TO_RECURSION,
                             kinds[:second_call])

    def test_each_runs_in_the_studio_as_it_does_here_stepped_line_by_line(self):
        examples = {example["name"]: example for example in self.listed()}
        for name, expected in COURSE:
            with self.subTest(name):
                example = examples[name]
                status, result = self.studio.run(example["source"], [],
                                                 language=example["language"], lines=True)
                self.assertEqual(status, 200, result)
                if expected == MISSED:
                    self.assertIsNotNone(re.fullmatch(MISSED_STOP, result["ended"]),
                                         result["ended"])
                    self.assertEqual(result["output"], MISSED_OUTPUT)
                else:
                    self.assertEqual(result["ended"], "ok")
                    self.assertIsNotNone(result["page"])
                    check_output(self, expected, result["output"])


if __name__ == "__main__":
    unittest.main()
