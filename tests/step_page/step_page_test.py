"""Checks the pages of tools/step_calls.sh in headless Chromium: at every
step, the stack, the call tree with its base cases, the output, the caption
and the source marked against what the listing of the same run
(tools/trace_calls.sh) says; moving with the buttons, the keys, the
slider's ends and the address; no request and no script error. Pages made
from hand-written events check what the project's runs do not have:
unusual names and arguments, texts with entities, backslashes and quotes,
long texts cut short, writes of several bytes, a run that stops with calls
still waiting, and the source shown. The tree: no two boxes overlap and
every label is readable at every step; it fits its panel at 1280 x 800 and
1024 x 700, zooms, pans and folds; a run of thousands of calls and a stack
thousands deep make only what is in view; a run past the page's limit shows
its first calls with a note.

Usage: /usr/bin/python3 tests/step_page/step_page_test.py   (run by CTest in the
trace preset; needs uftrace, gdb, chromium, chromium-driver and
python3-selenium)
"""

import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

PROJECT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(PROJECT / "browser"))
from headless_chromium import (console_messages, headless_chromium, open_page,  # noqa: E402
                               page_url, requests_made)
sys.path.insert(0, str(PROJECT / "tests" / "support"))
from step_page_checks import HEADER_SHOWN, TREE_FACTS  # noqa: E402
import accessibility  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

RUNS = {
    # Five outermost calls, writes, and a picture wider than its panel.
    "demonstration": [],
    "fibonacci-4": ["fibonacci", "4"],
    "print-backward-abc": ["print_backward", "abc"],
    # Three probes: index 3, then 1, then 0, where the key is.
    "binary-search-1": ["binary_search", "1", "1", "2", "3", "4", "5", "6", "7"],
}

# What the page shows at a step, read in one go.
SNAPSHOT = TREE_FACTS + """
const element = (id) => document.getElementById(id);
const displayed = (node) => getComputedStyle(node).display !== 'none';
return {
    position: element('position').textContent,
    caption: element('caption').textContent,
    // Each frame's number and call, without its variables.
    stack: Array.from(element('stack').children, (frame) => Array.from(frame.childNodes)
        .filter((node) => !(node.classList && node.classList.contains('variables')))
        .map((node) => node.textContent).join('')),
    output: element('output').textContent,
    notes: element('notes').textContent,
    calls: Array.from(document.querySelectorAll('#tree .call'), (box) => ({
        title: box.title,
        label: box.querySelector('.label').textContent,
        result: box.querySelector('.result') ? box.querySelector('.result').textContent : '',
        mark: box.querySelector('.mark') ? box.querySelector('.mark').textContent : '',
        current: box.classList.contains('current'),
        base: box.classList.contains('base'),
        fill: getComputedStyle(box).backgroundColor,
    })),
    currents: document.querySelectorAll('#tree .current').length,
    currentInView: Array.from(document.querySelectorAll('#tree .current'), (box) => {
        const place = box.getBoundingClientRect();
        const view = element('tree').getBoundingClientRect();
        return place.width > 0 && place.left >= view.left && place.right <= view.right &&
            place.top >= view.top && place.bottom <= view.bottom;
    }),
    boxesShown: Array.from(document.querySelectorAll('#tree .box')).filter(displayed).length,
    // Boxes drawn of calls not started yet.
    pendingShown: Array.from(document.querySelectorAll('#tree .box:not(.call)')).filter(displayed).length,
    tree: stepPageTree(),
    hash: location.hash,
    // The source excerpts marked (a coloured left border), each as its
    // lines of code (without their numbers and marks), and whether its top
    // is in view, or else its current line, where the run tells it (an
    // excerpt taller than the panel shows the line that runs).
    marked: Array.from(document.querySelectorAll('#source .excerpt')).filter((block) =>
        getComputedStyle(block).borderLeftColor !== 'rgba(0, 0, 0, 0)').map((block) => {
        const place = block.getBoundingClientRect();
        const view = element('source').getBoundingClientRect();
        return {
            code: Array.from(block.querySelectorAll('pre .source-line'), (row) => Array.from(row.childNodes)
                .filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent).join(''))
                .join('\\n'),
            inView: (place.top >= view.top - 1 && place.top < view.bottom) || Array.from(
                block.querySelectorAll('.current-line'), (row) => row.getBoundingClientRect()).some(
                (row) => row.top >= view.top - 1 && row.bottom <= view.bottom + 1),
        };
    }),
};
"""

# The fill of a base case's box.
BASE_CASE_FILL = "rgb(152, 251, 152)"


def unescape_character(literal):
    """The character of a listing's putchar('...') argument."""
    escapes = {"\\\\": "\\", "\\'": "'", "\\n": "\n", "\\t": "\t", "\\r": "\r"}
    if literal in escapes:
        return escapes[literal]
    if literal.startswith("\\x"):
        return chr(int(literal[2:], 16))
    return literal


def function_of(call):
    """The function a listing's call such as fibonacci(4) calls."""
    return call.split("(", 1)[0]


def steps_of_listing(listing, named=None):
    """What each step must show, read from a listing alone (the calls
    written as NAMED has them, call n at index n - 1, where given): its kind
    ("start", "call", "return" or "write"), the waiting calls (number,
    call), the output so far, the calls started (number, call, result or
    None, returned, base case), the call the step is about and the writes
    so far. A base case is a call of a recursive function (one whose calls
    start while another of its calls waits) that starts no call itself."""
    call_opens = re.compile(r"^ *(\w+\(.*\)) \{$")
    call_alone = re.compile(r"^ *(\w+\(.*\))(?: = (.*))?;$")
    call_ends = re.compile(r"^ *\}(?: = (.*);)? /\* \w+ \*/$")
    write = re.compile(r"^ *putchar\('(.*)'\);$")
    calls = []
    stack = []
    output = ""
    writes = 0
    steps = []
    recursive = set()
    callers = set()

    def step(kind, current):
        steps.append({
            "kind": kind,
            "stack": [(n, calls[n - 1]["call"]) for n in stack],
            "output": output,
            "calls": [dict(c) for c in calls],
            "current": current,
            "writes": writes,
        })

    def start(call):
        if named is not None:
            call = named[len(calls)]
        if stack:
            callers.add(stack[-1])
        if function_of(call) in {function_of(calls[n - 1]["call"]) for n in stack}:
            recursive.add(function_of(call))
        calls.append({"call": call, "result": None, "returned": False})
        stack.append(len(calls))
        step("call", len(calls))

    def finish(result):
        n = stack.pop()
        calls[n - 1].update(result=result, returned=True)
        step("return", n)

    step("start", None)
    for line in listing.splitlines():
        if match := write.match(line):
            output += unescape_character(match[1])
            writes += 1
            step("write", stack[-1] if stack else None)
        elif match := call_opens.match(line):
            start(match[1])
        elif match := call_alone.match(line):
            start(match[1])
            finish(match[2])
        elif match := call_ends.match(line):
            finish(match[1])
        else:
            raise ValueError("a line of the listing no rule reads: " + line)
    for shown in steps:
        for n, call in enumerate(shown["calls"], start=1):
            call["base"] = function_of(call["call"]) in recursive and n not in callers
    return steps


def top_level_parts(text):
    """The parts of TEXT separated by commas outside brackets, braces,
    parentheses and quotes, each without the spaces around it; none for
    an empty text."""
    parts, depth, quote, start, i = [], 0, "", 0, 0
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = ""
        elif c in "\"'":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
        i += 1
    last = text[start:].strip()
    return parts + [last] if parts or last else []


def named_calls(testcase, listing, data):
    """The calls of the page of a run of the project's routines, in call
    order, as "name(arguments)", from its steps as data DATA
    (tools/step_calls.sh OUT.json), checked against the LISTING of the same
    run: the page names each parameter (n = 4), and the values the listing
    shows, which leaves out the array binary_search searches, are the
    page's last ones."""
    listed = [call["call"] for call in steps_of_listing(listing)[-1]["calls"]]
    paged = {}
    for step in data["steps"]:
        for frame in step["frames"]:
            paged.setdefault(frame["call"], f"{frame['function']}({frame['arguments']})")
    testcase.assertEqual(len(paged), len(listed))
    for n, call in enumerate(listed, start=1):
        name, arguments = call.split("(", 1)
        page_name, page_arguments = paged[n].split("(", 1)
        testcase.assertEqual(page_name, name, n)
        parts = [part.split(" = ", 1) for part in top_level_parts(page_arguments[:-1])]
        testcase.assertTrue(parts and all(len(part) == 2 for part in parts), paged[n])
        values = top_level_parts(arguments[:-1])
        testcase.assertEqual([value for _, value in parts][len(parts) - len(values):], values, paged[n])
    return [paged[n] for n in range(1, len(listed) + 1)]


def run_tool(*command):
    result = subprocess.run(command, cwd=PROJECT, capture_output=True, text=True)
    if result.returncode != 0 or result.stderr:
        raise RuntimeError(f"{command}: status {result.returncode}: {result.stderr}")
    return result.stdout


def setUpModule():
    global work, browser_context, driver, pages, expected
    work = pathlib.Path(tempfile.mkdtemp(prefix="step-page-test-"))
    pages = {}
    expected = {}
    for name, arguments in RUNS.items():
        pages[name] = work / (name + ".html")
        run_tool("tools/step_calls.sh", str(pages[name]), *arguments)
        data = work / (name + ".json")
        run_tool("tools/step_calls.sh", str(data), *arguments)
        listing = run_tool("tools/trace_calls.sh", *arguments)
        named = named_calls(unittest.TestCase(), listing, json.loads(data.read_text()))
        expected[name] = steps_of_listing(listing, named)
    browser_context = headless_chromium()
    driver = browser_context.__enter__()


def tearDownModule():
    browser_context.__exit__(None, None, None)
    shutil.rmtree(work, ignore_errors=True)


class PageTestCase(unittest.TestCase):

    def snapshot(self):
        return driver.execute_script(SNAPSHOT)

    def wait_for(self, condition, what):
        WebDriverWait(driver, 20).until(lambda d: condition(), message=what)

    def assert_step(self, steps, index, where):
        """The page shows step index of steps, as the listing says."""
        shown = self.snapshot()
        want = steps[index]
        last = len(steps) - 1
        where = f"{where}, step {index}"
        self.assertEqual(shown["position"], f"{index} / {last}", where)
        self.assertEqual(shown["stack"], [f"#{n} {call}" for n, call in want["stack"]], where)
        self.assertEqual(shown["output"], want["output"], where)
        self.assertTrue(shown["caption"].strip(), where)
        self.assertEqual(len(shown["calls"]), len(want["calls"]), where)
        for n, (box, call) in enumerate(zip(shown["calls"], want["calls"]), start=1):
            self.assertEqual(box["title"], f"#{n} {call['call']}", where)
            self.assert_label(box["label"], n, call["call"], where)
            # A result shows once its call has returned, "= ?" before.
            result = steps[-1]["calls"][n - 1]["result"]
            if result is None:
                self.assertEqual(box["result"], "", f"{where}, call {n}")
            else:
                self.assertEqual(box["result"], f"= {result}" if call["returned"] else "= ?", f"{where}, call {n}")
            self.assertEqual(box["current"], n == want["current"], f"{where}, call {n}")
            # A base case says so, and is green.
            self.assertEqual(box["base"], call["base"], f"{where}, call {n}")
            self.assertEqual(box["fill"] == BASE_CASE_FILL, call["base"], f"{where}, call {n}")
        self.assertEqual(shown["currents"], 0 if want["current"] is None else 1, where)
        self.assertEqual(shown["currentInView"], [] if want["current"] is None else [True], where)
        # The boxes drawn are those of calls started, those in view: all
        # of them where the tree fits its panel.
        self.assertEqual(shown["pendingShown"], 0, where)
        self.assertLessEqual(shown["boxesShown"], len(want["calls"]), where)
        if shown["tree"]["fits"]:
            self.assertEqual(shown["boxesShown"], len(want["calls"]), where)
        self.assertEqual(shown["tree"]["overlaps"], [], where)
        if want["calls"]:
            self.assertGreaterEqual(shown["tree"]["smallestText"], 10, where)
        self.assert_caption(steps, index, shown["caption"], where)
        current = want["current"]
        self.assert_source_marked(None if current is None else function_of(want["calls"][current - 1]["call"]),
                                  shown["marked"], where)
        return shown

    def assert_label(self, label, n, call, where):
        """A box's LABEL shows call N, CALL, whole or with its arguments
        shortened to 40 characters at most."""
        name, arguments = call.split("(", 1)
        arguments = arguments[:-1]
        self.assertTrue(label.startswith(f"#{n} {name}(") and label.endswith(")"), (where, label))
        shown = label[len(f"#{n} {name}("):-1]
        if shown != arguments:
            self.assertLessEqual(len(shown), 40, (where, label))

    def assert_caption(self, steps, index, caption, where):
        """The caption of step index of steps tells what the step does: the
        call that starts, returns or writes, with the result it returns,
        and whether a call that starts is a base case that returns at once
        or first writes."""
        want = steps[index]
        n = want["current"]
        call = want["calls"][n - 1] if n is not None else None
        if want["kind"] == "start":
            self.assertTrue(caption.startswith("Before the first call"), where)
        elif want["kind"] == "call":
            self.assertTrue(caption.startswith(f"Call {n}, {call['call']}, starts"), (where, caption))
            if call["base"]:
                final = steps[-1]["calls"][n - 1]["result"]
                then = steps[index + 1] if index + 1 < len(steps) else None
                at_once = then is not None and then["kind"] == "return" and then["current"] == n
                self.assertIn(f" {call['call']} is a base case: it " +
                              (f"returns{' ' + final if final else ''} at once." if at_once
                               else "makes no further call."), caption, where)
            else:
                self.assertNotIn("base case", caption, where)
        elif want["kind"] == "return":
            result = f" {call['result']}" if call["result"] else ""
            self.assertTrue(caption.startswith(f"Call {n}, {call['call']}, returns{result} to "),
                            (where, caption))
        else:
            by = f"Call {n}, {call['call']}," if n is not None else "The program"
            self.assertTrue(caption.startswith(f'{by} writes "'), (where, caption))
        self.assertEqual(caption.endswith(" The run is over."), index == len(steps) - 1, (where, caption))

    def assert_source_marked(self, function, marked, where):
        """The source of FUNCTION (None for none) is marked, by its
        definition, and in view, and no other."""
        if function is None:
            self.assertEqual(marked, [], where)
            return
        name = function.rsplit("::", 1)[-1]
        self.assertEqual(len(marked), 1, where)
        definition = next(line for line in marked[0]["code"].splitlines()
                          if not line.lstrip().startswith("//"))
        self.assertRegex(definition, rf"(^|\W){re.escape(name)}\s*\(", where)
        self.assertTrue(marked[0]["inView"], where)

    def assert_fragment(self, index):
        self.wait_for(lambda: driver.execute_script("return location.hash") == f"#step={index}",
                      f"the address to end in #step={index}")


class StepByStep(PageTestCase):

    def test_every_step_forwards_and_back(self):
        for name, steps in expected.items():
            with self.subTest(run=name):
                open_page(driver, page_url(pages[name]))
                self.assert_step(steps, 0, name)
                for index in range(1, len(steps)):
                    driver.find_element("id", "next").click()
                    self.assert_step(steps, index, name + " forwards")
                self.assertFalse(driver.find_element("id", "next").is_enabled())
                self.assert_fragment(len(steps) - 1)
                for index in range(len(steps) - 2, -1, -1):
                    driver.find_element("id", "previous").click()
                    self.assert_step(steps, index, name + " back")
                self.assertFalse(driver.find_element("id", "previous").is_enabled())
                self.assert_fragment(0)

    def test_keys_move_one_step_and_to_the_ends(self):
        steps = expected["fibonacci-4"]
        last = len(steps) - 1
        open_page(driver, page_url(pages["fibonacci-4"]))
        keys = ActionChains(driver)
        for key, index in ((Keys.ARROW_RIGHT, 1), (Keys.ARROW_RIGHT, 2), (Keys.ARROW_LEFT, 1),
                           (Keys.END, last), (Keys.ARROW_LEFT, last - 1), (Keys.HOME, 0)):
            keys.send_keys(key).perform()
            self.assert_step(steps, index, f"after {key!r}")
            self.assert_fragment(index)

    def test_the_slider_moves_to_any_step(self):
        steps = expected["demonstration"]
        open_page(driver, page_url(pages["demonstration"]))
        slider = driver.find_element("id", "slider")
        slider.click()
        index = int(driver.find_element("id", "position").text.split(" / ")[0])
        self.assertTrue(0 < index < len(steps) - 1, index)
        self.assert_step(steps, index, "after a click on the slider")
        ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
        self.assert_step(steps, index + 1, "after the Right arrow key on the slider")
        self.assert_fragment(index + 1)

    def test_play_runs_to_the_end(self):
        steps = expected["print-backward-abc"]
        open_page(driver, page_url(pages["print-backward-abc"], 3))
        driver.execute_script("document.getElementById('speed').value = '20'")
        driver.find_element("id", "play").click()
        last = len(steps) - 1
        self.wait_for(lambda: driver.find_element("id", "position").text == f"{last} / {last}",
                      "Play to reach the last step")
        self.wait_for(lambda: driver.find_element("id", "play").text == "Play", "Play to stop at the end")
        self.assert_step(steps, len(steps) - 1, "after Play")

    def test_the_address_opens_and_follows_a_step(self):
        for name, steps in expected.items():
            with self.subTest(run=name):
                middle = len(steps) // 2
                driver.get("about:blank")
                open_page(driver, page_url(pages[name], middle))
                self.assert_step(steps, middle, name + " opened at #step")
                driver.execute_script("location.hash = '#step=1'")
                self.wait_for(lambda: driver.find_element("id", "position").text.startswith("1 /"),
                              "the page to follow the address")
                self.assert_step(steps, 1, name + " after the address changed")
        driver.get("about:blank")
        steps = expected["fibonacci-4"]
        open_page(driver, page_url(pages["fibonacci-4"]) + "#step=999")
        self.assert_step(steps, len(steps) - 1, "opened past the end")
        self.assert_fragment(len(steps) - 1)
        # A move to a new address that the page's own rewrite of the step
        # it shows replaces before the move is told still moves.
        driver.execute_script("location.hash = '#step=2'; history.replaceState(null, '', '#step=5')")
        self.wait_for(lambda: driver.find_element("id", "position").text.startswith("2 /"),
                      "the page to follow the address it was moved to")


# A run the project's routines cannot make: other names and arguments, a
# call of a function that does not recurse, writes of several bytes with
# escapes, text that must stay text, and a stop with calls still waiting.
EVENTS = "\n".join("\t".join(fields) for fields in [
    ("recursive", "hanoi"),
    ("call", "hanoi", "n = 2, from = 'A', to = 'C'"),
    ("call", "hanoi", "n = 1, from = 'A', to = 'B'"),
    ("write", 'printf("move %d\\n", n)', "move 1\\n"),
    ("return", ""),
    ("call", "sum", "v = {3, 1, 2}"),
    ("return", "6"),
    ("write", "std::cout << s", "\\xC3\\xA9\\t\\\\ <b>\"q\"</b>"),
    ("call", "tree::depth", 's = "</script><script>document.title = 1</script>"'),
    ("return", "0"),
    ("call", "hanoi", "n = 1, from = 'A', to = 'C'"),
    ("note", "The program was stopped: it ran out of stack."),
]) + "\n"
WRITTEN = 'move 1\n\u00e9\t\\ <b>"q"</b>'

LEARNER_SOURCE = """#include <cstdio>

// Moves n discs from one peg to another.
void hanoi(int n, char from, char to)
{
    if (n == 0) {
        return;
    }
    hanoi(n - 1, from, 'B');
}

int sum(std::vector<int> v) { return v.empty() ? 0 : v.back(); }

int tree::depth(const char* s)
{
    return 0;
}

int main()
{
    hanoi(2, 'A', 'C');
}
"""


# Where LEARNER_SOURCE defines its functions, as a recorder tells it.
LEARNER_FUNCTIONS = [("hanoi", 4, 10), ("sum", 12, 12), ("tree::depth", 14, 17)]


def page_of_events(events):
    """The page that events/page.py makes of the events file `events`."""
    return run_tool("python3", "events/page.py", str(events))


class AnyEvents(PageTestCase):

    def page_of(self, name, source, run=None, functions=LEARNER_FUNCTIONS):
        source_file = work / (name + ".cpp")
        source_file.write_text(source)
        events = work / (name + ".events")
        events.write_text("".join(f"function\t{function}\t{source_file}\t{first}\t{last}\n"
                                  for function, first, last in functions) + (run or EVENTS))
        page = work / (name + ".html")
        page.write_text(page_of_events(events))
        console_messages(driver)
        open_page(driver, page_url(page, 99))
        return self.snapshot()

    def test_a_run_stopped_with_calls_waiting(self):
        shown = self.page_of("learner", LEARNER_SOURCE)
        self.assertEqual(shown["position"], "10 / 10")
        self.assertEqual(shown["stack"], ["#1 hanoi(n = 2, from = 'A', to = 'C')",
                                          "#5 hanoi(n = 1, from = 'A', to = 'C')"])
        self.assertEqual(shown["output"], WRITTEN)
        self.assertEqual(shown["notes"], "The program was stopped: it ran out of stack.")
        self.assertIn("2 calls still waiting", shown["caption"])
        self.assertEqual([box["current"] for box in shown["calls"]], [False] * 4 + [True])
        self.assertEqual('#4 tree::depth(s = "</script><script>document.title = 1</script>")',
                         shown["calls"][3]["title"])
        self.assertEqual("= 6", shown["calls"][2]["result"])
        self.assertNotEqual(driver.title, "1")
        self.assertEqual([m for m in console_messages(driver) if m[0] == "SEVERE"], [])
        driver.find_element("id", "previous").click()
        self.assertEqual(driver.find_element("id", "caption").text,
                         "Call 4, tree::depth(s = \"</script><script>document.title = 1</script>\"), "
                         "returns 0 to call 1.")
        for _ in range(3):
            driver.find_element("id", "previous").click()
        self.assertEqual(driver.execute_script("return document.getElementById('output').textContent"),
                         "move 1\n")

    def test_the_source_of_the_current_function_is_marked(self):
        self.page_of("learner", LEARNER_SOURCE)
        driver.get("about:blank")
        open_page(driver, page_url(work / "learner.html", 0))
        marked = [None, "hanoi", "hanoi", "hanoi", "hanoi", "sum", "sum", "hanoi", "tree::depth",
                  "tree::depth", "hanoi"]
        for step, function in enumerate(marked):
            if step > 0:
                driver.find_element("id", "next").click()
            self.assert_source_marked(function, self.snapshot()["marked"], f"step {step}")

    def test_a_long_text_is_cut_short(self):
        # The caption cuts it at 60 characters; the stack and the box's
        # tooltip show it whole.
        text = "s = \"" + "".join(chr(ord("a") + i % 26) for i in range(90)) + "\""
        self.page_of("long", "void f(const char* s) {}\n", f"call\tf\t{text}\nreturn\t\n", [("f", 1, 1)])
        driver.get("about:blank")
        open_page(driver, page_url(work / "long.html", 1))
        shown = self.snapshot()
        short = text[:49] + "\u2026" + text[-10:]
        self.assertGreater(len(text), 60)
        self.assertEqual(shown["caption"], f"Call 1, f({short}), starts.")
        # The box shows 40 characters of the arguments, their names kept.
        self.assertEqual(shown["calls"][0]["label"], '#1 f(s = "abcdefghijklmnopqrstuvwxy\u2026efghijkl")')
        self.assertEqual(shown["stack"], [f"#1 f({text})"])
        self.assertEqual(shown["calls"][0]["title"], f"#1 f({text})")

    def test_a_run_past_the_limit_shows_its_first_calls_and_says_so(self):
        run = "".join(f"call\tf\tn = {n}\n" for n in range(30)) + "return\t0\n" * 30
        events = work / "past-the-limit.events"
        events.write_text("function\tf\t%s\t1\t1\n" % (work / "f.cpp") + run)
        (work / "f.cpp").write_text("void f(int n) {}\n")
        page = work / "past-the-limit.html"
        page.write_text(run_tool("python3", "events/page.py", "--max-calls", "10", str(events)))
        open_page(driver, page_url(page, 999))
        shown = self.snapshot()
        self.assertEqual(shown["position"], "10 / 10")
        self.assertEqual(len(shown["calls"]), 10)
        self.assertEqual(shown["notes"], "The run made 30 calls; this page shows the first 10 "
                                         "(--max-calls sets how many).")
        self.assertIn("10 calls still waiting", shown["caption"])
        # The note is there from the first step on.
        driver.get("about:blank")
        open_page(driver, page_url(page, 0))
        self.assertEqual(self.snapshot()["notes"], shown["notes"])

    def test_the_routines_of_the_run_from_its_source(self):
        self.page_of("learner", LEARNER_SOURCE)
        code = driver.find_element("id", "source").text
        for wanted in ("learner.cpp, lines 3 to 10", "// Moves n discs from one peg to another.",
                       "void hanoi(int n, char from, char to)", "int sum(std::vector<int> v) {",
                       "int tree::depth(const char* s)"):
            self.assertIn(wanted, code)
        self.assertNotIn("int main()", code)
        self.assertNotIn("#include", code)

    def test_the_whole_file_when_a_function_is_not_found(self):
        self.page_of("no-sum", LEARNER_SOURCE.replace("int sum(", "int total("),
                     functions=[("hanoi", 4, 10), ("tree::depth", 14, 17)])
        code = driver.find_element("id", "source").text
        for wanted in ("no-sum.cpp", "#include <cstdio>", "int main()",
                       "void hanoi(int n, char from, char to)"):
            self.assertIn(wanted, code)

    def test_the_project_sources_by_their_path_in_the_project(self):
        page = pages["fibonacci-4"]
        open_page(driver, page_url(page))
        code = driver.find_element("id", "source").text
        self.assertIn("src/recursive_routines.cpp, lines", code)
        self.assertIn("std::int32_t fibonacci(std::int32_t n)", code)
        self.assertNotIn("binary_search", code)
        self.assertNotIn(str(PROJECT), page.read_text())


# Texts that HTML, JSON and DOT each read in their own way: entities,
# backslashes and quotes, to be shown as they are.
TRICKY_ARGUMENTS = 's = "&amp;", t = &lt;, c = &#65;, p = a\\\\b, q = "q"'
TRICKY_RESULT = '"&amp;" &lt; &#65; a\\\\b "q"'
TRICKY_EVENTS = f"call\tf\t{TRICKY_ARGUMENTS}\nreturn\t{TRICKY_RESULT}\n"


class TrickyText(PageTestCase):

    def open_step(self, step):
        events = work / "tricky.events"
        events.write_text(TRICKY_EVENTS)
        page = work / "tricky.html"
        if not page.exists():
            page.write_text(page_of_events(events))
        driver.get("about:blank")
        open_page(driver, page_url(page, step))
        return self.snapshot()

    def test_the_stack_caption_and_title_show_it_as_it_is(self):
        call = f"f({TRICKY_ARGUMENTS})"
        shown = self.open_step(1)
        self.assertEqual(shown["stack"], [f"#1 {call}"])
        self.assertEqual(shown["caption"], f"Call 1, {call}, starts.")
        self.assertEqual(driver.title, f"{call}: every call, step by step")
        self.assertEqual(shown["calls"][0]["title"], f"#1 {call}")
        shown = self.open_step(2)
        self.assertEqual(shown["caption"], f"Call 1, {call}, returns {TRICKY_RESULT} to the program."
                                           " The run is over.")

    def test_the_tree_box_shows_it_as_it_is(self):
        shown = self.open_step(2)
        self.assertEqual((shown["calls"][0]["label"], shown["calls"][0]["result"]),
                         ('#1 f("&amp;", &lt;, &#65;, a\\\\b, "q")', '= "&amp;" &lt; &#65; a\\\\b "q"'))


# A recursive f: calls 3 and 4 repeat calls 1 and 2; call 5 has call 2's
# arguments and another result; call 6 call 1's arguments and result with
# another call beneath; call 8, cut short, call 2's arguments.
MARKS_EVENTS = "".join(line + "\n" for line in [
    "recursive\tf", *["call\tf\t2", "call\tf\t1", "return\t1", "return\t1"] * 2,
    "call\tf\t1", "return\t0", "call\tf\t2", "call\tf\t0", "return\t1", "return\t1",
    "call\tf\t1", "note\tThe run was cut short."])


class RepeatMarks(PageTestCase):

    def test_again_only_for_the_same_computation(self):
        events = work / "marks.events"
        events.write_text(MARKS_EVENTS)
        page = work / "marks.html"
        page.write_text(page_of_events(events))
        driver.get("about:blank")
        marks = ["", "", "again: as #1", "again: as #2", "same arguments as #2", "same arguments as #1", "",
                 "same arguments as #2"]
        orange = [False, False, True, True, False, False, False, False]
        open_page(driver, page_url(page, 5))
        # Step 5, as call 3 starts; step 15, the last, as call 8 starts.
        for step, started in ((5, 3), (15, 8)):
            with self.subTest(step=step):
                driver.execute_script(f"location.hash = '#step={step}'")
                self.wait_for(lambda: driver.find_element("id", "position").text == f"{step} / 15",
                              f"step {step}")
                # The marks are the run's, known once it was recorded.
                self.assertEqual([box["mark"] for box in self.snapshot()["calls"]], marks[:started])
                # An orange border only for a call that repeats.
                self.assertEqual(driver.execute_script(
                    "return Array.from(document.querySelectorAll('#tree .call'), (box) =>"
                    " getComputedStyle(box).borderTopColor === 'rgb(255, 140, 0)');"), orange[:started])


def set_window(width, height):
    """Makes the page's window WIDTH x HEIGHT pixels."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})


class Accessible(PageTestCase):
    """axe-core finds no violation on a page at its start, in the middle of
    its run and at its end, at three window sizes: every text reads at
    4.5:1, on the lines marked current and waiting too."""

    def test_axe_finds_nothing(self):
        script = accessibility.axe_script()
        self.addCleanup(set_window, 1280, 800)
        # A routine's page, and a learner's stepped line by line, whose
        # source is longer than its panel.
        learner = work / "even-odd-lines.html"
        run_tool("tools/step_calls.sh", str(learner), "--lines", "--source",
                 str(PROJECT / "examples" / "even_odd.cpp"), "3")
        driver.get("about:blank")
        open_page(driver, page_url(learner, 0))
        learner_last = int(driver.find_element("id", "position").text.split(" / ")[1])
        last = len(expected["fibonacci-4"]) - 1
        # Pages with frames of many variables, one that scrolls inside, the
        # memory panel, and a tree too large to read whole, with its note.
        merge = learner_page("merge", MERGE_SORT, "--lines")
        many = learner_page("many", MANY_VARIABLES, "--lines")
        tree_insert = learner_page("tree-insert", TREE_INSERT, "--lines")
        fibonacci_10 = fibonacci_10_page()
        more = [(page, step, last_step(page)[1]) for page, step in [
            (merge, first_step_in(merge, "merge", 11)), (many, first_step_in(many, "many", 45)),
            (tree_insert, last_step(tree_insert)[1]), (fibonacci_10, 40)]]
        for page, step, steps in [(pages["fibonacci-4"], 0, last),
                                  (pages["fibonacci-4"], last // 2, last),
                                  (pages["fibonacci-4"], last, last),
                                  (learner, learner_last // 2, learner_last)] + more:
            driver.get("about:blank")
            open_page(driver, page_url(page, step))
            for width, height in [(1024, 700), (1366, 768), (1920, 1080)]:
                with self.subTest(page=page.name, step=step, size=f"{width}x{height}"):
                    set_window(width, height)
                    self.wait_for(lambda: driver.execute_script("return innerWidth") == width,
                                  "the window's new size")
                    self.wait_for(lambda: driver.find_element("id", "position").text
                                  == f"{step} / {steps}", f"step {step}")
                    self.assertEqual(accessibility.violations(driver, script), [])


class TheTree(PageTestCase):
    """The tree fits its panel, zooms, pans and folds."""

    def tearDown(self):
        set_window(1280, 800)

    def test_fibonacci_4_fits_readably_at_both_sizes(self):
        steps = expected["fibonacci-4"]
        for width, height in ((1280, 800), (1024, 700)):
            with self.subTest(size=f"{width}x{height}"):
                set_window(width, height)
                driver.get("about:blank")
                open_page(driver, page_url(pages["fibonacci-4"], len(steps) - 1))
                shown = self.snapshot()
                self.assertEqual(shown["boxesShown"], 9)
                self.assertEqual(shown["tree"]["outside"], [])
                self.assertEqual(shown["tree"]["overlaps"], [])
                self.assertGreaterEqual(shown["tree"]["smallestText"], 10)
                self.assertEqual([id for id, seen in driver.execute_script(HEADER_SHOWN) if not seen], [])
                # The title says which run it is.
                self.assertGreater(driver.find_element("id", "title").rect["width"], 100)
                # The page is no wider than the window.
                self.assertLessEqual(driver.execute_script("return document.documentElement.scrollWidth"), width)

    def box_places(self):
        return driver.execute_script("""
            return Object.fromEntries(Array.from(document.querySelectorAll('#tree .call'), (box) => {
                const place = box.getBoundingClientRect();
                return [box.title, [place.left, place.top, place.width,
                    getComputedStyle(box).display !== 'none']];
            }));""")

    def test_keys_buttons_and_the_mouse_zoom_and_pan(self):
        steps = expected["fibonacci-4"]
        open_page(driver, page_url(pages["fibonacci-4"], len(steps) - 1))
        zoom = lambda: self.snapshot()["tree"]["zoom"]  # noqa: E731
        whole = zoom()
        keys = ActionChains(driver)
        keys.send_keys("+").perform()
        self.assertGreater(zoom(), whole)
        keys.send_keys("0").perform()
        self.assertAlmostEqual(zoom(), whole)
        keys.send_keys("-").perform()
        self.assertLess(zoom(), whole)
        driver.find_element("id", "zoom-fit").click()
        self.assertAlmostEqual(zoom(), whole)
        driver.find_element("id", "zoom-in").click()
        driver.find_element("id", "zoom-in").click()
        self.assertGreater(zoom(), whole)
        # Ctrl with an arrow moves the tree, not the step.
        before = self.box_places()
        keys.key_down(Keys.CONTROL).send_keys(Keys.ARROW_RIGHT).key_up(Keys.CONTROL).perform()
        self.assertEqual(driver.find_element("id", "position").text, f"{len(steps) - 1} / {len(steps) - 1}")
        after = self.box_places()
        moved = {round(after[title][0] - before[title][0]) for title in before}
        self.assertEqual(len(moved), 1)
        self.assertLess(moved.pop(), 0)
        # A drag moves it with the mouse.
        before = after
        ActionChains(driver).move_to_element_with_offset(driver.find_element("id", "tree"), 5, 5) \
            .click_and_hold().move_by_offset(30, 20).move_by_offset(10, 0).release().perform()
        after = self.box_places()
        self.assertEqual({(round(after[t][0] - before[t][0]), round(after[t][1] - before[t][1])) for t in before},
                         {(40, 20)})
        # The wheel zooms about the pointer.
        before = zoom()
        driver.execute_script("""
            const view = document.getElementById('tree').getBoundingClientRect();
            document.getElementById('tree').dispatchEvent(new WheelEvent('wheel', {deltaY: -200,
                clientX: view.left + 50, clientY: view.top + 50, bubbles: true, cancelable: true}));""")
        self.assertGreater(zoom(), before)

    def test_a_finished_call_folds_into_one_mark(self):
        steps = expected["fibonacci-4"]
        last = len(steps) - 1
        open_page(driver, page_url(pages["fibonacci-4"], last))
        box = driver.find_element("css selector", "#tree .call[title='#2 fibonacci(n = 3)']")
        box.click()
        places = self.box_places()
        self.assertEqual(sorted(title for title, place in places.items() if not place[3]),
                         ["#3 fibonacci(n = 2)", "#4 fibonacci(n = 1)", "#5 fibonacci(n = 0)", "#6 fibonacci(n = 1)"])
        self.assertEqual(box.get_attribute("data-folded"), "+4")
        self.assertIn("folded", box.get_attribute("class"))
        self.assertEqual(self.snapshot()["tree"]["overlaps"], [])
        box.click()
        self.assertTrue(all(place[3] for place in self.box_places().values()))
        # A call that has not returned yet does not fold; a step into a
        # folded subtree unfolds it.
        box.click()
        ActionChains(driver).send_keys(Keys.HOME).perform()
        for _ in range(4):
            ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
        self.assertTrue(all(place[3] for place in self.box_places().values()))
        driver.find_element("css selector", "#tree .call[title='#1 fibonacci(n = 4)']").click()
        self.assertNotIn("folded", driver.find_element("css selector", "#tree .call[title='#1 fibonacci(n = 4)']")
                         .get_attribute("class"))


def fibonacci_events(n):
    """The events of fibonacci(n), with no frames."""
    lines = ["recursive\tfibonacci\n"]

    def call(k):
        lines.append(f"call\tfibonacci\t{k}\n")
        result = k if k < 2 else call(k - 1) + call(k - 2)
        lines.append(f"return\t{result}\n")
        return result
    call(n)
    return "".join(lines)


class ManyCalls(PageTestCase):
    """A run of more calls than the page keeps a box for each: only the
    boxes in view are made, and they never overlap."""

    def test_only_what_is_in_view_is_drawn(self):
        events = work / "fibonacci-17.events"
        events.write_text(fibonacci_events(17))
        page = work / "fibonacci-17.html"
        page.write_text(page_of_events(events))
        calls = 5167
        open_page(driver, page_url(page, 2 * calls))
        for step in (2 * calls, 1, 700, 4321, 2 * calls - 5):
            driver.execute_script(f"location.hash = '#step={step}'")
            self.wait_for(lambda: driver.find_element("id", "position").text == f"{step} / {2 * calls}",
                          f"step {step}")
            shown = self.snapshot()
            self.assertEqual(shown["currentInView"], [True], step)
            self.assertEqual(shown["tree"]["overlaps"], [], step)
            self.assertGreaterEqual(shown["tree"]["smallestText"], 10, step)
            self.assertLess(shown["tree"]["elements"], 1000, step)
            self.assertEqual(shown["pendingShown"], 0, step)
        # Zoomed out, more is in view and drawn.
        drawn = shown["tree"]["drawn"]
        ActionChains(driver).send_keys("-").send_keys("-").send_keys("-").perform()
        shown = self.snapshot()
        self.assertEqual(shown["tree"]["overlaps"], [])
        self.assertGreater(shown["tree"]["drawn"], drawn)


class DeepStack(PageTestCase):
    """A stack deeper than its panel: the newest frames are shown on top,
    and scrolling down shows the oldest."""

    def test_the_newest_frames_on_top_and_the_oldest_below(self):
        depth = 120
        events = work / "deep.events"
        events.write_text("".join(f"call\tdive\t{n}\n" for n in range(1, depth + 1)))
        page = work / "deep.html"
        page.write_text(page_of_events(events))
        open_page(driver, page_url(page, depth))
        frames = """
            const stack = document.getElementById('stack');
            const view = document.getElementById('stack-view').getBoundingClientRect();
            return Array.from(stack.children).filter((frame) => {
                const place = frame.getBoundingClientRect();
                return place.height > 0 && place.bottom > view.top && place.top < view.bottom;
            }).map((frame) => [frame.textContent, Math.round(frame.getBoundingClientRect().top - view.top)]);
        """
        shown = driver.execute_script(frames)
        self.assertEqual(shown[-1], [f"#{depth} dive({depth})", 0])
        self.assertEqual([text for text, _ in sorted(shown, key=lambda frame: frame[1])],
                         [f"#{n} dive({n})" for n in range(depth, depth - len(shown), -1)])
        self.assertEqual(len(driver.execute_script("return document.getElementById('stack').children")),
                         depth)
        driver.execute_script("const view = document.getElementById('stack-view');"
                              "view.scrollTop = view.scrollHeight;")
        # The frames in view are drawn after the scroll, on the next frame:
        # until then none may be in view.
        self.wait_for(lambda: [text for text, _ in driver.execute_script(frames)[:1]] == ["#1 dive(1)"],
                      "the outermost frame to be shown at the bottom")


class DeeperStack(PageTestCase):
    """A stack deeper than 2000 calls makes only the frames in view, the
    newest on top, and the others as they are scrolled into view."""

    def test_only_the_frames_in_view_are_made(self):
        depth = 2500
        events = work / "deeper.events"
        events.write_text("".join(f"call\tdive\t{n}\n" for n in range(1, depth + 1)))
        page = work / "deeper.html"
        page.write_text(page_of_events(events))
        open_page(driver, page_url(page, depth))
        frames = """
            const view = document.getElementById('stack-view').getBoundingClientRect();
            const stack = Array.from(document.getElementById('stack').children);
            return [stack.length, stack.filter((frame) => {
                const place = frame.getBoundingClientRect();
                return place.height > 0 && place.bottom > view.top && place.top < view.bottom;
            }).map((frame) => [frame.textContent, frame.classList.contains('top'),
                Math.round(frame.getBoundingClientRect().top - view.top)])
              .sort((a, b) => a[2] - b[2]).map(([text, top]) => [text, top])];
        """
        made, shown = driver.execute_script(frames)
        self.assertLess(made, 200)
        self.assertEqual(shown[0], [f"#{depth} dive({depth})", True])
        self.assertEqual([text for text, _ in shown], [f"#{n} dive({n})" for n in range(depth, depth - len(shown), -1)])
        self.assertEqual([top for _, top in shown[1:]], [False] * (len(shown) - 1))
        driver.execute_script("const view = document.getElementById('stack-view');"
                              "view.scrollTop = view.scrollHeight;")
        self.wait_for(lambda: driver.execute_script(frames)[1][-1:] == [["#1 dive(1)", False]],
                      "the outermost frame to be shown at the bottom")
        driver.execute_script("document.getElementById('stack-view').scrollTop = 0;")
        self.wait_for(lambda: driver.execute_script(frames)[1][:1] == [[f"#{depth} dive({depth})", True]],
                      "the newest frame on top again")
        driver.find_element("id", "previous").click()
        self.assertEqual(driver.execute_script(frames)[1][0], [f"#{depth - 1} dive({depth - 1})", True])


class Memoised(PageTestCase):
    """A run shown memoised: a call answered from memory says so, and the
    key says what remembering saved; other pages have no such key."""

    def test_a_call_answered_from_memory(self):
        page = work / "memoised.html"
        run_tool("tools/step_calls.sh", str(page), "--memo", "fibonacci", "5")
        # Calls 1 to 5 start, call 5 returns, call 6 starts and returns,
        # call 4 returns: call 7 starts at step 10.
        open_page(driver, page_url(page, 10))
        shown = self.snapshot()
        self.assertEqual(shown["caption"], "Call 7, fibonacci(n = 1), starts: call 3 calls it and waits for it."
                                           " Call 5 computed it already: it is answered from memory and"
                                           " returns 1 at once.")
        self.assertEqual(driver.find_element("id", "memo").text,
                         "answered from memory (9 calls instead of 15)")
        self.assertEqual(shown["calls"][6]["mark"], "remembered: as #5")
        driver.get("about:blank")
        open_page(driver, page_url(pages["fibonacci-4"]))
        self.assertFalse(driver.find_element("id", "memo").is_displayed())


class Animation(PageTestCase):
    """The README's animation opens in the browser, at its size (its frames
    are counted and compared by trace_scripts_test.sh)."""

    def test_the_animation_opens_in_the_browser(self):
        animation = PROJECT / "docs" / "fibonacci-4.gif"
        page = work / "animation.html"
        page.write_text(f'<!DOCTYPE html><img id="animation" src="{animation.as_uri()}">')
        open_page(driver, page_url(page))
        self.wait_for(lambda: driver.execute_script("return document.getElementById('animation').complete"),
                      "the animation to load")
        size = driver.execute_script("const image = document.getElementById('animation');"
                                     "return [image.naturalWidth, image.naturalHeight];")
        self.assertEqual(size, [1452, 468])


# The sizes of a learner's laptop: the most common, a small one and a large one.
LAPTOP_SIZES = [(1024, 700), (1366, 768), (1920, 1080)]

# A merge sort: merge's frame has seven variables, its caller's four.
MERGE_SORT = """#include <cstdio>
#include <vector>

void merge(std::vector<int>& v, int lo, int mid, int hi)
{
    std::vector<int> tmp;
    int i = lo, j = mid;
    while (i < mid && j < hi) tmp.push_back(v[i] < v[j] ? v[i++] : v[j++]);
    while (i < mid) tmp.push_back(v[i++]);
    while (j < hi) tmp.push_back(v[j++]);
    for (int k = 0; k < hi - lo; ++k) v[lo + k] = tmp[k];
}

void sort(std::vector<int>& v, int lo, int hi)
{
    if (hi - lo < 2) return;
    int mid = (lo + hi) / 2;
    sort(v, lo, mid);
    sort(v, mid, hi);
    merge(v, lo, mid, hi);
}

int main()
{
    std::vector<int> v = {5, 2, 7, 1, 9, 3, 8, 6};
    sort(v, 0, v.size());
    std::printf("%d\\n", v[0]);
}
"""

# A search tree of nine nodes, made by a recursive insert: objects in memory.
TREE_INSERT = """#include <cstdio>

struct Node {
    int key;
    Node* left;
    Node* right;
};

Node* insert(Node* root, int key)
{
    if (root == nullptr) return new Node{key, nullptr, nullptr};
    if (key < root->key) root->left = insert(root->left, key);
    else root->right = insert(root->right, key);
    return root;
}

int main()
{
    Node* root = nullptr;
    int keys[] = {5, 3, 8, 1, 4, 7, 9, 2, 6};
    for (int k : keys) root = insert(root, k);
    std::printf("%d\\n", root->key);
}
"""

# A call with forty variables, more than a frame shows at once.
MANY_VARIABLES = "#include <cstdio>\n\nint many(int n)\n{\n" + "".join(
    f"    int value_{k} = n + {k};\n" for k in range(40)) + "    return " + " + ".join(
    f"value_{k}" for k in range(40)) + ";\n}\n\nint main()\n{\n    std::printf(\"%d\\n\", many(1));\n}\n"

# Where the stack's frames are and what of them shows: each frame of #stack
# in view, whether it is wholly in the stack's panel, and whether each of
# its variables is wholly in the part of the frame that shows them.
FRAMES_SHOWN = """
const view = document.getElementById('stack-view').getBoundingClientRect();
const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 &&
    a.bottom <= b.bottom + 0.5;
// The part of a frame's variables that shows: inside the frame's box too.
const within = (a, b) => ({left: Math.max(a.left, b.left), right: Math.min(a.right, b.right),
    top: Math.max(a.top, b.top), bottom: Math.min(a.bottom, b.bottom)});
return Array.from(document.querySelectorAll('#stack .frame')).map((frame) => {
    const place = frame.getBoundingClientRect();
    const shown = within(frame.querySelector('.variables').getBoundingClientRect(), place);
    return {text: frame.textContent, height: place.height, whole: place.height > 0 && inside(place, view),
        variables: Array.from(frame.querySelectorAll('.variable'), (v) => inside(v.getBoundingClientRect(), shown)),
        scrolls: frame.querySelector('.variables').scrollHeight > frame.querySelector('.variables').clientHeight,
        takesKeys: frame.querySelector('.variables').tabIndex >= 0};
});
"""

# Each element of the page that scrolls (its overflow auto or scroll, and
# more to show than it has room for), as [selector, up-down, sideways]: an
# id, or "frame N" for the variables of the Nth frame of #stack. Up-down
# and sideways are null where it does not scroll that way, else whether
# there is more to see below (or to the right) than above (or to the left).
SCROLLING = """
const found = [];
for (const element of document.querySelectorAll('body *')) {
    const style = getComputedStyle(element);
    const scrolls = (overflow) => overflow === 'auto' || overflow === 'scroll';
    const down = scrolls(style.overflowY) && element.scrollHeight > element.clientHeight;
    const across = scrolls(style.overflowX) && element.scrollWidth > element.clientWidth;
    if (down || across) {
        // A panel kept at its end (column-reverse) scrolls up from 0.
        const reversed = style.flexDirection === 'column-reverse';
        const below = reversed ? element.scrollTop < -1
            : element.scrollTop < element.scrollHeight - element.clientHeight - 1;
        const frames = Array.from(document.querySelectorAll('#stack .variables'));
        found.push([element.id ? '#' + element.id : 'frame ' + frames.indexOf(element), down ? below : null,
            across ? element.scrollLeft < element.scrollWidth - element.clientWidth - 1 : null]);
    }
}
return found;
"""


def learner_page(name, source, *options):
    """The page of a learner's program SOURCE (C++), made once."""
    page = work / (name + ".html")
    if not page.exists():
        source_file = work / (name + ".cpp")
        source_file.write_text(source)
        run_tool("tools/step_calls.sh", str(page), *options, "--source", str(source_file))
    return page


def fibonacci_10_page():
    """The page of fibonacci(10), whose tree is too wide to read whole, made once."""
    page = work / "fibonacci-10.html"
    if not page.exists():
        run_tool("tools/step_calls.sh", str(page), "fibonacci", "10")
    return page


def last_step(page):
    data = json.loads(re.search(r'<script type="application/json" id="run-data">\n(.*?)\n</script>',
                                page.read_text(), re.S).group(1))
    return data, len(data["steps"]) - 1


def first_step_in(page, function, line):
    """The first step of PAGE where a call of FUNCTION runs line LINE of
    its file (a page stepped line by line)."""
    data, _ = last_step(page)
    names = [call[0] for call in data["calls"]]
    return next(s for s, step in enumerate(data["steps"]) if step[0] == "line" and step[1] > 0 and
                names[step[1] - 1] == function and step[6] == line)


class OnALaptop(PageTestCase):
    """At a laptop's sizes, and as framed beside the studio's code: the
    controls whole and in view, frames as tall as their variables, the
    memory panel a third of the page, the whole tree or the readable part
    around the current call, and every panel that scrolls moved by the keys."""

    def setUp(self):
        self.addCleanup(set_window, 1280, 800)

    def open_at(self, page, step, width, height):
        set_window(width, height)
        driver.get("about:blank")
        open_page(driver, page_url(page, step))
        self.wait_for(lambda: driver.execute_script("return innerWidth") == width, "the window's new size")

    def test_the_title_counter_buttons_and_slider_are_whole_in_view(self):
        merge = learner_page("merge", MERGE_SORT, "--lines")
        # The laptop's sizes, and the studio's frame beside its code at
        # 1024 x 700 and 1366 x 768.
        for width, height in LAPTOP_SIZES + [(614, 666), (820, 734)]:
            for page, step in [(merge, 1), (pages["fibonacci-4"], 3)]:
                with self.subTest(page=page.name, size=f"{width}x{height}"):
                    self.open_at(page, step, width, height)
                    self.assertEqual([id for id, seen in driver.execute_script(
                        HEADER_SHOWN, ["previous-call", "next-call"] if page == merge else []) if not seen], [])
                    self.assertLessEqual(driver.execute_script(
                        "return document.documentElement.scrollWidth - innerWidth"), 0)

    def test_frames_are_as_tall_as_their_variables(self):
        merge = learner_page("merge", MERGE_SORT, "--lines")
        # merge's last line, with tmp, i and j set, three calls waiting for it.
        step = first_step_in(merge, "merge", 11)
        for width, height in LAPTOP_SIZES:
            with self.subTest(size=f"{width}x{height}"):
                self.open_at(merge, step, width, height)
                frames = driver.execute_script(FRAMES_SHOWN)
                self.assertIn("tmp = ", frames[-1]["text"])
                self.assertEqual([f["text"] for f in frames if f["whole"] and not all(f["variables"])], [])
                self.assertEqual([f["text"] for f in frames if f["scrolls"]], [])
                # At 1366 x 768 and more, main and the four calls, whole.
                if width >= 1366:
                    self.assertGreaterEqual(sum(f["whole"] for f in frames), 5, frames)

    def test_a_frame_past_its_bound_scrolls_inside_from_the_keys(self):
        page = learner_page("many", MANY_VARIABLES, "--lines")
        _, last = last_step(page)
        step = first_step_in(page, "many", 45)
        for width, height in LAPTOP_SIZES:
            with self.subTest(size=f"{width}x{height}"):
                self.open_at(page, step, width, height)
                frames = driver.execute_script(FRAMES_SHOWN)
                many = frames[-1]
                # n and the forty.
                self.assertEqual(len(many["variables"]), 41)
                self.assertTrue(many["scrolls"] and many["takesKeys"], many)
                self.assertLess(many["height"], 200)
                self.assertFalse(all(many["variables"]))
                # Tab from the stack's panel reaches it, and the keys scroll
                # it to its last variable; the arrows still step.
                driver.execute_script("document.getElementById('stack-view').focus()")
                ActionChains(driver).send_keys(Keys.TAB).perform()
                self.assertEqual(driver.execute_script(
                    "return document.activeElement === document.querySelector('#stack .frame.top .variables')"),
                    True)
                for _ in range(10):
                    if driver.execute_script(FRAMES_SHOWN)[-1]["variables"][-1]:
                        break
                    top = driver.execute_script("return document.activeElement.scrollTop")
                    ActionChains(driver).send_keys(Keys.PAGE_DOWN).perform()
                    self.wait_for(lambda: driver.execute_script("return document.activeElement.scrollTop") > top,
                                  "Page Down to scroll the frame")
                self.assertTrue(driver.execute_script(FRAMES_SHOWN)[-1]["variables"][-1])
                ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
                self.assertEqual(driver.find_element("id", "position").text, f"{step + 1} / {last}")

    def test_the_memory_panel_takes_a_third_of_the_page(self):
        page = learner_page("tree-insert", TREE_INSERT, "--lines")
        _, last = last_step(page)
        for width, height in LAPTOP_SIZES:
            with self.subTest(size=f"{width}x{height}"):
                self.open_at(page, last, width, height)
                self.assertGreaterEqual(driver.find_element("id", "memory-panel").rect["height"], height / 3)
                self.assertEqual(driver.execute_script(
                    "return document.querySelectorAll('#memory .object').length"), 9)

    def tree_view(self):
        """The tree's facts, its note and the boxes that the zoom buttons cover."""
        return driver.execute_script(TREE_FACTS + """
            const tree = stepPageTree();
            const note = document.getElementById('tree-note');
            const panel = document.getElementById('tree-panel').getBoundingClientRect();
            const place = note.getBoundingClientRect();
            const buttons = ['zoom-in', 'zoom-out', 'zoom-fit'].map(
                (id) => document.getElementById(id).getBoundingClientRect());
            const boxes = Array.from(document.querySelectorAll('#tree .box'))
                .filter((box) => getComputedStyle(box).display !== 'none');
            // What shows of a box: the part of it in the tree's panel.
            const view = document.getElementById('tree').getBoundingClientRect();
            const shown = (a) => ({left: Math.max(a.left, view.left), right: Math.min(a.right, view.right),
                top: Math.max(a.top, view.top), bottom: Math.min(a.bottom, view.bottom)});
            const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
            const wholly = (box) => {
                const a = box.getBoundingClientRect();
                const view = document.getElementById('tree').getBoundingClientRect();
                return a.left >= view.left - 0.5 && a.right <= view.right + 0.5 && a.top >= view.top - 0.5 &&
                    a.bottom <= view.bottom + 0.5;
            };
            const current = document.querySelector('#tree .current');
            const caller = current === null ? null : document.querySelector(
                '#tree .box[data-call="' + current.dataset.caller + '"]');
            return Object.assign(tree, {
                note: note.hidden ? null : {lines: Math.round(place.height / parseFloat(getComputedStyle(note).lineHeight)),
                    inPanel: place.left >= panel.left && place.right <= panel.right && place.bottom <= panel.bottom},
                covered: boxes.filter((box) => buttons.some((b) => overlap(b, shown(box.getBoundingClientRect()))))
                    .map((box) => box.title),
                currentWhole: current !== null && wholly(current),
                callerWhole: caller === null || wholly(caller),
            });""")

    def test_whole_tree_shows_all_or_the_readable_part_around_the_current_call(self):
        fibonacci_10 = fibonacci_10_page()
        _, last_10 = last_step(fibonacci_10)
        # Each page, step and size, and whether the tree can be read whole there.
        cases = [(pages["fibonacci-4"], len(expected["fibonacci-4"]) - 1, size, True) for size in LAPTOP_SIZES]
        cases += [(fibonacci_10, step, size, False) for size in LAPTOP_SIZES for step in (40, last_10 // 2)]
        for page, step, (width, height), whole in cases:
            with self.subTest(page=page.name, step=step, size=f"{width}x{height}"):
                self.open_at(page, step, width, height)
                # A zoom in first: 0 and the button each show the whole tree again.
                for show in (lambda: ActionChains(driver).send_keys("0").perform(),
                             lambda: driver.find_element("id", "zoom-fit").click()):
                    ActionChains(driver).send_keys("+").perform()
                    show()
                    tree = self.tree_view()
                    self.assertGreaterEqual(tree["smallestText"], 10)
                    self.assertEqual(tree["overlaps"], [])
                    self.assertEqual(tree["covered"], [])
                    if whole:
                        self.assertTrue(tree["fits"])
                        self.assertEqual(tree["outside"], [])
                        self.assertIsNone(tree["note"])
                    else:
                        self.assertFalse(tree["fits"])
                        # As much as reads: its text 10 pixels high.
                        self.assertLess(tree["smallestText"], 10.5)
                        self.assertTrue(tree["currentWhole"] and tree["callerWhole"], tree)
                        self.assertEqual(tree["note"], {"lines": 1, "inPanel": True})
                # Zoomed in as far as it goes, the buttons still cover nothing.
                for _ in range(8):
                    ActionChains(driver).send_keys("+").perform()
                self.assertEqual(self.tree_view()["covered"], [])

    def focused_box(self):
        return driver.execute_script("const box = document.activeElement;"
                                     "return box.closest('#tree') ? box.title : null;")

    def test_the_keys_alone_move_among_the_boxes_and_fold_them(self):
        steps = expected["fibonacci-4"]
        last = len(steps) - 1
        self.open_at(pages["fibonacci-4"], last, 1366, 768)
        # Tab from the zoom buttons reaches the tree: the current call's box.
        driver.execute_script("document.getElementById('zoom-fit').focus()")
        ActionChains(driver).send_keys(Keys.TAB).perform()
        self.assertEqual(self.focused_box(), "#1 fibonacci(n = 4)")
        for key, reached in [(Keys.ARROW_DOWN, "#2 fibonacci(n = 3)"), (Keys.ARROW_RIGHT, "#7 fibonacci(n = 2)"),
                             (Keys.ARROW_RIGHT, "#7 fibonacci(n = 2)"), (Keys.ARROW_DOWN, "#8 fibonacci(n = 1)"),
                             (Keys.ARROW_LEFT, "#6 fibonacci(n = 1)"), (Keys.ARROW_UP, "#2 fibonacci(n = 3)"),
                             (Keys.ARROW_DOWN, "#3 fibonacci(n = 2)"), (Keys.ARROW_UP, "#2 fibonacci(n = 3)")]:
            ActionChains(driver).send_keys(key).perform()
            self.assertEqual(self.focused_box(), reached)
        # The arrows moved among the boxes, not through the run.
        self.assertEqual(driver.find_element("id", "position").text, f"{last} / {last}")
        box = driver.find_element("css selector", "#tree .call[title='#2 fibonacci(n = 3)']")
        for key, folded in [(Keys.ENTER, True), (Keys.SPACE, False), (Keys.SPACE, True), (Keys.ENTER, False)]:
            ActionChains(driver).send_keys(key).perform()
            self.assertEqual("folded" in box.get_attribute("class").split(), folded)
            self.assertEqual(box.get_attribute("aria-expanded"), str(not folded).lower())
            hidden = [title for title, place in self.box_places().items() if not place[3]]
            self.assertEqual(len(hidden), 4 if folded else 0)
        self.assertEqual(self.focused_box(), "#2 fibonacci(n = 3)")
        # In a tree larger than its panel, the box the keys reach is brought into view.
        fibonacci_10 = fibonacci_10_page()
        _, last_10 = last_step(fibonacci_10)
        self.open_at(fibonacci_10, last_10, 1024, 700)
        driver.execute_script("document.getElementById('zoom-fit').focus()")
        ActionChains(driver).send_keys(Keys.TAB).perform()
        for key in [Keys.ARROW_DOWN] * 9 + [Keys.ARROW_RIGHT] * 5 + [Keys.ARROW_UP] * 3 + [Keys.ARROW_RIGHT] * 20:
            ActionChains(driver).send_keys(key).perform()
            self.assertTrue(driver.execute_script("""
                const box = document.activeElement.getBoundingClientRect();
                const view = document.getElementById('tree').getBoundingClientRect();
                return document.activeElement.closest('#tree .box') !== null && box.left >= view.left &&
                    box.right <= view.right && box.top >= view.top && box.bottom <= view.bottom;"""),
                self.focused_box())

    box_places = TheTree.box_places

    def test_every_panel_that_scrolls_scrolls_from_the_keys(self):
        many = learner_page("many", MANY_VARIABLES, "--lines")
        tree_insert = learner_page("tree-insert", TREE_INSERT, "--lines")
        merge = learner_page("merge", MERGE_SORT, "--lines")
        pages_and_steps = [(many, first_step_in(many, "many", 45)), (tree_insert, last_step(tree_insert)[1] // 2),
                           (merge, first_step_in(merge, "merge", 11))]
        for page, step in pages_and_steps:
            for width, height in LAPTOP_SIZES + [(614, 666)]:
                self.open_at(page, step, width, height)
                for selector, down, across in driver.execute_script(SCROLLING):
                    with self.subTest(page=page.name, size=f"{width}x{height}", panel=selector):
                        element = ("const found = arguments[0].startsWith('#') ? document.querySelector(arguments[0])"
                                   " : document.querySelectorAll('#stack .variables')[Number(arguments[0].slice(6))];")
                        self.assertTrue(driver.execute_script(element + "found.focus(); return document.activeElement"
                                                              " === found && found.tabIndex >= 0;", selector))
                        where = element + "return [found.scrollTop, found.scrollLeft];"
                        before = driver.execute_script(where, selector)
                        if down is not None:
                            ActionChains(driver).send_keys(Keys.PAGE_DOWN if down else Keys.PAGE_UP).perform()
                            self.wait_for(lambda: driver.execute_script(where, selector)[0] != before[0],
                                          selector + " to scroll down or up")
                        if across is not None:
                            ActionChains(driver).key_down(Keys.CONTROL).send_keys(
                                Keys.ARROW_RIGHT if across else Keys.ARROW_LEFT).key_up(Keys.CONTROL).perform()
                            self.wait_for(lambda: driver.execute_script(where, selector)[1] != before[1],
                                          selector + " to scroll sideways")
                        self.assertEqual(driver.find_element("id", "position").text.split(" / ")[0], str(step))


class NothingElse(PageTestCase):

    def test_the_checks_see_requests_and_errors(self):
        """A page that asks for other files and logs an error is caught: the
        checks of the next test see what they look for."""
        fixture = work / "asks-for-more.html"
        fixture.write_text('<!DOCTYPE html><img src="picture.png"><img src="http://192.0.2.1/x.png">'
                           "<script>console.error('broken')</script>")
        requests_made(driver)
        console_messages(driver)
        open_page(driver, page_url(fixture))
        requests = []
        self.wait_for(lambda: requests.extend(requests_made(driver)) or
                      {"picture.png", "x.png"} <= {address.rsplit("/", 1)[-1] for address in requests},
                      "the requests of the page to be seen")
        messages = []
        self.wait_for(lambda: messages.extend(console_messages(driver)) or
                      any(level == "SEVERE" and "broken" in text for level, text in messages),
                      "the error of the page to be seen")

    def test_no_request_and_no_error(self):
        requests_made(driver)
        console_messages(driver)
        for name in RUNS:
            url = page_url(pages[name])
            driver.get("about:blank")
            open_page(driver, url + "#step=2")
            ActionChains(driver).send_keys(Keys.END).send_keys(Keys.HOME).perform()
            driver.find_element("id", "next").click()
            for address in requests_made(driver):
                self.assertIn(address.split("#")[0], ("about:blank", url), name)
            self.assertEqual([m for m in console_messages(driver) if m[0] in ("SEVERE", "WARNING")], [],
                             name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
