"""The recursion studio (tools/studio.sh) on a free port of 127.0.0.1: its
API against tools/trace_calls.sh, its refusals, its full line and the
progress of the runs in it, memoised runs, a run found again by its id,
hostile programs contained in the sandbox while it keeps answering, its
cache, and a stop by SIGTERM that leaves nothing behind. Run as root with
Debian's /usr/bin/python3 (python3-aiohttp), bubblewrap, g++ and gdb."""

import concurrent.futures
import json
import os
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from studio import (FIBONACCI, PATIENCE_SECONDS, PROGRAM_LIMITS, PROJECT_DIR,  # noqa: E402
                    TRY_FILES, WAITS_FOR_GO, Studio, files_under, processes_of,
                    program, wait_until)

sys.path.insert(0, os.path.join(PROJECT_DIR, "studio"))
import runs  # noqa: E402
studio = None
# Another client of the studio's: every 127.x.y.z is this machine.
OTHER_CLIENT = "127.0.0.2"


def setUpModule():
    global studio
    # Its tests send many runs at once, all from 127.0.0.1.
    studio = Studio("--jobs", "2", "--waiting", "16", "--runs-per-client", "16", *PROGRAM_LIMITS)


def tearDownModule():
    studio.remove()


class SameAsTheScripts(unittest.TestCase):
    def test_listing_and_page_as_the_scripts_make_them(self):
        source_path = os.path.join(PROJECT_DIR, "tests", "recording", "learner_program.cpp")
        with open(source_path, encoding="utf-8") as stream:
            source = stream.read()
        status, result = studio.run(source)
        self.assertEqual(status, 200, result)
        listing = subprocess.run(
            [os.path.join(PROJECT_DIR, "tools", "trace_calls.sh"), "--source", source_path],
            capture_output=True, text=True, check=True, timeout=PATIENCE_SECONDS).stdout
        self.assertEqual(result["listing"], listing)
        self.assertEqual(result["ended"], "ok")
        self.assertEqual(result["page"], "/runs/%s.html" % result["id"])
        self.assertEqual(set(result), {"id", "ended", "listing", "output", "messages", "page", "steps",
                                       "kept"})
        self.assertTrue(result["kept"])
        status, headers, page = studio.request("GET", result["page"])
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn(b"Every call, step by step", page)

    def test_a_run_too_long_for_a_page_shows_its_first_calls(self):
        few = Studio("--max-calls", "5", *PROGRAM_LIMITS)
        self.addCleanup(few.remove)
        source_path = os.path.join(PROJECT_DIR, "examples", "even_odd.cpp")
        with open(source_path, encoding="utf-8") as stream:
            status, result = few.run(stream.read(), ["8"])
        self.assertEqual(status, 200, result)
        listing = subprocess.run(
            [os.path.join(PROJECT_DIR, "tools", "trace_calls.sh"), "--max-calls", "5",
             "--source", source_path, "8"],
            capture_output=True, text=True, check=True, timeout=PATIENCE_SECONDS).stdout
        self.assertEqual(result["listing"], listing)
        self.assertIn("... and 4 more", listing)
        # Its page shows the first 5 calls, and the recorder's note on the
        # others.
        self.assertEqual((result["ended"], result["page"]), ("ok", "/runs/%s.html" % result["id"]))
        _, _, data = few.request("GET", result["steps"])
        data = json.loads(data)
        self.assertEqual(sum(step["kind"] == "call" for step in data["steps"]), 5)
        self.assertTrue(any(note.startswith("... and 4 more") for note in data["notes"]), data["notes"])

    def test_each_example_comes_with_the_arguments_it_needs(self):
        status, _, body = studio.request("GET", "/api/examples")
        self.assertEqual(status, 200)
        listed = json.loads(body)
        # Those in C++ come first, the page's first example among them: the
        # course's first (examples/course/, which examples_test.py checks).
        self.assertEqual([example["language"] for example in listed],
                         sorted(example["language"] for example in listed)[::-1])
        self.assertEqual(listed[0]["name"], "01_even_odd.cpp")
        examples = {example["name"]: example for example in listed}
        self.assertEqual(sorted(examples), sorted(
            name for folder in ["examples", os.path.join("examples", "course")]
            for name in os.listdir(os.path.join(PROJECT_DIR, folder))
            if name.endswith((".cpp", ".c"))))
        # Each of examples/ runs to its end with them, but the one that
        # exists to miss its base case.
        for name, arguments, output in [
                ("even_odd.cpp", "7", "7 is odd\n"),
                ("fibonacci_memo.cpp", "8", "f(8) = 34\n"),
                ("hanoi.cpp", "3", "move disk 1 from A to C\n"),
                ("permutations.cpp", "abc", "abc\nacb\nbac\nbca\ncab\ncba\n"),
                ("missed_base_case.cpp", "5", "5\n3\n1\n-1\n"),
                ("array_sum.c", "5", "15\n"),
        ]:
            with self.subTest(name):
                example = examples[name]
                self.assertEqual(example["arguments"], arguments)
                self.assertEqual(example["language"], "c" if name.endswith(".c") else "c++")
                status, result = studio.run(example["source"], [arguments],
                                            language=example["language"])
                self.assertEqual(status, 200, result)
                self.assertTrue(result["output"].startswith(output), result["output"][:100])
                if name == "missed_base_case.cpp":
                    # Its stack or its time runs out first, as the machine goes.
                    self.assertRegex(result["ended"],
                                     r"^the program was stopped after .*, in count_down_by_two\b")
                else:
                    self.assertEqual(result["ended"], "ok")
                    self.assertIsNotNone(result["page"])

    def test_arguments_reach_the_program_as_given(self):
        tricky = ["two words", "", "quote \" and \\", "tab\there", "-x", "\u00e9t\u00e9"]
        status, result = studio.run(program("""
    for (int i = 1; i < argc; ++i) std::printf("[%s]\\n", argv[i]);"""), tricky)
        self.assertEqual(status, 200, result)
        self.assertEqual(result["output"], "".join("[%s]\n" % a for a in tricky))

    def test_a_compile_error_gives_the_compilers_messages(self):
        status, result = studio.run("int main() { return missing; }\n")
        self.assertEqual(status, 200, result)
        self.assertEqual(result["ended"], "compile error")
        self.assertRegex(result["messages"], "program.cpp:1:21: error: .missing. was not declared")
        self.assertIsNone(result["page"])

    def test_a_repeated_run_comes_from_the_cache(self):
        # Each run of it writes a different number.
        source = program("std::printf(\"%u\\n\", std::random_device{}());",
                         ["cstdio", "random"])
        first = studio.run(source)
        self.assertEqual(first[0], 200, first)
        self.assertEqual(studio.run(source), first)
        self.assertNotEqual(studio.run(source + "\n"), first)


class Languages(unittest.TestCase):
    """A run's source is C++ unless the request says C: it is compiled as
    that language, and the language is part of the run's id."""

    # Valid C, and no C++: a cast-less malloc, a designated initialiser and
    # a variable named new.
    C_ONLY = """#include <stdio.h>
#include <stdlib.h>

struct pair { int first, second; };

int twice(int n) { return n == 0 ? 0 : 2 + twice(n - 1); }

int main(void)
{
    int *new = malloc(sizeof *new);
    struct pair p = {.second = 3};
    *new = twice(p.second);
    printf("%d\\n", *new);
    free(new);
    return 0;
}
"""

    def test_a_c_program_is_compiled_as_c(self):
        status, result = studio.run(self.C_ONLY, language="c")
        self.assertEqual((status, result["ended"], result["output"]), (200, "ok", "6\n"), result)
        self.assertTrue(result["listing"].startswith("twice(n = 3) {\n"), result["listing"])
        self.assertEqual(result["id"], runs.run_id(self.C_ONLY, [], language="c"))
        self.assertNotEqual(result["id"], runs.run_id(self.C_ONLY, []))
        stored = json.loads(studio.request("GET", "/api/runs/" + result["id"])[2])
        self.assertEqual((stored["source"], stored["language"]), (self.C_ONLY, "c"))
        # As C++, the same file does not compile.
        status, result = studio.run(self.C_ONLY)
        self.assertEqual((status, result["ended"]), (200, "compile error"))
        self.assertRegex(result["messages"], "^program.cpp:")
        # And C's compiler names its file program.c.
        status, result = studio.run("int main(void) { return missing; }\n", language="c")
        self.assertEqual(result["ended"], "compile error")
        self.assertRegex(result["messages"], "(?m)^program.c:1:.*error: .missing. undeclared")


class Refusals(unittest.TestCase):
    """Each bad request gets its 4xx and leaves the cache as it was."""

    CASES = [
        ("not JSON", "POST", "/api/runs", b"{source: 1}", 400),
        ("not UTF-8", "POST", "/api/runs", b'{"source": "\xff"}', 400),
        ("a list", "POST", "/api/runs", b'["int main() {}"]', 400),
        ("no source", "POST", "/api/runs", b'{"arguments": []}', 400),
        ("a number for source", "POST", "/api/runs", b'{"source": 1, "arguments": []}', 400),
        ("arguments not a list", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": "1 2"}', 400),
        ("a number for an argument", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": [1]}', 400),
        ("an unknown field", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": [], "seconds": 99}', 400),
        ("a NUL in an argument", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": ["a\\u0000b"]}', 400),
        ("a lone surrogate", "POST", "/api/runs",
         b'{"source": "int main() {} // \\ud800", "arguments": []}', 400),
        ("source over 64 KiB", "POST", "/api/runs", json.dumps(
            {"source": "int main() {}\n" + "/" * (64 * 1024), "arguments": []}).encode(), 413),
        ("33 arguments", "POST", "/api/runs", json.dumps(
            {"source": "int main() {}", "arguments": ["a"] * 33}).encode(), 413),
        ("an argument over 4 KiB", "POST", "/api/runs", json.dumps(
            {"source": "int main() {}", "arguments": ["a" * (4 * 1024 + 1)]}).encode(), 413),
        ("arguments over 60 KiB together", "POST", "/api/runs", json.dumps(
            {"source": "int main() {}", "arguments": ["a" * 2048] * 30 + ["a"]}).encode(), 413),
        ("a body past any request", "POST", "/api/runs", b" " * (4 * 1024 * 1024), 413),
        ("lines not a truth value", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": [], "lines": 1}', 400),
        ("input not a text", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": [], "input": ["1"]}', 400),
        ("input over 64 KiB", "POST", "/api/runs", json.dumps(
            {"source": "int main() {}", "arguments": [], "input": "1" * (64 * 1024 + 1)}).encode(),
         413),
        ("a lone surrogate in the input", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": [], "input": "\\ud800"}', 400),
        ("memo not true or false", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": [], "memo": 1}', 400),
        ("a language it has not", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": [], "language": "fortran"}', 400),
        ("a language that is no text", "POST", "/api/runs",
         b'{"source": "int main() {}", "arguments": [], "language": ["c"]}', 400),
        ("lists nested 100,000 deep", "POST", "/api/runs", b"[" * 100000, 400),
        ("a progress token too short", "POST", "/api/runs?progress=abc",
         b'{"source": "int main() {}", "arguments": []}', 400),
        ("a progress token of other characters", "POST", "/api/runs?progress=abcdefgh/..",
         b'{"source": "int main() {}", "arguments": []}', 400),
        ("the progress of a token too short", "GET", "/api/progress/abc", None, 400),
        ("a run never made", "GET", "/api/runs/" + "0" * 32, None, 404),
        ("the address of a run of no id", "GET", "/runs/" + "0" * 31, None, 404),
        ("GET of the runs", "GET", "/api/runs", None, 405),
        ("PUT of the runs", "PUT", "/api/runs", b"{}", 405),
        ("an unknown path", "GET", "/etc/passwd", None, 404),
        ("a path out of the page's folder", "GET", "/../README.md", None, 404),
        ("a page never made", "GET", "/runs/" + "0" * 32 + ".html", None, 404),
        ("a page of no id", "GET", "/runs/../../README.html", None, 404),
    ]

    def test_each_bad_request(self):
        before = files_under(studio.cache)
        for name, method, path, body, expected in self.CASES:
            with self.subTest(name):
                status, _, answer = studio.request(method, path, body)
                self.assertEqual(status, expected, answer)
                self.assertIn("error", json.loads(answer))
        self.assertEqual(files_under(studio.cache), before)

    def test_the_largest_request_allowed_runs(self):
        source = program("std::printf(\"%d\\n\", argc);") + "//" + "x" * (
            64 * 1024 - len(program("std::printf(\"%d\\n\", argc);")) - 2)
        self.assertEqual(len(source.encode()), 64 * 1024)
        arguments = ["\"" * (4 * 1024)] + ["a" * (56 * 1024 // 31)] * 31
        status, result = studio.run(source, arguments)
        self.assertEqual(status, 200, result)
        self.assertEqual(result["output"], "33\n")


# Hostile programs: the name, the source, the arguments, a pattern that the
# run's ended must match, and the output it must give, or None. The paths
# named $CACHE, $PROJECT and $HOST_TMP are filled in.
class Memo(unittest.TestCase):
    """"memo": true shows the run as tools/step_calls.sh --memo does."""

    def test_a_memoised_run_answers_repeated_calls_from_memory(self):
        answers = {memo: studio.run(FIBONACCI, ["6"], memo) for memo in [None, False, True]}
        for memo, (status, result) in answers.items():
            self.assertEqual((status, result["ended"], result["output"]), (200, "ok", "13\n"))
            self.assertIsNotNone(result["page"], memo)
        # Absent and false are the same run; true is another.
        self.assertEqual(answers[None], answers[False])
        self.assertNotEqual(answers[True][1]["id"], answers[False][1]["id"])
        calls = {memo: answers[memo][1]["listing"].count("fib(n = ") for memo in [False, True]}
        self.assertEqual(calls, {False: 25, True: 11})

    def test_a_memoised_run_is_recorded_as_it_would_run(self):
        # Its plain run would make billions of calls: the memoised run
        # makes 119, 58 of them answered from memory.
        status, result = studio.run(FIBONACCI, ["60"], True)
        self.assertEqual((status, result["ended"], result["output"]), (200, "ok", "2504730781961\n"))
        self.assertEqual(result["listing"].count("fib(n = "), 119)
        self.assertIsNotNone(result["page"])
        self.assertIn('"memo": {"calls": 119, "plain_calls": 5009461563921, "remembered": 58}',
                      studio.request("GET", result["page"])[2].decode())

    def test_a_run_that_writes_inside_its_calls_is_refused(self):
        writer = program("countdown(3);", ["cstdio"]).replace(
            "int main", "void countdown(int n)\n{\n    std::printf(\"%d\\n\", n);\n"
            "    if (n > 0) countdown(n - 1);\n}\n\nint main")
        status, result = studio.run(writer, [], True)
        self.assertEqual(status, 200, result)
        self.assertEqual(result["ended"], "Remember results cannot show this run, as the run"
                         " writes output inside its calls, which a memoised run would not write"
                         " again: remembering results is for functions that only compute them.")
        self.assertEqual(result["output"], "3\n2\n1\n0\n")
        self.assertIsNotNone(result["page"])
        self.assertEqual(studio.run(writer, [], False)[1]["output"], "3\n2\n1\n0\n")

    def test_a_run_whose_calls_read_a_changing_global_is_shown_as_it_ran(self):
        # safe(row, col) reads the global board, which solve changes between
        # two calls of it with the same arguments: a memoised run would
        # find no solution.
        with open(os.path.join(PROJECT_DIR, "tests", "recording", "queens_global.cpp")) as source:
            queens = source.read()
        plain = studio.run(queens, [], False)[1]
        status, result = studio.run(queens, [], True)
        self.assertEqual(status, 200, result)
        self.assertEqual(result["ended"], "Remember results cannot show this run, as solve may read the"
                         " global `board`, which changes between two of its calls with the same arguments,"
                         " solve(row = 2): remembering results is for functions whose results depend on"
                         " their arguments alone.")
        self.assertEqual((plain["ended"], plain["output"]), ("ok", "2 solutions\n"))
        self.assertEqual((result["output"], result["listing"]), (plain["output"], plain["listing"]))
        self.assertIsNotNone(result["page"])
        self.assertEqual(studio.request("GET", result["page"])[2], studio.request("GET", plain["page"])[2])


class StandardInput(unittest.TestCase):
    # Adds the whole numbers it reads until the end of its input.
    ADDS = program("""
    int number, count = 0;
    long total = 0;
    while (std::scanf("%d", &number) == 1) {
        ++count;
        total += number;
    }
    std::printf("%d numbers, sum %ld\\n", count, total);""")

    def test_the_input_is_the_programs_standard_input(self):
        for name, given, output in [
                ("none", None, "0 numbers, sum 0\n"),
                ("empty", "", "0 numbers, sum 0\n"),
                ("two lines", "2 3\n-4\n", "3 numbers, sum 1\n"),
                ("no last line end", "7", "1 numbers, sum 7\n"),
                ("the most it may be", "1 " * (32 * 1024), "32768 numbers, sum 32768\n"),
        ]:
            with self.subTest(name):
                status, result = studio.run(self.ADDS, [], None, input_text=given)
                self.assertEqual((status, result["ended"], result["output"]), (200, "ok", output))
                self.assertEqual(result["id"], runs.run_id(self.ADDS, [], False, given or ""))
                status, _, answer = studio.request("GET", "/api/runs/" + result["id"])
                self.assertEqual(json.loads(answer)["input"], given or "")
        # The input is part of the run's id: no input shares a plain run's.
        self.assertEqual(runs.run_id(self.ADDS, [], False, ""), runs.run_id(self.ADDS, []))
        self.assertNotEqual(runs.run_id(self.ADDS, [], False, "1"), runs.run_id(self.ADDS, []))


    def test_a_program_that_reads_past_the_end_of_its_input_is_told_so(self):
        past_end = "the program read past the end of its input\n"
        reads_one = program("""
    int number = 0;
    std::fputs("[error]\\n", stderr);
    std::printf("%d\\n", std::scanf("%d", &number) == 1 ? number : -1);""")
        reads_lines = program("""
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) std::fputs(line, stdout);""")
        # The program, its input, whether it read past the end, its output.
        for name, source, given, past, output in [
                ("until the end", self.ADDS, "2 3\n", True, "2 numbers, sum 5\n"),
                ("from no input", self.ADDS, None, True, "0 numbers, sum 0\n"),
                ("one number of several", reads_one, "5 6", False, "5\n"),
                ("one number, none there", reads_one, "  \n", True, "-1\n"),
                ("lines until the end", reads_lines, "a\nb\n", True, "a\nb\n"),
                ("no reading", program("std::puts(\"hi\");"), "5\n", False, "hi\n"),
        ]:
            with self.subTest(name):
                status, result = studio.run(source, [], None, input_text=given)
                self.assertEqual((status, result["ended"], result["output"]), (200, "ok", output))
                self.assertEqual(result["messages"].startswith(past_end), past, result["messages"])
                self.assertEqual(result["messages"].count(past_end), int(past))
        # The program's own standard error follows the note.
        self.assertEqual(studio.run(reads_one, [], None, input_text="")[1]["messages"],
                         past_end + "[error]\n")


class RunById(unittest.TestCase):
    def test_a_run_is_found_again_by_its_id(self):
        arguments = ["two words", ""]
        status, result = studio.run(FIBONACCI, arguments, True)
        self.assertEqual(status, 200, result)
        status, _, answer = studio.request("GET", "/api/runs/" + result["id"])
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(answer), dict(
            result, source=FIBONACCI, arguments=arguments, memo=True, input="", lines=False,
            language="c++"))
        # Its address is the studio's page, which shows it.
        status, headers, page = studio.request("GET", "/runs/" + result["id"])
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertEqual(page, studio.request("GET", "/")[2])


class StepsAsData(unittest.TestCase):
    """/runs/ID.json: the steps of a run's page as data."""

    def steps_of(self, result):
        self.assertEqual(result["steps"], "/runs/%s.json" % result["id"])
        status, headers, answer = studio.request("GET", result["steps"])
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/json; charset=utf-8")
        self.assertTrue(headers["Content-Security-Policy"].startswith("sandbox;"))
        return json.loads(answer)["steps"]

    def test_a_runs_steps_are_served_beside_its_page(self):
        # Memoised, the last call of fib(1) is answered from memory.
        for memo in [False, True]:
            with self.subTest(memo=memo):
                status, result = studio.run(FIBONACCI, ["3"], memo)
                self.assertEqual(status, 200, result)
                steps = self.steps_of(result)
                self.assertEqual([(s["kind"], s["frames"][-1]["arguments"]) for s in steps
                                  if s["kind"] == "call"], [("call", "n = " + n) for n in "32101"])
                self.assertEqual([s["result"] for s in steps if s["kind"] == "return"],
                                 ["1", "1", "2", "1", "3"])
        # A run without a page has no steps either.
        status, result = studio.run("int main() { return missing; }\n", [], None)
        self.assertEqual((status, result["ended"], result["steps"]), (200, "compile error", None))
        for identity in [result["id"], "0" * 32]:
            self.assertEqual(studio.request("GET", "/runs/%s.json" % identity)[0], 404)


class LineSteps(unittest.TestCase):
    """"lines": true steps the run line by line, as tools/step_calls.sh
    --lines does."""

    # fib(n) on lines 2 to 6, main on 7 to 10.
    FIB = """#include <cstdio>
int fib(int n)
{
    if (n < 2) return 1;
    return fib(n - 1) + fib(n - 2);
}
int main()
{
    std::printf("%d\\n", fib(2));
}
"""

    def test_a_run_stepped_line_by_line(self):
        answers = {lines: studio.run(self.FIB, [], None, lines=lines) for lines in [None, False, True]}
        for lines, (status, result) in answers.items():
            self.assertEqual((status, result["ended"], result["output"]), (200, "ok", "2\n"), result)
        # Absent and false are the same run; true is another.
        self.assertEqual(answers[None], answers[False])
        self.assertNotEqual(answers[True][1]["id"], answers[False][1]["id"])
        steps = {}
        for lines in [False, True]:
            result = answers[lines][1]
            self.assertEqual(result["listing"], answers[False][1]["listing"])
            steps[lines] = json.loads(studio.request("GET", result["steps"])[2])["steps"]
        # The same calls; stepped line by line, a step at each line that
        # begins, main's first.
        calls = [[(s["kind"], s["call"]) for s in steps[lines] if s["kind"] != "line"]
                 for lines in [False, True]]
        self.assertEqual(calls[0], calls[1])
        lines = [(s["call"], s["line"]) for s in steps[True] if s["kind"] == "line"]
        self.assertEqual(lines[0], (0, 9))
        self.assertEqual(lines[-1], (0, 10))
        self.assertTrue({line for call, line in lines if call > 0} <= {4, 5, 6}, lines)
        self.assertEqual(json.loads(studio.request("GET", "/api/runs/" + answers[True][1]["id"])[2])["lines"],
                         True)


class Progress(unittest.TestCase):
    def test_each_run_tells_its_place_in_line_then_what_it_does(self):
        single = Studio("--jobs", "1", "--waiting", "2", "--runs-per-client", "3",
                        "--seconds", "1", "--wall-seconds", str(PATIENCE_SECONDS))
        self.addCleanup(single.remove)
        tokens = ["first-run", "second-run", "third-run"]
        with concurrent.futures.ThreadPoolExecutor(len(tokens)) as pool:
            answers = [pool.submit(single.run, WAITS_FOR_GO % 0, (), None, tokens[0])]
            wait_until(lambda: single.progress(tokens[0]) == {"state": "recording", "calls": 1, "max_calls": 2000},
                       "the first run to record its call")
            for number, token in enumerate(tokens[1:], 1):
                answers.append(pool.submit(single.run, WAITS_FOR_GO % number, (), None, token))
                wait_until(lambda: single.progress(token), "the progress of " + token)
            self.assertEqual([single.progress(token) for token in tokens], [
                {"state": "recording", "calls": 1, "max_calls": 2000},
                {"state": "waiting", "place": 1}, {"state": "waiting", "place": 2}])
            # Each run let go makes room for the next in line.
            single.release(1)
            self.assertEqual(answers[0].result()[1]["output"], "released\n")
            wait_until(lambda: single.progress(tokens[1]) == {"state": "recording", "calls": 1, "max_calls": 2000},
                       "the second run to record its call")
            self.assertEqual(single.progress(tokens[2]), {"state": "waiting", "place": 1})
            single.release(2)
            single.release(3)
            for answer in answers:
                self.assertEqual(answer.result()[0], 200)
        # A run answered is followed no more.
        self.assertEqual([single.progress(token) for token in tokens], [None] * 3)

    def test_the_steps_of_a_run_come_in_order(self):
        # Asked again and again while one run works, which states are seen
        # depends on the machine's speed; their order does not.
        seen = []
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            answer = pool.submit(studio.run, FIBONACCI + "// in order\n", ["10"], None,
                                 "steps-in-order")
            while not answer.done():
                progress = studio.progress("steps-in-order")
                if progress is not None and (not seen or seen[-1] != progress):
                    seen.append(progress)
        self.assertEqual(answer.result()[1]["ended"], "ok")
        order = ["starting", "compiling", "recording", "listing"]
        states = [progress["state"] for progress in seen]
        self.assertEqual(states, sorted(states, key=order.index), seen)
        # Which counts of calls are seen depends on it too: they only grow,
        # up to the 177 calls that fib(10) makes.
        calls = [progress["calls"] for progress in seen
                 if progress["state"] == "recording" and "calls" in progress]
        self.assertEqual(calls, sorted(calls))
        self.assertTrue(all(0 <= count <= 177 for count in calls), calls)

    def test_a_program_cannot_tell_the_progress(self):
        single = Studio("--jobs", "1", "--seconds", "1", "--wall-seconds", str(PATIENCE_SECONDS))
        self.addCleanup(single.remove)
        # Before its first call, it writes a count of its own into every
        # pipe of the sandbox it can open, the progress's among them, but
        # its own standard input (a pipe the sandbox feeds it).
        telling = WAITS_FOR_GO.replace("int main() { wait_for_go(); }", """int main()
{
    std::system("own=$(readlink /proc/$$/fd/0); n=0; for fd in /proc/[0-9]*/fd/*; do"
                " case $(readlink $fd) in \\"$own\\") ;; pipe:*)"
                " echo 123456 2>/dev/null >$fd && n=$((n + 1));; esac; done; echo opened $n");
    std::fflush(stdout);
    wait_for_go();
}""").replace("#include <unistd.h>", "#include <cstdlib>\n#include <unistd.h>")
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            answer = pool.submit(single.run, telling % "telling", (), None, "telling-run")
            wait_until(lambda: single.progress("telling-run") == {"state": "recording", "calls": 1, "max_calls": 2000},
                       "the first call")
            single.release(1)
            self.assertEqual(answer.result()[1]["output"], "opened 0\nreleased\n")


class FullLine(unittest.TestCase):
    def test_past_the_line_the_studio_is_busy(self):
        small = Studio("--jobs", "1", "--waiting", "0", "--seconds", "1",
                       "--wall-seconds", str(PATIENCE_SECONDS))
        self.addCleanup(small.remove)
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            held = pool.submit(small.run, WAITS_FOR_GO % "held", (), None, "held-run")
            wait_until(lambda: small.progress("held-run") == {"state": "recording", "calls": 1, "max_calls": 2000},
                       "the held run to record its call")
            # While it holds the only slot, with no room to wait in line,
            # each other run is refused.
            for number in range(2):
                status, headers, body = small.request("POST", "/api/runs", json.dumps(
                    {"source": program("// %d" % number), "arguments": []}).encode())
                self.assertEqual((status, headers["Retry-After"]), (503, "10"), body)
                self.assertIn("busy", json.loads(body)["error"])
            small.release(1)
            self.assertEqual(held.result()[1]["output"], "released\n")
        # Once the line is free again, the next run is recorded.
        self.assertEqual(small.run(program("std::puts(\"next\");"))[1]["output"], "next\n")


class Stop(unittest.TestCase):
    def test_a_stop_during_a_run_leaves_nothing_behind(self):
        for stop_signal in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(stop_signal.name):
                self.stop_during_a_run(stop_signal)

    def stop_during_a_run(self, stop_signal):
        stopped = Studio(*PROGRAM_LIMITS)
        self.addCleanup(stopped.remove)
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            pending = pool.submit(stopped.run, program("sleep(1000);", ["unistd.h"]))
            deadline = time.monotonic() + PATIENCE_SECONDS
            while not processes_of(stopped.uids()):
                self.assertLess(time.monotonic(), deadline, "no sandbox started")
                self.assertFalse(pending.done(), "the run ended before the studio was stopped")
                time.sleep(0.05)
            self.assertEqual(stopped.stop(stop_signal), 0)
            # The request goes unanswered or refused; no result is made up.
            try:
                status, _ = pending.result()
            except Exception:
                status = None
            self.assertNotEqual(status, 200)
        self.assertEqual(processes_of(stopped.uids(), running=True), [])
        self.assertEqual(os.listdir(stopped.temporary), [])


class StopOneRun(unittest.TestCase):
    """POST /api/runs/stop with a run's progress token."""

    def stop(self, body, content_type="application/json"):
        status, _, answer = studio.request("POST", "/api/runs/stop", body,
                                           {"Content-Type": content_type})
        return status, json.loads(answer)

    def test_a_stop_ends_the_stoppers_own_request_and_the_run_once_no_one_waits(self):
        # Two learners post the same program, one run id, each with a
        # progress token of their own.
        held = WAITS_FOR_GO % "stopped"
        recording = {"state": "recording", "calls": 1, "max_calls": 2000}
        stopped = (409, {"error": "the run was stopped before it ended", "stopped": True})
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            first, second = [pool.submit(studio.run, held, (), None, token, client)
                             for token, client in [("first-run", None),
                                                   ("second-run", OTHER_CLIENT)]]
            for token in ["first-run", "second-run"]:
                wait_until(lambda: studio.progress(token) == recording, "the run's call")
            # The second one's stop ends its own wait only.
            self.assertEqual(self.stop(json.dumps({"progress": "second-run"}).encode()),
                             (200, {"stopped": True}))
            self.assertEqual(second.result(), stopped)
            self.assertEqual(studio.progress("first-run"), recording)
            studio.release(1)
            status, result = first.result()
            self.assertEqual((status, result["output"], result["kept"]), (200, "released\n", True))
            # Stopped by the only one who waits for it, a run ends and is
            # not kept.
            alone = WAITS_FOR_GO % "stopped by the only one waiting"
            answer = pool.submit(studio.run, alone, (), None, "alone-run")
            wait_until(lambda: studio.progress("alone-run") == recording, "the run's call")
            self.assertEqual(self.stop(json.dumps({"progress": "alone-run"}).encode()),
                             (200, {"stopped": True}))
            self.assertEqual(answer.result(), stopped)
        wait_until(lambda: not processes_of(studio.uids(), running=True), "the sandbox to end")
        self.assertEqual(studio.request("GET", "/api/runs/" + runs.run_id(alone, []))[0], 404)
        # Nothing is left to stop.
        self.assertEqual(self.stop(json.dumps({"progress": "alone-run"}).encode())[0], 404)

    def test_each_bad_stop_is_refused(self):
        for name, body, content_type, status in [
                ("a token that follows no run", {"progress": "no-such-run"}, None, 404),
                ("no token", {}, None, 400),
                ("a token of other characters", {"progress": "../../run!"}, None, 400),
                ("a token that is no text", {"progress": 12345678}, None, 400),
                ("more than the token", {"progress": "stopped-run", "all": True}, None, 400),
                ("a body that is no object", ["stopped-run"], None, 400),
                ("a body that is not JSON", b"progress=stopped-run", None, 400),
                ("a form", {"progress": "stopped-run"}, "application/x-www-form-urlencoded",
                 415),
        ]:
            with self.subTest(name):
                data = body if isinstance(body, bytes) else json.dumps(body).encode()
                answer = self.stop(data, content_type or "application/json")
                self.assertEqual(answer[0], status, answer)
                self.assertIn("error", answer[1])


class NotRoot(unittest.TestCase):
    """A studio started as an ordinary user records its runs as that user,
    in the same sandbox with the same limits, and says once that the limit
    on processes counts that user's own too."""

    USER = 65534  # nobody

    def test_a_studio_of_an_ordinary_user(self):
        if processes_of([self.USER], running=True):
            self.skipTest("the user nobody has processes of its own here")
        folder = PROJECT_DIR
        while folder != os.path.dirname(folder):
            if not os.stat(folder).st_mode & stat.S_IXOTH:
                self.skipTest("the user nobody cannot reach the project in %s" % PROJECT_DIR)
            folder = os.path.dirname(folder)
        plain = Studio(*PROGRAM_LIMITS, uid=self.USER)
        self.addCleanup(plain.remove)
        leaves_a_child = program("""
    if (fork() == 0) {
        setsid();
        sleep(1000);
    }
    std::puts("left one behind");""", ["cstdio", "unistd.h"])
        for name, source, arguments, ended, output in [
                ("a plain run", FIBONACCI, ["3"], "^ok$", "3\n"),
                ("reading what it must not", TRY_FILES, ["r", "/etc/shadow", plain.cache],
                 "^ok$", "/etc/shadow refused\n%s refused\n" % plain.cache),
                ("a child left behind", leaves_a_child, [], "^ok$", "left one behind\n"),
                ("sleeping", program("sleep(1000);", ["unistd.h"]), [],
                 "^the program was stopped after 10 seconds", ""),
        ]:
            with self.subTest(name):
                status, result = plain.run(source, arguments)
                self.assertEqual(status, 200, result)
                self.assertRegex(result["ended"], ended)
                self.assertEqual(result["output"], output)
                # Only the studio is left running as the user. (Its sandboxes'
                # first processes end last, and wait for the system's first
                # process to collect them.)
                self.assertEqual(processes_of([self.USER], running=True), [plain.process.pid])
        self.assertEqual(plain.stop(), 0)
        self.assertEqual(plain.errors.splitlines(), [
            "studio: not root, so runs are recorded as this user, and their limit of 64"
            " processes counts this user's own processes too",
            "studio: no control groups it can make (as root, with cgroup v1's memory, pids,"
            " cpuacct and freezer or v2's memory and pids), so a run's processes are not"
            " bounded together: each has 1536 MiB of address space and 60 seconds of processor"
            " time, the program 64 processes, and its 1 second of processor time and 10"
            " seconds in all count its own process only (a run ends at the latest 50 seconds"
            " after it starts)"])
        self.assertEqual(processes_of([self.USER], running=True), [])


class SharedCache(unittest.TestCase):
    def test_two_studios_share_one_cache(self):
        other = Studio("--cache", studio.cache, *PROGRAM_LIMITS)
        self.addCleanup(other.remove)
        # Each run of it writes a different number.
        source = program("std::printf(\"%u\\n\", std::random_device{}()); // shared",
                         ["cstdio", "random"])
        status, result = studio.run(source)
        self.assertEqual(status, 200, result)
        # The other answers from the cache, with the same number.
        self.assertEqual(other.run(source), (status, result))
        self.assertEqual(other.request("GET", result["page"])[2],
                         studio.request("GET", result["page"])[2])
        self.assertEqual(json.loads(other.request("GET", "/api/runs/" + result["id"])[2])
                         ["source"], source)


if __name__ == "__main__":
    unittest.main(verbosity=2)
