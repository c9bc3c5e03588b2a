#!/usr/bin/env python3
"""Checks, in headless Chromium, the variables and lines of the frames on the
step-through pages of a learner's own file and of the guide: the calls waiting on the stack
with their parameters and locals and the lines they wait at, marked in the
source; locals not set yet never shown with a value; and odd values that
render without breaking the page.

Usage: tests/step_page/frame_page_test.py   (run by CTest in the trace preset)"""

import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

PROJECT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(PROJECT / "browser"))

sys.path.insert(0, str(PROJECT / "tests" / "support"))

from frame_stacks import CORPUS, built_alone, gdb_stacks, ranked  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from headless_chromium import console_messages, headless_chromium, open_page, page_url  # noqa: E402
from step_page_checks import HEADER_SHOWN  # noqa: E402

FIBONACCI = """\
#include <cstdio>

int fibonacci(int n)
{
    if (n < 2) {
        return 1;
    }
    int previous = fibonacci(n - 1);
    int before_previous = fibonacci(n - 2);
    return previous + before_previous;
}

int main()
{
    std::printf("%d\\n", fibonacci(4));
}
"""

# The lines of FIBONACCI where its calls wait.
FIRST_CALL_LINE = 8
SECOND_CALL_LINE = 9

# Each frame of #stack outermost first, and #returned, as the page shows them.
SNAPSHOT = """
const texts = (element) => Array.from(element.querySelectorAll('.variable')).map((v) => v.textContent);
const frames = Array.from(document.querySelectorAll('#stack .frame'));
const lines = (name) => Array.from(document.querySelectorAll('#source .source-line.' + name)).map(
    (row) => [row.querySelector('.line-number').textContent, row.textContent]);
const returned = document.getElementById('returned');
return {
    frames: frames.map((frame) => ({number: frame.querySelector('.number').textContent,
        line: frame.getAttribute('data-line'), variables: texts(frame),
        changed: Array.from(frame.querySelectorAll('.variable.changed')).map((v) => v.textContent)})),
    returned: returned.hidden ? null : texts(returned),
    current: lines('current-line'),
    caption: document.getElementById('caption').textContent,
    waiting: lines('waiting-line'),
    scrollWidth: document.documentElement.scrollWidth,
    scrollHeight: document.documentElement.scrollHeight,
};
"""


# Each box of the call tree, in call order: what it says of its call, and
# its tooltip, the call whole.
BOXES = """
return Array.from(document.querySelectorAll('#tree .call'),
    (box) => [box.querySelector('.label').textContent, box.title]);
"""

# The kinds of the page's steps after the first, in order, as its data
# holds them.
EVENT_KINDS = "return JSON.parse(document.getElementById('run-data').textContent).steps.slice(1).map((s) => s[0]);"

# The next step, as the Right arrow key moves to it, then SNAPSHOT.
NEXT_STEP = "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight'}));\n" + SNAPSHOT


# The next step, as NEXT_STEP shows it, with the globals, the step counter
# and the line of the returning call.
NEXT_STEP_AND_GLOBALS = """
document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight'}));
const shown = (() => {%s})();
shown.globals = Array.from(document.querySelectorAll('#globals .variable')).map((v) => v.textContent);
shown.position = document.getElementById('position').textContent;
shown.returnedLine = document.getElementById('returned').getAttribute('data-line');
shown.refers = Array.from(document.querySelectorAll('#stack .frame'), (frame) => [
    frame.textContent.split('(')[0].replace(/^#[0-9]+ /, ''),
    Array.from(frame.querySelectorAll('.refers'), (r) => r.textContent)]);
shown.objects = Array.from(document.querySelectorAll('#memory .object'), (box) => [
    box.querySelector('.object-head').textContent,
    Array.from(box.querySelectorAll('.field'), (field) => {
        const value = field.querySelector('.value');
        return [field.querySelector('.name').textContent, value.title || value.textContent];
    })]).sort();
return shown;
""" % SNAPSHOT


def shown_variable(variable):
    """A variable of the steps as data as the page writes it."""
    if variable["value"] is None:
        return variable["name"] + ": not set yet"
    return variable["name"] + " = " + variable["value"]


def position():
    """The step the page shows, from its counter "N / M"."""
    return int(driver.find_element("id", "position").text.split(" / ")[0])


def as_fields(variables):
    """The page's variables as tests/support/frame_states_check.py writes them:
    "n = 4" as n=4, "previous: not set yet" as previous=."""
    return [text.split(": not set yet")[0] + "=" if text.endswith(": not set yet")
            else "=".join(text.split(" = ", 1)) for text in variables]


def functions_of(source):
    """The names of the functions of SOURCE besides main that its run
    calls, as the recorder names them (a template's with its arguments, a
    member function's with its class), from its steps as data."""
    data = work / (source.stem + "-functions.json")
    run_tool("tools/step_calls.sh", str(data), "--source", str(source))
    steps = json.loads(data.read_text())["steps"]
    return list(dict.fromkeys(frame["function"] for step in steps for frame in step["frames"]
                              if frame["call"] != 0))


def run_tool(*command):
    result = subprocess.run(command, cwd=PROJECT, capture_output=True, text=True)
    if result.returncode != 0 or result.stderr:
        raise RuntimeError(f"{command}: status {result.returncode}: {result.stderr}")
    return result.stdout


def setUpModule():
    global work, browser_context, driver
    work = pathlib.Path(tempfile.mkdtemp(prefix="frame-page-test-"))
    browser_context = headless_chromium()
    driver = browser_context.__enter__()


def tearDownModule():
    browser_context.__exit__(None, None, None)
    shutil.rmtree(work, ignore_errors=True)


class FramePage(unittest.TestCase):

    def show(self, page, step):
        console_messages(driver)
        open_page(driver, page_url(page, step))
        shown = driver.execute_script(SNAPSHOT)
        self.assertEqual([m for m in console_messages(driver) if m[0] == "SEVERE"], [])
        return shown

    def test_fibonacci_frames_wait_on_their_lines(self):
        source = work / "fibonacci.cpp"
        source.write_text(FIBONACCI)
        page = work / "fibonacci.html"
        run_tool("tools/step_calls.sh", str(page), "--source", str(source))
        # Calls 1 f(4), 2 f(3), 3 f(2), 4 f(1), 5 f(0), 6 f(1), 7 f(2), 8 f(1):
        # steps call 1..4, return 4, call 5, return 5, return 3, call 6,
        # return 6, return 2, call 7, call 8.
        shown = self.show(page, 13)
        # main is the bottom frame, waiting on the line of its call.
        main, *frames = shown["frames"]
        self.assertEqual((main["number"], main["variables"], main["line"]), ("", [], "15"))
        self.assertEqual([f["number"] for f in frames], ["#1", "#7", "#8"])
        self.assertEqual(frames[0]["variables"], ["n = 4", "previous = 3", "before_previous: not set yet"])
        self.assertEqual(frames[0]["line"], str(SECOND_CALL_LINE))
        self.assertEqual(frames[1]["variables"],
                         ["n = 2", "previous: not set yet", "before_previous: not set yet"])
        self.assertEqual(frames[1]["line"], str(FIRST_CALL_LINE))
        self.assertEqual(frames[2]["variables"],
                         ["n = 1", "previous: not set yet", "before_previous: not set yet"])
        # main's source is shown too, with the line main waits on.
        self.assertEqual(sorted(line for line, _ in shown["waiting"]),
                         sorted([str(FIRST_CALL_LINE), str(SECOND_CALL_LINE), "15"]))
        waiting = dict(shown["waiting"])
        self.assertIn("#1", waiting[str(SECOND_CALL_LINE)])
        self.assertIn("#7", waiting[str(FIRST_CALL_LINE)])
        self.assertIn("main waiting", waiting["15"])
        self.assertEqual(len(shown["current"]), 1)
        # No local is ever shown with a value before its line has run, at
        # any step; the final values of a return are beside the stack.
        for step in range(0, 19):
            shown = self.show(page, step)
            for frame in shown["frames"]:
                for text in frame["variables"]:
                    if text.startswith(("previous =", "before_previous =")):
                        line = int(frame["line"])
                        declared = 8 if text.startswith("previous") else 9
                        self.assertGreater(line, declared, f"step {step}: {frame}")
        # previous = 3 in #1 is marked as changed at the step that shows it
        # first (call 7 starts) and the next, not while #1 goes on waiting.
        self.assertEqual([self.show(page, step)["frames"][1]["changed"] for step in (11, 12, 13, 14, 15)],
                         [[], ["previous = 3"], ["previous = 3"], [], []])
        shown = self.show(page, 5)
        self.assertEqual(shown["returned"], ["n = 1", "previous: not set yet", "before_previous: not set yet"])
        self.assertEqual(shown["current"][0][0], "6")
        shown = self.show(page, 8)
        self.assertEqual(shown["returned"], ["n = 2", "previous = 1", "before_previous = 1"])
        self.assertEqual(shown["current"][0][0], "10")

    def test_every_step_shows_the_frames_gdb_sees(self):
        """At every call and return step, each waiting call's line and
        variables (main's among them), and the returning call's values as
        it leaves and the line it leaves from, as gdb sees them stopped at
        the same moment without the recorder (tests/support/frame_states_check.py):
        of a Fibonacci, of the project's own routine, and of each program
        of tests/recording/, in C++ and in C; and at every line step of
        five of them, stepped line by line, one of them in C."""
        fibonacci = work / "fibonacci_alone.cpp"
        fibonacci.write_text(FIBONACCI)
        sources = [PROJECT / "tests" / "recording" / "frame_states_program.cpp", fibonacci]
        sources += [PROJECT / "tests" / "recording" / name for name in CORPUS]
        runs = {source.stem: (["--source", str(source)], lambda source=source: gdb_stacks(
            functions_of(source), built_alone(source, work), folder=work)) for source in sources}
        # Stepped line by line too, where gdb stops at each line.
        for name in ["merge_sort.cpp", "tree.cpp", "global_counter.cpp", "count_nodes_crash.cpp",
                     "linked_list.c"]:
            source = PROJECT / "tests" / "recording" / name
            runs[source.stem + " lines"] = (["--lines", "--source", str(source)], lambda source=source: gdb_stacks(
                functions_of(source), built_alone(source, work), folder=work, lines=True))
        runs["routine fibonacci 4"] = (["fibonacci", "4"], lambda: gdb_stacks(
            ["fibonacci"], PROJECT / "build" / "trace" / "explore" / "recursion_explore", "fibonacci", "4",
            folder=work))
        for name, (arguments, stacks) in runs.items():
            with self.subTest(run=name):
                page = work / (name.replace(" ", "-") + ".html")
                run_tool("tools/step_calls.sh", str(page), *arguments)
                self.show(page, 0)
                kinds = driver.execute_script(EVENT_KINDS)
                kinds = [kind for kind in kinds if kind in ("call", "line", "return", "write", "crash")]
                shown, wanted = [], []
                for step, (kind, stop) in enumerate(zip(kinds, self.stops_of(kinds, stacks())), start=1):
                    page_step = driver.execute_script(NEXT_STEP)
                    if stop is None:
                        continue
                    self.assertEqual(stop["kind"], kind, f"step {step}")
                    frames = [[f["line"], as_fields(f["variables"])] for f in page_step["frames"]]
                    # main is the bottom frame of a learner's program; the
                    # project's routines show their calls alone.
                    want = [[str(line), fields] for line, fields, whose in stop["stack"]
                            if whose != "main" or not name.startswith("routine")]
                    if kind == "return":
                        frames.append([page_step["current"][0][0], as_fields(page_step["returned"])])
                    elif kind == "call":
                        # A call starts on its first line, the prologue gdb steps over.
                        frames[-1][0] = want[-1][0]
                    shown.append((step, frames))
                    wanted.append((step, want))
                self.assertEqual(self.ranked_frames(shown), self.ranked_frames(wanted))
                self.assertEqual([m for m in console_messages(driver) if m[0] == "SEVERE"], [])

    def stops_of(self, kinds, stacks):
        """gdb's stops STACKS laid along the page's step KINDS: None for a
        write, which gdb does not stop at."""
        stops = iter(stacks)
        laid = [None if kind == "write" else next(stops) for kind in kinds]
        self.assertIsNone(next(stops, None), "gdb stopped more often than the page steps")
        return laid

    @staticmethod
    def ranked_frames(steps):
        """STEPS, (step, frames) each, as one text a step with their
        addresses ranked (frame_stacks.ranked)."""
        return ranked(["%d: %s" % (step, json.dumps(frames)) for step, frames in steps])

    def test_the_page_shows_what_its_steps_as_data_say(self):
        """At every step of five runs stepped line by line (one in C), the stack
        (main at its bottom), the returning call's values, the globals and
        the boxes of the memory panel with their fields as the steps as
        data (tools/step_calls.sh OUT.json) give them; and the
        buttons and Shift with the arrows move a call or a return at a time."""
        for name in ["global_counter.cpp", "tree.cpp", "pointer_walks.cpp", "tree_deleted.cpp", "array_sum.c"]:
            with self.subTest(name):
                source = PROJECT / "tests" / "recording" / name
                page, data = work / (name + ".html"), work / (name + ".json")
                run_tool("tools/step_calls.sh", str(page), "--lines", "--source", str(source))
                run_tool("tools/step_calls.sh", str(data), "--lines", "--source", str(source))
                steps = json.loads(data.read_text())["steps"]
                self.show(page, 0)
                for number, step in enumerate(steps, start=1):
                    shown = driver.execute_script(NEXT_STEP_AND_GLOBALS)
                    frames = [[f["line"], f["variables"]] for f in shown["frames"]]
                    if step["kind"] == "return":
                        frames.append([shown["returnedLine"], shown["returned"]])
                    want = [[str(f["line"]), [shown_variable(v) for v in f["variables"]]]
                            for f in step["frames"]]
                    objects = sorted([o["id"] + " " + o["type"], [[f["name"], f["value"]] for f in o["fields"]]]
                                     for o in step["objects"])
                    self.assertEqual((shown["position"], frames, shown["globals"], shown["objects"]),
                                     ("%d / %d" % (number, len(steps)), want,
                                      [shown_variable(v) for v in step["globals"]], objects), number)
                    if name == "tree.cpp":
                        # in_order's keys is main's, by reference; nothing
                        # else is a reference.
                        self.assertEqual([refers for function, refers in shown["refers"] if refers],
                                         [["is main's keys"]] * sum(f == "in_order" for f, _ in shown["refers"]),
                                         number)
                # A call or a return at a time, with the buttons and the keys.
                calls = [number for number, step in enumerate(steps, start=1)
                         if step["kind"] in ("call", "return", "crash")]
                self.show(page, 0)
                self.assertTrue(driver.find_element("id", "next-call").is_displayed())
                driver.find_element("id", "next-call").click()
                driver.find_element("id", "next-call").click()
                self.assertEqual(position(), calls[1])
                ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.ARROW_RIGHT).key_up(Keys.SHIFT).perform()
                self.assertEqual(position(), calls[2])
                ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.ARROW_LEFT).key_up(Keys.SHIFT).perform()
                driver.find_element("id", "previous-call").click()
                self.assertEqual(position(), calls[0])
                ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
                self.assertEqual(position(), calls[0] + 1)

    def test_a_c_file_shows_its_own_source(self):
        """The page of a C file shows its C source, line for line, an
        excerpt for each function called and main, headed by the file,
        and its structures by their C names."""
        source = PROJECT / "tests" / "recording" / "linked_list.c"
        page = work / "linked_list_source.html"
        run_tool("tools/step_calls.sh", str(page), "--source", str(source))
        self.show(page, 0)
        excerpts = driver.execute_script("""
            return Array.from(document.querySelectorAll('#source .excerpt'), (block) => [
                block.querySelector('h3').textContent,
                Array.from(block.querySelectorAll('.source-line'), (row) => [
                    row.querySelector('.line-number').textContent, row.textContent])]);""")
        text = source.read_text().split("\n")
        self.assertEqual({heading.split(", lines ")[0] for heading, _ in excerpts}, {"tests/recording/linked_list.c"})
        for heading, rows in excerpts:
            self.assertEqual([row for _, row in rows], [number + text[int(number) - 1] for number, _ in rows], heading)
        firsts = [text[int(rows[0][0]) - 1] for _, rows in excerpts]
        for definition in ["struct node *build(int first, int last)", "struct node *reverse(struct node *head)",
                           "void print(const struct node *head)", "void free_list(struct node *head)",
                           "int main(void)"]:
            self.assertTrue(any(definition in "\n".join(text[int(rows[0][0]) - 1:int(rows[-1][0])])
                                for _, rows in excerpts), (definition, firsts))
        # Step 8: call 1, build(1, 3), returns the list of three nodes it built.
        self.show(page, 8)
        heads = driver.execute_script(
            "return Array.from(document.querySelectorAll('#memory .object-head'), (head) => head.textContent);")
        self.assertEqual(sorted(heads), ["@1 struct node", "@2 struct node", "@3 struct node"])

    def test_a_crash_is_a_step_of_its_own(self):
        """A run that a null pointer ends: its last step marks the call
        that crashed and its line, never as a base case, and says which
        pointer was null."""
        source = PROJECT / "tests" / "recording" / "count_nodes_crash.cpp"
        crash_line = next(i + 1 for i, line in enumerate(source.read_text().split("\n"))
                          if "root->left == nullptr" in line)
        page = work / "crash.html"
        run_tool("tools/step_calls.sh", str(page), "--source", str(source))
        # Calls 1 count_nodes(&root), 2 count_nodes(&leaf), which returns,
        # and 3 count_nodes(nullptr), which crashes: steps call 1, call 2,
        # return 2, call 3, crash.
        shown = self.show(page, 5)
        self.assertEqual(shown["caption"],
                         "Call 3, count_nodes(root = nullptr), crashes: it follows root, a null pointer, and "
                         "the system stops the program with signal SIGSEGV (Segmentation fault). The run "
                         "ends here.")
        self.assertEqual([f["number"] for f in shown["frames"]], ["", "#1", "#3"])
        self.assertEqual(shown["frames"][2]["variables"], ["root = nullptr"])
        self.assertEqual(shown["frames"][2]["line"], str(crash_line))
        self.assertEqual([line for line, _ in shown["current"]], [str(crash_line)])
        marks = driver.execute_script("""
            const box = document.querySelectorAll('#tree .call')[2];
            return {crashLines: Array.from(document.querySelectorAll('#source .crash-line')).map(
                        (row) => row.querySelector('.line-number').textContent),
                    frame: document.querySelector('#stack .frame.top').className,
                    box: box.getAttribute('class'), label: box.textContent,
                    key: document.getElementById('crash-key').hidden,
                    fill: getComputedStyle(box).backgroundColor};""")
        self.assertEqual(marks["crashLines"], [str(crash_line)])
        self.assertIn("crashed", marks["frame"].split())
        self.assertIn("crashed", marks["box"].split())
        self.assertIn("crashed: SIGSEGV", marks["label"])
        self.assertNotIn("base case", marks["label"])
        self.assertNotEqual(marks["fill"], "rgb(152, 251, 152)")
        self.assertFalse(marks["key"])
        # As call 3 starts, it is no base case; the step before the crash
        # marks no crash.
        shown = self.show(page, 4)
        self.assertNotIn("base case", shown["caption"])
        self.assertEqual(driver.execute_script(
            "return document.querySelectorAll('.crashed, .crash-line').length;"), 0)

    def test_a_crash_in_main_marks_main_and_its_line(self):
        """A null pointer followed in main itself: main's frame is marked
        crashed with its locals, its line marked in main's source and in
        view, and the caption names the pointer."""
        source = PROJECT / "tests" / "recording" / "crashes.cpp"
        crash_line = next(i + 1 for i, line in enumerate(source.read_text().split("\n"))
                          if "return missing->key;" in line)
        page = work / "crash_in_main.html"
        run_tool("tools/step_calls.sh", str(page), "--source", str(source), "5")
        shown = self.show(page, 1)
        self.assertEqual(shown["caption"],
                         "The program crashes in main: it follows missing, a null pointer, and the system "
                         "stops the program with signal SIGSEGV (Segmentation fault). The run ends here.")
        self.assertEqual([(f["number"], f["line"]) for f in shown["frames"]], [("", str(crash_line))])
        self.assertIn("argc = 2", shown["frames"][0]["variables"])
        marks = driver.execute_script("""
            const row = document.querySelector('#source .crash-line');
            const view = document.getElementById('source').getBoundingClientRect();
            const box = row.getBoundingClientRect();
            return {line: row.querySelector('.line-number').textContent,
                    inView: box.top >= view.top && box.bottom <= view.bottom,
                    frame: document.querySelector('#stack .frame.top').className};""")
        self.assertEqual((marks["line"], marks["inView"]), (str(crash_line), True))
        self.assertIn("crashed", marks["frame"].split())

    def test_guide_pages_of_the_routines_show_their_frames(self):
        # The guide's own pages, which tools/check_guide.sh keeps up to date.
        source = (PROJECT / "src" / "recursive_routines.cpp").read_text().split("\n")

        def line_of(text):
            return str(next(i + 1 for i, line in enumerate(source) if text in line))

        first_call, second_call = line_of("= fibonacci(n - 1);"), line_of("= fibonacci(n - 2);")
        page = PROJECT / "docs" / "fibonacci-4.html"
        shown = self.show(page, 13)
        frames = shown["frames"]
        self.assertEqual([f["number"] for f in frames], ["#1", "#7", "#8"])
        self.assertEqual(frames[0]["variables"], ["n = 4", "previous = 3", "before_previous: not set yet"])
        self.assertEqual(frames[0]["line"], second_call)
        self.assertEqual(frames[1]["variables"],
                         ["n = 2", "previous: not set yet", "before_previous: not set yet"])
        self.assertEqual(frames[1]["line"], first_call)
        waiting = dict(shown["waiting"])
        self.assertEqual(sorted(waiting), sorted([first_call, second_call]))
        self.assertIn("#1", waiting[second_call])
        self.assertIn("#7", waiting[first_call])
        # Call 4 returns into previous, call 5 into before_previous, call 3
        # to call 2 (previous), call 1 to the program.
        for step, ending in [(5, "returns 1 to call 3, which stores it in previous."),
                             (7, "returns 1 to call 3, which stores it in before_previous."),
                             (8, "returns 2 to call 2, which stores it in previous."),
                             (18, "returns 5 to the program. The run is over.")]:
            self.assertTrue(self.show(page, step)["caption"].endswith(ending), step)
        # previous = 3 in #1 is marked as changed at the step that shows it
        # first (call 7 starts) and the next, not while #1 goes on waiting.
        self.assertEqual([self.show(page, step)["frames"][0]["changed"] for step in (11, 12, 13, 14, 15)],
                         [[], ["previous = 3"], ["previous = 3"], [], []])
        shown = self.show(page, 5)
        self.assertEqual(shown["returned"], ["n = 1", "previous: not set yet", "before_previous: not set yet"])
        self.assertEqual(shown["current"][0][0], line_of("return 1;"))

        # The array binary_search searches is shown by its numbers, never
        # by its address, which the listing leaves out; the tree's boxes
        # name the parameters as a learner's do, a box past 40 characters
        # with its array shortened and its names kept, the tooltip whole.
        shown = self.show(PROJECT / "docs" / "binary-search-6.html", 2)
        self.assertEqual([f["variables"] for f in shown["frames"]],
                         [["values = {1, 2, 3, 4, 5, 6, 7}", "low = 0", "high = 6", "key = 6", "mid = 3"],
                          ["values = {1, 2, 3, 4, 5, 6, 7}", "low = 4", "high = 6", "key = 6",
                           "mid: not set yet"]])
        self.assertEqual(driver.execute_script(BOXES), [
            ["#1 binary_search(values = {\u2026}, low = 0, high = 6, key = 6)",
             "#1 binary_search(values = {1, 2, 3, 4, 5, 6, 7}, low = 0, high = 6, key = 6)"],
            ["#2 binary_search(values = {\u2026}, low = 4, high = 6, key = 6)",
             "#2 binary_search(values = {1, 2, 3, 4, 5, 6, 7}, low = 4, high = 6, key = 6)"]])
        self.show(PROJECT / "docs" / "print-backward-abcdef.html", 2)
        self.assertEqual(driver.execute_script(BOXES)[1], ['#2 print_backward(text = "bcdef")'] * 2)
        self.show(page, 2)
        self.assertEqual(driver.execute_script(BOXES)[:2],
                         [["#1 fibonacci(n = 4)"] * 2, ["#2 fibonacci(n = 3)"] * 2])

    def test_the_controls_stay_in_view_beside_a_long_title(self):
        """A page stepped line by line has two more buttons; with the run's
        outermost call as a long title, every control and the step counter
        are still in the window, the title cut short."""
        source = work / "walk.cpp"
        source.write_text("void walk(const char* text)\n{\n}\nint main() { walk(\"x\"); }\n")
        events = work / "walk.events"
        events.write_text(f"function\twalk\t{source}\t1\t3\n"
                          f"call\twalk\ttext = \"{'a long text ' * 8}\"\n"
                          "line\t3\nframe\tcurrent\t3\ttext\t1\t\"a\"\nreturn\t\n")
        page = work / "walk.html"
        page.write_text(run_tool("python3", "events/page.py", str(events)))
        self.show(page, 1)
        self.assertEqual([id for id, seen in driver.execute_script(
            HEADER_SHOWN, ["previous-call", "next-call"]) if not seen], [])
        self.assertLessEqual(driver.execute_script("return document.documentElement.scrollWidth"), 1280)

    def test_odd_values_render(self):
        source = work / "odd.cpp"
        source.write_text("int f(int n)\n{\n    return n;\n}\nint main() { f(1); }\n")
        long_list = "{" + ", ".join(["7"] * 1000) + ", ...}"
        events = work / "odd.events"
        events.write_text(
            f"function\tf\t{source}\t1\t4\n"
            "call\tf\tn = 1\n"
            f"frame\tnew\t2\tquote\t1\t\"say \\\"hi\\\"\"\tend\t2\t\"</script><b>x</b>\"\tlong\t3\t{long_list}\n"
            "return\t1\n"
            "frame\treturned\t3\tquote\t1\t\"'\"\tend\t2\t\"</script>\"\tlong\t3\t{}\n")
        page = work / "odd.html"
        page.write_text(run_tool("python3", "events/page.py", str(events)))
        shown = self.show(page, 1)
        self.assertEqual(shown["frames"][0]["variables"],
                         ['quote = "say \\"hi\\""', 'end = "</script><b>x</b>"', "long = " + long_list])
        self.assertLessEqual(shown["scrollWidth"], 1280)
        shown = self.show(page, 2)
        self.assertEqual(shown["returned"], ["quote = \"'\"", 'end = "</script>"', "long = {}"])
        self.assertEqual(shown["current"][0][0], "3")


if __name__ == "__main__":
    unittest.main()
