"""The recursion studio's page in headless Chromium (browser/headless_chromium.py):
the editor, the examples, the arguments as typed, Run showing the run's
listing and step-through page (moved through by its buttons and keys in
its sandboxed frame, and downloaded), what a run is doing while it works,
a run's address showing that run, and the code kept across a reload and
past a run opened by its address. Run as root with Debian's
/usr/bin/python3 (python3-aiohttp, python3-selenium)."""

import concurrent.futures
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(TESTS_DIR, "support"), os.path.join(os.path.dirname(TESTS_DIR), "browser")]
from headless_chromium import console_messages, headless_chromium, requests_made  # noqa: E402
import accessibility  # noqa: E402
from step_page_checks import HEADER_SHOWN, TREE_FACTS  # noqa: E402
from studio import (FIBONACCI, PATIENCE_SECONDS, PROGRAM_LIMITS, PROJECT_DIR,  # noqa: E402
                    WAITS_FOR_GO, Studio, processes_of, program, wait_until)

# Writes each argument between brackets, one a line.
ECHO = program('for (int i = 1; i < argc; ++i) std::printf("[%s]\\n", argv[i]);')


def editor_text(driver):
    return driver.execute_script(
        "return document.querySelector('#editor .CodeMirror').CodeMirror.getValue();")


def set_editor_text(driver, text):
    driver.execute_script(
        "document.querySelector('#editor .CodeMirror').CodeMirror.setValue(arguments[0]);", text)


def reveal(driver, element_id):
    """The element ELEMENT_ID, with the menu More opened where it is in it
    and not shown, so that it can be clicked."""
    element = driver.find_element("id", element_id)
    if not element.is_displayed() and driver.execute_script(
            "return arguments[0].closest('#more-menu') !== null"
            " && getComputedStyle(document.getElementById('more-button')).display !== 'none'"
            " && !document.getElementById('more').classList.contains('open');", element):
        driver.find_element("id", "more-button").click()
    return element


def has_page(driver, frame):
    """Whether FRAME is given a page to show."""
    return driver.execute_script("return arguments[0].hasAttribute('src');", frame)


class StudioPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.studio = Studio(*PROGRAM_LIMITS)
        cls.browser = headless_chromium()
        cls.driver = cls.browser.__enter__()
        # The studio is on this machine; the browser reaches nothing else.
        cls.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.studio.remove()

    def open_studio(self):
        self.driver.get(self.studio.address)
        self.wait_for(lambda: len(Select(self.examples()).options) > 1, "the examples")

    def wait_for(self, condition, what):
        """The first true value of CONDITION(), waited for."""
        return WebDriverWait(self.driver, 120).until(lambda _: condition(), message=what)

    def examples(self):
        return self.driver.find_element("id", "examples")

    def text_of(self, element_id):
        return self.driver.find_element("id", element_id).get_attribute("textContent")

    def run_with(self, arguments_typed):
        """Types ARGUMENTS_TYPED, presses Run and waits for the answer."""
        typed = self.driver.find_element("id", "arguments")
        typed.clear()
        typed.send_keys(arguments_typed)
        button = self.driver.find_element("id", "run")
        button.click()
        self.wait_for(lambda: button.is_enabled() and not self.text_of("messages")
                      .startswith("Running"), "the run's answer")

    def test_an_example_runs_and_shows_its_listing_and_page(self):
        self.open_studio()
        Select(self.examples()).select_by_visible_text("even_odd.cpp")
        with open(self.studio_example("even_odd.cpp"), encoding="utf-8") as stream:
            source = stream.read()
        self.assertEqual(editor_text(self.driver), source)
        self.assertTrue(self.driver.find_elements("css selector", "#editor .CodeMirror-linenumber"))
        self.assertEqual(self.driver.execute_script(
            "return document.querySelector('#editor .CodeMirror').CodeMirror.getOption('mode');"),
            "text/x-c++src")
        self.run_with("3")
        # Line by line, as the page asks by default.
        self.assertTrue(self.driver.find_element("id", "lines").is_selected())
        status, result = self.studio.run(source, ["3"], lines=True)
        self.assertEqual(status, 200)
        self.assertEqual(self.text_of("listing"), result["listing"])
        self.assertEqual(self.text_of("output"), "3 is odd\n")
        steps = self.driver.find_element("id", "steps")
        self.assertEqual(steps.get_attribute("src"), self.studio.address + result["page"][1:])
        self.assertEqual(self.driver.find_element("id", "download").get_attribute("href"),
                         self.studio.address + result["page"][1:])
        self.assertEqual(steps.get_attribute("sandbox"), "allow-scripts")
        self.driver.switch_to.frame(steps)
        try:
            # The frame may hold another document until the page comes.
            self.wait_for(lambda: self.driver.execute_script("return document.title") ==
                          "is_even(n = 3): every call, step by step", "the step page")
            # A sandbox of no one's origin, whose buttons and keys move
            # through the run, and whose address follows the step.
            self.assertEqual(self.driver.execute_script("return window.origin"), "null")
            position = self.wait_for(lambda: re.fullmatch(r"0 / (\d+)", self.text_of("position")),
                                     "the first step")
            last = int(position.group(1))
            for name, move, step in [
                    ("Next", lambda: self.driver.find_element("id", "next").click(), 1),
                    ("Right arrow", lambda: ActionChains(self.driver).send_keys(
                        Keys.ARROW_RIGHT).perform(), 2),
                    ("End", lambda: ActionChains(self.driver).send_keys(Keys.END).perform(),
                     last),
                    ("Previous", lambda: self.driver.find_element("id", "previous").click(),
                     last - 1),
                    ("Home", lambda: ActionChains(self.driver).send_keys(Keys.HOME).perform(), 0),
            ]:
                with self.subTest(name):
                    move()
                    self.wait_for(lambda: self.text_of("position") == "%d / %d" % (step, last),
                                  "step %d after %s" % (step, name))
            self.driver.find_element("id", "next").click()
            self.wait_for(lambda: self.driver.execute_script("return location.hash") == "#step=1",
                          "the address to follow the step")
        finally:
            self.driver.switch_to.default_content()
        # The download link saves the page as the studio serves it.
        downloads = tempfile.mkdtemp(prefix="studio-test-downloads-")
        self.addCleanup(shutil.rmtree, downloads, ignore_errors=True)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": downloads})
        reveal(self.driver, "download").click()
        saved = os.path.join(downloads, "steps.html")
        self.wait_for(lambda: os.listdir(downloads) == ["steps.html"], "the download")
        with open(saved, "rb") as stream:
            self.assertEqual(stream.read(), self.studio.request("GET", result["page"])[2])
        # Everything the pages load comes from the studio.
        self.assertEqual([address for address in requests_made(self.driver)
                          if address.startswith(("http:", "https:", "ws:", "wss:"))
                          and not address.startswith(self.studio.address)], [])
        self.assertEqual([m for m in console_messages(self.driver) if m[0] == "SEVERE"], [])

    def first_visit(self):
        """Opens the studio as a visitor who has never been there."""
        self.driver.get(self.studio.address)
        self.driver.execute_script("localStorage.clear();")
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")
        self.open_studio()

    def menu_names(self):
        return Select(self.examples()).first_selected_option.text

    def test_a_first_visit_says_what_to_do_and_its_example_runs_as_it_comes(self):
        self.first_visit()
        self.assertEqual(self.driver.find_element("css selector", "h1").text, "Recursion studio")
        self.assertIn("press Run", self.driver.find_element("id", "what-to-do").text)
        first = json.loads(self.studio.request("GET", "/api/examples")[2])[0]
        self.assertEqual((editor_text(self.driver), self.menu_names()),
                         (first["source"], first["name"]))
        self.assertEqual(self.driver.find_element("id", "arguments").get_attribute("value"),
                         first["arguments"])
        self.driver.find_element("id", "run").click()
        self.wait_for(lambda: self.text_of("output"), "the run's output")
        self.assertEqual((self.text_of("messages"), self.text_of("output")), ("", "7 is odd\n"))
        self.assertTrue(has_page(self.driver, self.driver.find_element("id", "steps")))

    def test_choosing_an_example_over_edited_code_keeps_it_one_undo_away(self):
        self.first_visit()
        with open(os.path.join(PROJECT_DIR, "examples", "hanoi.cpp"), encoding="utf-8") as stream:
            hanoi = stream.read()
        # Choosing an example over an example says nothing and fills its arguments.
        Select(self.examples()).select_by_visible_text("hanoi.cpp")
        self.assertEqual((editor_text(self.driver), self.text_of("messages")), (hanoi, ""))
        self.assertEqual(self.driver.find_element("id", "arguments").get_attribute("value"), "3")
        # Once the code is edited, the menu names it the visitor's own...
        self.driver.find_element("css selector", "#editor .CodeMirror-code").click()
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys(Keys.END).key_up(
            Keys.CONTROL).send_keys("// mine").perform()
        self.assertEqual((editor_text(self.driver), self.menu_names()),
                         (hanoi + "// mine", "(your own code)"))
        # ... and an example chosen over it says how to have it back,
        # which one undo does.
        Select(self.examples()).select_by_visible_text("permutations.cpp")
        self.assertEqual(self.driver.find_element("id", "arguments").get_attribute("value"), "abc")
        self.assertEqual(self.text_of("messages"), "Your own code was replaced by permutations.cpp:"
                         " press Ctrl+Z (Cmd+Z on a Mac) in the editor to have it back.")
        self.driver.find_element("css selector", "#editor .CodeMirror-code").click()
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("z").key_up(
            Keys.CONTROL).perform()
        self.assertEqual((editor_text(self.driver), self.menu_names()),
                         (hanoi + "// mine", "(your own code)"))
        # The menu's "your own code" puts it back too.
        Select(self.examples()).select_by_visible_text("even_odd.cpp")
        Select(self.examples()).select_by_visible_text("(your own code)")
        self.assertEqual(editor_text(self.driver), hanoi + "// mine")

    def test_an_example_that_misses_its_base_case_shows_its_first_calls_and_why_it_stopped(self):
        self.open_studio()
        Select(self.examples()).select_by_visible_text("missed_base_case.cpp")
        self.assertEqual(self.driver.find_element("id", "arguments").get_attribute("value"), "5")
        button = self.driver.find_element("id", "run")
        button.click()
        self.wait_for(lambda: button.is_enabled() and self.text_of("listing"), "the run's answer")
        self.assertTrue(self.text_of("listing").startswith(
            "count_down_by_two(n = 5) {\n  writes \"5\\n\";\n  count_down_by_two(n = 3) {\n"))
        # Its stack or its time runs out first, as the machine goes.
        self.assertRegex(self.text_of("messages"),
                         r"^the program was stopped after [^\n]*, in count_down_by_two\b")
        self.assertNotIn("Traceback", self.text_of("messages"))
        self.assertTrue(self.text_of("output").startswith("5\n3\n1\n-1\n"))

    def active_id(self):
        """The id of the element that has the keys, or of the editor's."""
        return self.driver.execute_script(
            "const active = document.activeElement;"
            "return active.closest('#editor') ? 'editor' : active.id;")

    def test_keys_run_step_and_leave_the_editor(self):
        self.open_studio()
        set_editor_text(self.driver, FIBONACCI)
        typed = self.driver.find_element("id", "arguments")
        typed.clear()
        typed.send_keys("3")
        steps = self.driver.find_element("id", "steps")
        button = self.driver.find_element("id", "run")
        for name, keys, output in [
                ("Ctrl+Enter", lambda chain: chain.key_down(Keys.CONTROL).send_keys(Keys.ENTER)
                 .key_up(Keys.CONTROL), "3\n"),
                ("Cmd+Enter", lambda chain: chain.key_down(Keys.META).send_keys(Keys.ENTER)
                 .key_up(Keys.META), "3\n"),
        ]:
            with self.subTest(name):
                self.driver.execute_script(
                    "document.getElementById('output').textContent = '';")
                self.driver.find_element("css selector", "#editor .CodeMirror-code").click()
                keys(ActionChains(self.driver)).perform()
                self.wait_for(lambda: button.is_enabled() and self.text_of("output") == output,
                              "the run's answer")
        # Enter in the arguments runs too.
        typed.clear()
        typed.send_keys("4", Keys.ENTER)
        self.wait_for(lambda: button.is_enabled() and self.text_of("output") == "5\n",
                      "the run's answer")
        self.assertEqual(typed.get_attribute("value"), "4")
        # Its step-through page takes the arrow keys without a click...
        self.wait_for(lambda: self.active_id() == "steps", "the step view to take the keys")
        ActionChains(self.driver).send_keys(Keys.ARROW_RIGHT).perform()
        self.driver.switch_to.frame(steps)
        try:
            self.wait_for(lambda: re.fullmatch(r"1 / \d+", self.text_of("position")),
                          "the step view at step 1")
        finally:
            self.driver.switch_to.default_content()
        # ... and gives them back to the editor once it is clicked.
        self.driver.find_element("css selector", "#editor .CodeMirror-code").click()
        self.assertEqual(self.active_id(), "editor")
        ActionChains(self.driver).send_keys(Keys.HOME, Keys.ARROW_RIGHT, "x").perform()
        self.assertEqual(editor_text(self.driver).count("x"), FIBONACCI.count("x") + 1)
        self.driver.switch_to.frame(steps)
        try:
            self.assertRegex(self.text_of("position"), r"^1 / \d+$")
        finally:
            self.driver.switch_to.default_content()
        # Tab indents in the editor; Escape then Tab leaves it, changing nothing.
        set_editor_text(self.driver, FIBONACCI)
        self.driver.find_element("css selector", "#editor .CodeMirror-code").click()
        ActionChains(self.driver).send_keys(Keys.TAB).perform()
        self.assertEqual(self.active_id(), "editor")
        self.assertNotEqual(editor_text(self.driver), FIBONACCI)
        set_editor_text(self.driver, FIBONACCI)
        ActionChains(self.driver).send_keys(Keys.ESCAPE, Keys.TAB).perform()
        self.assertNotEqual(self.active_id(), "editor")
        self.assertEqual(editor_text(self.driver), FIBONACCI)

    def test_the_arguments_as_typed(self):
        self.open_studio()
        set_editor_text(self.driver, ECHO)
        for typed, arguments in [
                ('one  "two words" three', ["one", "two words", "three"]),
                ('"" x', ["", "x"]),
                ('say \\"hi\\"', ["say", '"hi"']),
                ("", []),
        ]:
            with self.subTest(typed):
                self.run_with(typed)
                self.assertEqual(self.text_of("output"), "".join("[%s]\n" % a for a in arguments))

    def test_remember_results_refused_says_so_once_and_shows_the_output(self):
        self.open_studio()
        set_editor_text(self.driver, program("countdown(3);").replace(
            "int main", "void countdown(int n)\n{\n    std::printf(\"%d\\n\", n);\n"
            "    if (n > 0) countdown(n - 1);\n}\n\nint main"))
        memo = reveal(self.driver, "memo")
        if not memo.is_selected():
            memo.click()
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")
        self.run_with("")
        self.assertEqual(self.text_of("messages"), "Remember results cannot show this run, as"
                         " the run writes output inside its calls, which a memoised run would"
                         " not write again: remembering results is for functions that only"
                         " compute them.\n")
        self.assertEqual(self.text_of("output"), "3\n2\n1\n0\n")

    def test_line_by_line_is_a_switch_on_by_default(self):
        """The page's switch "Line by line" (id lines): on, the framed page
        steps through each line and moves a call at a time too; off, it
        steps through the calls alone. The switch is kept for the next
        visit."""
        self.open_studio()
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")
        set_editor_text(self.driver, "#include <cstdio>\nint twice(int n)\n{\n    return 2 * n;\n}\n"
                        "int main(int argc, char** argv)\n{\n    std::printf(\"%d\\n\", twice(argc));\n}\n")
        switch = self.driver.find_element("id", "lines")
        steps = self.driver.find_element("id", "steps")
        for on in [True, False]:
            with self.subTest(on=on):
                if switch.is_selected() != on:
                    reveal(self.driver, "lines").click()
                self.run_with("1")
                self.wait_for(lambda: has_page(self.driver, steps), "the page")
                self.driver.switch_to.frame(steps)
                try:
                    self.wait_for(lambda: re.fullmatch(r"0 / \d+", self.text_of("position")), "the page")
                    self.assertEqual(self.driver.find_element("id", "next-call").is_displayed(), on)
                    self.driver.find_element("id", "next").click()
                    self.wait_for(lambda: self.text_of("position").startswith("1 / "), "step 1")
                    self.assertEqual(self.text_of("caption").startswith("main runs line"), on,
                                     self.text_of("caption"))
                finally:
                    self.driver.switch_to.default_content()
        self.open_studio()
        self.assertFalse(self.driver.find_element("id", "lines").is_selected())

    def test_a_c_program_is_run_as_c(self):
        self.open_studio()
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")

        def mode():
            return self.driver.execute_script(
                "return document.querySelector('#editor .CodeMirror').CodeMirror"
                ".getOption('mode');")
        language = Select(self.driver.find_element("id", "language"))
        self.assertEqual([option.text for option in language.options], ["C++", "C"])
        # An example in C chooses C, and C's colouring.
        Select(self.examples()).select_by_visible_text("array_sum.c")
        self.assertEqual((language.first_selected_option.text, mode()), ("C", "text/x-csrc"))
        self.run_with("4")
        self.assertEqual(self.text_of("output"), "10\n")
        self.assertTrue(self.text_of("listing").startswith("sum(values = "), self.text_of("listing"))
        # Valid C that is no C++, run as C; as C++, it does not compile.
        set_editor_text(self.driver, "#include <stdlib.h>\n#include <stdio.h>\n"
                        "int main(void)\n{\n    int *new = malloc(sizeof *new);\n"
                        "    *new = 7;\n    printf(\"%d\\n\", *new);\n    free(new);\n}\n")
        self.run_with("")
        self.assertEqual(self.text_of("output"), "7\n")
        link = self.driver.find_element("id", "link").get_attribute("href")
        language.select_by_visible_text("C++")
        self.assertEqual(mode(), "text/x-c++src")
        self.run_with("")
        self.assertRegex(self.text_of("messages"), "^compile error\nprogram.cpp:")
        # The choice is kept across a reload, and a run's address gives its
        # own back.
        language.select_by_visible_text("C")
        self.open_studio()
        language = Select(self.driver.find_element("id", "language"))
        self.assertEqual((language.first_selected_option.text, mode()), ("C", "text/x-csrc"))
        language.select_by_visible_text("C++")
        self.driver.get(link)
        self.wait_for(lambda: self.text_of("output") == "7\n", "the run's output")
        language = Select(self.driver.find_element("id", "language"))
        self.assertEqual(language.first_selected_option.text, "C")

    def test_the_input_box_is_the_programs_standard_input(self):
        self.open_studio()
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")
        set_editor_text(self.driver, program(
            "int number, total = 0;\n"
            "while (std::scanf(\"%d\", &number) == 1) total += number;\n"
            "std::printf(\"sum %d\\n\", total);"))
        box = self.driver.find_element("id", "input")
        box.clear()
        box.send_keys("2 3", Keys.ENTER, "-4")
        self.run_with("")
        self.assertEqual(self.text_of("output"), "sum 1\n")
        # The loop read until the end of the input, and past it.
        self.assertEqual(self.text_of("messages"), "the program read past the end of its input\n")
        # It is kept across a reload, and a run's address gives it back.
        link = self.driver.find_element("id", "link").get_attribute("href")
        self.open_studio()
        self.assertEqual(self.driver.find_element("id", "input").get_attribute("value"),
                         "2 3\n-4")
        self.driver.execute_script("localStorage.clear();")
        self.driver.get(link)
        self.wait_for(lambda: self.text_of("output"), "the run's output")
        self.assertEqual(self.driver.find_element("id", "input").get_attribute("value"),
                         "2 3\n-4")

    def test_a_compile_error_shows_the_compilers_messages(self):
        self.open_studio()
        steps = self.driver.find_element("id", "steps")
        set_editor_text(self.driver, ECHO)
        self.run_with("1")
        self.assertTrue(has_page(self.driver, steps))
        # The page of the run before goes with its listing and output.
        set_editor_text(self.driver, "int main()\n{\n    return missing;\n}\n")
        self.run_with("")
        self.assertRegex(self.text_of("messages"), "(?s)^compile error\nprogram.cpp:.*\nprogram.cpp:3:12: error: .*missing")
        self.assertFalse(has_page(self.driver, steps))
        # The line the error names is marked in the editor, and no other.
        self.assertEqual(self.driver.execute_script(
            "const cm = document.querySelector('#editor .CodeMirror').CodeMirror;"
            "return [0, 1, 2, 3].map((n) => (cm.lineInfo(n).bgClass || '').includes('compile-error'));"),
            [False, False, True, False])
        self.assertFalse(self.driver.find_element("id", "download").is_displayed())
        self.assertEqual((self.text_of("listing"), self.text_of("output")), ("", ""))

    def test_a_runs_address_shows_that_run(self):
        arguments = ["two words", "7"]
        status, result = self.studio.run(FIBONACCI, arguments, True)
        self.assertEqual(status, 200, result)
        # A fresh page: nothing of the runs before is kept, nor of this one
        # for the tests after.
        self.driver.get(self.studio.address)
        self.driver.execute_script("localStorage.clear();")
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")
        self.driver.get(self.studio.address + "runs/" + result["id"])
        self.wait_for(lambda: self.text_of("listing"), "the run's listing")
        self.assertEqual(editor_text(self.driver), FIBONACCI)
        self.assertEqual(self.driver.find_element("id", "arguments").get_attribute("value"),
                         '"two words" 7')
        self.assertTrue(self.driver.find_element("id", "memo").is_selected())
        self.assertEqual((self.text_of("listing"), self.text_of("output")),
                         (result["listing"], "1\n"))
        steps = self.driver.find_element("id", "steps")
        self.assertEqual(steps.get_attribute("src"), self.studio.address + result["page"][1:])
        self.driver.switch_to.frame(steps)
        try:
            # The frame may hold another document until the page comes.
            self.wait_for(lambda: self.driver.execute_script("return document.title") ==
                          "fib(n = 0): every call, step by step", "the step page")
        finally:
            self.driver.switch_to.default_content()
        self.assertEqual(self.driver.find_element("id", "link").get_attribute("href"),
                         self.driver.current_url)

    def test_the_code_and_arguments_stay_across_a_reload(self):
        self.open_studio()
        set_editor_text(self.driver, ECHO + "// kept\n")
        typed = self.driver.find_element("id", "arguments")
        typed.clear()
        typed.send_keys("kept too")
        self.open_studio()
        self.assertEqual(editor_text(self.driver), ECHO + "// kept\n")
        self.assertEqual(self.driver.find_element("id", "arguments").get_attribute("value"),
                         "kept too")

    def test_a_run_opened_by_its_address_keeps_the_visitors_own_code(self):
        status, result = self.studio.run(FIBONACCI, ["4"], True)
        self.assertEqual(status, 200, result)
        self.open_studio()
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")
        set_editor_text(self.driver, ECHO + "// my own\n")
        typed = self.driver.find_element("id", "arguments")
        typed.clear()
        typed.send_keys("my own")
        memo = self.driver.find_element("id", "memo")
        if memo.is_selected():
            reveal(self.driver, "memo").click()
        # A classmate's run, opened by its link, is shown...
        self.driver.get(self.studio.address + "runs/" + result["id"])
        self.wait_for(lambda: self.text_of("listing"), "the run's listing")
        self.assertEqual(editor_text(self.driver), FIBONACCI)
        self.assertTrue(self.driver.find_element("id", "memo").is_selected())
        # ... and the visitor's own program, arguments and memo are there
        # again on the studio's page.
        self.open_studio()
        self.assertEqual(editor_text(self.driver), ECHO + "// my own\n")
        self.assertEqual(self.driver.find_element("id", "arguments").get_attribute("value"),
                         "my own")
        self.assertFalse(self.driver.find_element("id", "memo").is_selected())
        # Once the visitor changes the run opened, it is theirs to keep.
        self.driver.get(self.studio.address + "runs/" + result["id"])
        self.wait_for(lambda: self.text_of("listing"), "the run's listing")
        set_editor_text(self.driver, FIBONACCI + "// changed\n")
        self.open_studio()
        self.assertEqual(editor_text(self.driver), FIBONACCI + "// changed\n")
        self.assertEqual(self.driver.find_element("id", "arguments").get_attribute("value"), "4")
        self.assertTrue(self.driver.find_element("id", "memo").is_selected())

    def test_the_step_page_fits_its_frame_at_1280_by_800_and_1024_by_700(self):
        """Nothing of the studio's header or of the framed step page is cut
        off; the page's title, step counter and controls are in view, and
        fib(4)'s whole tree fits its panel, every label readable."""
        def set_window(width, height):
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.addCleanup(set_window, 1280, 800)
        self.open_studio()
        set_editor_text(self.driver, FIBONACCI)
        self.run_with("4")
        steps = self.driver.find_element("id", "steps")
        for width, height in ((1024, 700), (1280, 800)):
            with self.subTest(size=f"{width}x{height}"):
                set_window(width, height)
                self.driver.switch_to.default_content()
                cut_off = self.driver.execute_script("""
                    return ['fold-code', 'examples', 'arguments', 'run', 'stop', 'more-button',
                            'steps'].filter((id) => {
                        const place = document.getElementById(id).getBoundingClientRect();
                        return !(place.width > 0 && place.left >= 0 && place.top >= 0 &&
                            place.right <= innerWidth && place.bottom <= innerHeight);
                    });""")
                self.assertEqual(cut_off, [])
                self.driver.switch_to.frame(steps)
                try:
                    position = self.wait_for(lambda: re.fullmatch(r"\d+ / (\d+)", self.text_of("position")),
                                             "the step page")
                    last = int(position.group(1))
                    ActionChains(self.driver).send_keys(Keys.END).perform()
                    self.wait_for(lambda: self.text_of("position") == f"{last} / {last}", "the last step")
                    self.wait_for(lambda: self.driver.execute_script("return innerWidth") < width,
                                  "the frame's new size")
                    self.assertEqual([id for id, seen in self.driver.execute_script(HEADER_SHOWN) if not seen], [])
                    self.assertLessEqual(self.driver.execute_script(
                        "return document.documentElement.scrollWidth - innerWidth"), 0)
                    tree = self.driver.execute_script(TREE_FACTS + "return stepPageTree();")
                    self.assertEqual(tree["drawn"], 9)
                    self.assertEqual(tree["outside"], [])
                    self.assertEqual(tree["overlaps"], [])
                    self.assertGreaterEqual(tree["smallestText"], 10)
                finally:
                    self.driver.switch_to.default_content()

    def studio_example(self, name):
        """The path of the example NAME, which the studio offers."""
        examples = json.loads(self.studio.request("GET", "/api/examples")[2])
        self.assertIn(name, [example["name"] for example in examples])
        return os.path.join(PROJECT_DIR, "examples", name)


class Accessible(unittest.TestCase):
    """axe-core, loaded into the studio's page, finds no violation on it at
    its start, after a run (output, listing and framed page shown) and with
    a compile error shown, at three window sizes: every control has a name,
    every text reads at 4.5:1, everything is in a landmark and every region
    that scrolls takes the keys."""

    SIZES = [(1024, 700), (1366, 768), (1920, 1080)]

    @classmethod
    def setUpClass(cls):
        cls.axe = accessibility.axe_script()
        cls.studio = Studio(*PROGRAM_LIMITS)
        cls.browser = headless_chromium()
        cls.driver = cls.browser.__enter__()
        cls.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        cls.driver.set_script_timeout(PATIENCE_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.studio.remove()

    def text_of(self, element_id):
        return self.driver.find_element("id", element_id).get_attribute("textContent")

    def set_window(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def at_start(self):
        """A first visit: the first example in the editor, nothing run."""
        self.driver.get(self.studio.address)
        self.driver.execute_script("localStorage.clear();")
        self.driver.get(self.studio.address)
        wait_until(lambda: editor_text(self.driver), "the first example")
        self.assertFalse(has_page(self.driver, self.driver.find_element("id", "steps")))

    def run_program(self, source, arguments):
        set_editor_text(self.driver, source)
        typed = self.driver.find_element("id", "arguments")
        typed.clear()
        typed.send_keys(arguments)
        button = self.driver.find_element("id", "run")
        button.click()
        wait_until(lambda: button.is_enabled() and not self.text_of("messages")
                   .startswith("Running"), "the run's answer")

    def after_a_run(self):
        """fib(7): an output, and a listing longer than the window."""
        self.run_program(FIBONACCI, "7")
        self.assertEqual(self.text_of("output"), "21\n")
        self.assertTrue(self.text_of("listing").startswith("fib(n = 7)"))
        self.assertTrue(has_page(self.driver, self.driver.find_element("id", "steps")))

    def with_an_error(self):
        """A compile error: the compiler's messages, and the line it names marked."""
        self.run_program("int main()\n{\n    return missing; // not declared\n}\n", "")
        self.assertTrue(self.text_of("messages").startswith("compile error\n"))
        self.assertTrue(self.driver.find_elements("css selector", "#editor .compile-error"))

    def folded_with_the_menu_open(self):
        """After a run, the code folded away (the menu More is opened where
        it is shown, at each size)."""
        self.after_a_run()
        self.driver.find_element("id", "fold-code").click()
        self.assertTrue(self.driver.execute_script("return document.getElementById('code').hidden"))

    def test_axe_finds_nothing_at_start_after_a_run_and_with_an_error(self):
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")
        self.addCleanup(self.set_window, 1280, 800)
        for state, reach in [("at its start", self.at_start), ("after a run", self.after_a_run),
                             ("with an error", self.with_an_error),
                             ("folded, its menu open", self.folded_with_the_menu_open)]:
            reach()
            for width, height in self.SIZES:
                with self.subTest(state=state, size=f"{width}x{height}"):
                    self.set_window(width, height)
                    wait_until(lambda: self.driver.execute_script("return innerWidth") == width,
                               "the window's new size")
                    if state.startswith("folded"):
                        reveal(self.driver, "memo")
                    # The framed step-through page is checked on its own
                    # (tests/step_page/step_page_test.py).
                    self.assertEqual(accessibility.violations(self.driver, self.axe, ["#steps"]),
                                     [])

    def test_the_keys_reach_and_scroll_the_editor_the_output_and_the_listing(self):
        """At 1024 x 700, a program longer than its editor and a listing
        longer than its panel: Tab goes from the input box to the output
        and the listing, and keys alone scroll the results and the editor."""
        self.addCleanup(self.set_window, 1280, 800)
        self.set_window(1024, 700)
        self.driver.get(self.studio.address)
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")
        self.run_program(FIBONACCI + "// a line\n" * 40, "7")
        # The step-through page takes the keys once it is loaded.
        wait_until(lambda: self.driver.execute_script("return document.activeElement.id") == "steps",
                   "the step view to take the keys")
        scrolled = ("const region = document.querySelector(arguments[0]);"
                    "return [region.scrollTop, region.scrollHeight - region.clientHeight];")
        for selector in ["#code", "#editor .CodeMirror-scroll"]:
            top, room = self.driver.execute_script(scrolled, selector)
            self.assertEqual(top, 0, selector)
            self.assertGreater(room, 0, selector)
        self.driver.execute_script("document.getElementById('input').focus();")
        for reached in ["output", "listing"]:
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            self.assertEqual(self.driver.execute_script("return document.activeElement.id"), reached)
        for selector, keys in [
                ("#code", lambda chain: chain.send_keys(Keys.END)),
                ("#editor .CodeMirror-scroll", lambda chain: chain.key_down(Keys.CONTROL)
                 .send_keys(Keys.END).key_up(Keys.CONTROL)),
        ]:
            with self.subTest(selector):
                if selector.startswith("#editor"):
                    self.driver.execute_script(
                        "document.querySelector('#editor .CodeMirror').CodeMirror.focus();")
                keys(ActionChains(self.driver)).perform()
                wait_until(lambda: self.driver.execute_script(scrolled, selector)[0] > 0,
                           selector + " to scroll")


# The sizes of a learner's laptop: the most common, a small one and a large one.
LAPTOP_SIZES = [(1024, 700), (1366, 768), (1920, 1080)]

# A merge sort: merge's frame has seven variables, three calls wait for it.
MERGE_SORT = program("std::vector<int> v = {5, 2, 7, 1, 9, 3, 8, 6};\n"
                     "sort(v, 0, v.size());\nstd::printf(\"%d\\n\", v[0]);").replace(
    "int main", "#include <vector>\n\nvoid merge(std::vector<int>& v, int lo, int mid, int hi)\n{\n"
    "    std::vector<int> tmp;\n    int i = lo, j = mid;\n"
    "    while (i < mid && j < hi) tmp.push_back(v[i] < v[j] ? v[i++] : v[j++]);\n"
    "    while (i < mid) tmp.push_back(v[i++]);\n    while (j < hi) tmp.push_back(v[j++]);\n"
    "    for (int k = 0; k < hi - lo; ++k) v[lo + k] = tmp[k];\n}\n\n"
    "void sort(std::vector<int>& v, int lo, int hi)\n{\n    if (hi - lo < 2) return;\n"
    "    int mid = (lo + hi) / 2;\n    sort(v, lo, mid);\n    sort(v, mid, hi);\n    merge(v, lo, mid, hi);\n}\n\n"
    "int main", 1)

# A search tree made by a recursive insert: objects in memory.
TREE_INSERT = program("Node* root = nullptr;\nint keys[] = {5, 3, 8, 1, 4, 7, 9, 2, 6};\n"
                      "for (int k : keys) root = insert(root, k);\nstd::printf(\"%d\\n\", root->key);").replace(
    "int main", "struct Node {\n    int key;\n    Node* left;\n    Node* right;\n};\n\n"
    "Node* insert(Node* root, int key)\n{\n    if (root == nullptr) return new Node{key, nullptr, nullptr};\n"
    "    if (key < root->key) root->left = insert(root->left, key);\n"
    "    else root->right = insert(root->right, key);\n    return root;\n}\n\nint main", 1)

# The header's top and bottom, and its title and controls shown (those of
# the menu More when it is closed are not), each as [id, left, right, top,
# bottom].
HEADER_CONTROLS = """
const header = document.querySelector('header').getBoundingClientRect();
const shown = Array.from(document.querySelectorAll('header h1, #controls button, #controls select,'
    + ' #controls input, #controls a')).filter((item) => item.getClientRects().length > 0);
return {header: [header.top, header.bottom], controls: shown.map((item) => {
    const place = item.getBoundingClientRect();
    return [item.id || item.tagName, place.left, place.right, place.top, place.bottom];
})};
"""

# Where the stack's frames are, in the framed step page: how many are wholly
# in the stack's panel with every variable wholly shown in them.
WHOLE_FRAMES = """
const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 &&
    a.bottom <= b.bottom + 0.5;
const view = document.getElementById('stack-view').getBoundingClientRect();
return Array.from(document.querySelectorAll('#stack .frame')).filter((frame) => {
    const place = frame.getBoundingClientRect();
    return place.height > 0 && inside(place, view) && Array.from(frame.querySelectorAll('.variable'))
        .every((v) => inside(v.getBoundingClientRect(), place) &&
            inside(v.getBoundingClientRect(), frame.querySelector('.variables').getBoundingClientRect()));
}).length;
"""

# Answers the page's next POST /api/runs with each of arguments[0],
# [status, Retry-After], in turn before the studio answers; counts the
# page's runs asked for, and keeps every text the messages show.
BUSY_STUDIO = """
window.busyAnswers = arguments[0].slice();
window.runsAsked = 0;
window.messagesShown = [];
const studioFetch = window.fetch;
window.fetch = (address, options) => {
    if (String(address).startsWith('/api/runs?')) {
        window.runsAsked++;
        const answer = window.busyAnswers.shift();
        if (answer !== undefined) {
            return Promise.resolve(new Response(JSON.stringify({error: 'busy'}), {status: answer[0],
                headers: {'Retry-After': answer[1], 'Content-Type': 'application/json'}}));
        }
    }
    return studioFetch(address, options);
};
const messages = document.getElementById('messages');
new MutationObserver(() => window.messagesShown.push(messages.textContent))
    .observe(messages, {childList: true, characterData: true, subtree: true});
"""


class OnALaptop(unittest.TestCase):
    """At a laptop's sizes: the header on one line, the code folded away and
    back by a click or the key E (in the step page too), the framed step
    page's controls whole, four frames with their variables and a third of
    the page for memory at 1366 x 768 with the code folded; a busy studio
    asked again after the time it says, a bounded number of times."""

    @classmethod
    def setUpClass(cls):
        cls.studio = Studio(*PROGRAM_LIMITS)
        cls.browser = headless_chromium()
        cls.driver = cls.browser.__enter__()
        cls.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.studio.remove()

    def setUp(self):
        self.addCleanup(self.set_window, 1280, 800)
        self.addCleanup(self.driver.execute_script, "localStorage.clear();")

    def set_window(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        wait_until(lambda: self.driver.execute_script("return innerWidth") == width, "the window's new size")

    def text_of(self, element_id):
        return self.driver.find_element("id", element_id).get_attribute("textContent")

    def run_program(self, source, arguments=""):
        self.driver.get(self.studio.address)
        wait_until(lambda: editor_text(self.driver), "the first example")
        set_editor_text(self.driver, source)
        typed = self.driver.find_element("id", "arguments")
        typed.clear()
        typed.send_keys(arguments)
        button = self.driver.find_element("id", "run")
        button.click()
        wait_until(lambda: button.is_enabled() and not self.text_of("messages").startswith(
            ("Running", "The studio is busy")), "the run's answer")

    def in_steps(self, script, *arguments):
        """What SCRIPT answers in the framed step page, once it shows a step."""
        self.driver.switch_to.frame(self.driver.find_element("id", "steps"))
        try:
            wait_until(lambda: self.driver.execute_script(
                "const p = document.getElementById('position'); return p !== null && / \\/ [1-9]/.test(p.textContent);"),
                "the step page")
            return self.driver.execute_script(script, *arguments)
        finally:
            self.driver.switch_to.default_content()

    def folded(self):
        return self.driver.execute_script("return document.getElementById('code').hidden;")

    def test_the_header_is_one_line_and_the_code_folds_away_and_back(self):
        self.run_program(MERGE_SORT)
        # The key E where no field takes text, in the step page and in the
        # studio's own page, and the button, each fold and unfold.
        ways = [("E in the step page", lambda: self.in_steps(
                    "document.body.focus(); return true;") and self.press_in_steps("e")),
                ("E in the page", lambda: self.driver.execute_script("document.activeElement.blur();") or
                    ActionChains(self.driver).send_keys("e").perform()),
                ("Hide code", lambda: self.driver.find_element("id", "fold-code").click())]
        for name, fold in ways:
            for width, height in LAPTOP_SIZES:
                self.set_window(width, height)
                for folded in (True, False):
                    with self.subTest(way=name, size=f"{width}x{height}", folded=folded):
                        fold()
                        wait_until(lambda: self.folded() == folded, "the code to fold or unfold")
                        self.assertEqual(self.driver.find_element("id", "fold-code").get_attribute(
                            "aria-expanded"), str(not folded).lower())
                        shown = self.driver.execute_script(HEADER_CONTROLS)
                        top, bottom = shown["header"]
                        # One line: every control between the header's top and
                        # bottom, the header less than two controls high, and
                        # nothing past the window's right edge.
                        tallest = max(b - t for _, _, _, t, b in shown["controls"])
                        self.assertLess(bottom - top, 1.8 * tallest, shown)
                        for item, left, right, item_top, item_bottom in shown["controls"]:
                            self.assertTrue(left >= 0 and right <= width and item_top >= top and
                                            item_bottom <= bottom, (item, shown))
                        frame = self.driver.find_element("id", "steps").rect
                        self.assertAlmostEqual(frame["width"], width, delta=2 if folded else width * 0.7)
                        if not folded:
                            self.assertLess(frame["width"], 0.7 * width)
                        self.assertEqual([id for id, seen in self.in_steps(HEADER_SHOWN, ["next-call"])
                                          if not seen], [])

    def press_in_steps(self, key):
        self.driver.switch_to.frame(self.driver.find_element("id", "steps"))
        try:
            ActionChains(self.driver).send_keys(key).perform()
        finally:
            self.driver.switch_to.default_content()
        return True

    def test_with_the_code_folded_the_stack_and_memory_have_room(self):
        """At 1366 x 768, the code folded: at merge's last line (11 of
        MERGE_SORT) main and the four calls whole with every variable; at
        the tree's last step, the memory panel a third of the frame high."""
        self.set_window(1366, 768)
        for source, function, line, check in [
                (MERGE_SORT, "merge", 11, lambda: wait_until(lambda: self.in_steps(WHOLE_FRAMES) >= 5,
                                                            "five whole frames")),
                (TREE_INSERT, None, None, lambda: self.assertGreaterEqual(*self.in_steps(
                    "return [document.getElementById('memory-panel').getBoundingClientRect().height,"
                    " innerHeight / 3];")))]:
            with self.subTest(function=function):
                self.run_program(source)
                self.driver.find_element("id", "fold-code").click()
                wait_until(lambda: self.in_steps("return innerWidth") == 1366, "the frame's new width")
                # The step, from the page's own data: the first at LINE of
                # a call of FUNCTION, else the last.
                step = self.in_steps("""
                    const data = JSON.parse(document.getElementById('run-data').textContent);
                    const found = data.steps.findIndex((s) => s[0] === 'line' && s[1] > 0 &&
                        data.calls[s[1] - 1][0] === arguments[0] && s[6] === arguments[1]);
                    const step = found < 0 ? data.steps.length - 1 : found;
                    location.hash = '#step=' + step;
                    return step;""", function, line)
                wait_until(lambda: self.in_steps("return document.getElementById('position').textContent")
                           .startswith(f"{step} / "), f"step {step}")
                check()

    def test_a_busy_studio_is_asked_again_after_the_time_it_says(self):
        busy = "The studio is busy: trying again in %d s"
        for name, answers, asked, waits, last in [
                ("two 503s", [[503, "2"], [503, "2"]], 3, [busy % 2, busy % 1], ""),
                ("one 429", [[429, "1"]], 2, [busy % 1], ""),
                ("busy past the bound", [[503, "1"]] * 9, 5, [busy % 1],
                 "The studio is still busy after 5 tries: try again in a minute or two.")]:
            with self.subTest(name):
                self.driver.get(self.studio.address)
                wait_until(lambda: editor_text(self.driver), "the first example")
                set_editor_text(self.driver, FIBONACCI)
                self.driver.execute_script(BUSY_STUDIO, answers)
                typed = self.driver.find_element("id", "arguments")
                typed.clear()
                typed.send_keys("3")
                button = self.driver.find_element("id", "run")
                button.click()
                wait_until(lambda: button.is_enabled(), "the run's answer")
                self.assertEqual(self.driver.execute_script("return window.runsAsked"), asked)
                seen = self.driver.execute_script("return window.messagesShown")
                for wait in waits:
                    self.assertIn(wait, seen)
                self.assertEqual(self.text_of("messages"), last)
                self.assertEqual(self.text_of("output"), "" if last else "3\n")

class NotKept(unittest.TestCase):
    """A run too large for the studio to keep is shown without a link."""

    def test_the_link_is_offered_only_for_a_run_kept(self):
        # Of a run, at most 1 MiB is kept: fib(12)'s results take more.
        studio = Studio("--cache-mib", "8", "--cache-result-mib", "1", *PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        with headless_chromium() as driver:
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1,
                "uploadThroughput": -1})
            driver.get(studio.address)
            set_editor_text(driver, FIBONACCI)
            link = driver.find_element("id", "link")
            for argument, kept in [("12", False), ("3", True), ("12", False)]:
                with self.subTest(argument=argument):
                    typed = driver.find_element("id", "arguments")
                    typed.clear()
                    typed.send_keys(argument)
                    run = driver.find_element("id", "run")
                    run.click()
                    wait_until(lambda: run.is_enabled() and driver.find_element(
                        "id", "listing").get_attribute("textContent").startswith(
                            "fib(n = %s)" % argument), "the run's answer")
                    self.assertEqual(reveal(driver, "link").is_displayed(), kept)
                    if kept:
                        driver.get(link.get_attribute("href"))
                        wait_until(lambda: driver.find_element("id", "listing").get_attribute(
                            "textContent").startswith("fib(n = 3)"), "the run at its address")
                        set_editor_text(driver, FIBONACCI)
                        link = driver.find_element("id", "link")
                    else:
                        self.assertIn("no step-through page or link", driver.find_element(
                            "id", "messages").get_attribute("textContent"))


class EmbedCode(unittest.TestCase):
    """A studio that lets a course's site frame its runs' pages offers the
    code that does it, for a run kept; one that does not offers nothing."""

    def test_the_embed_code_frames_the_runs_page(self):
        for options, offered in [([], False), (["--embed-origin", "https://course.school.example"], True)]:
            with self.subTest(options=options):
                studio = Studio(*options, *PROGRAM_LIMITS)
                self.addCleanup(studio.remove)
                with headless_chromium() as driver:
                    driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                        "offline": False, "latency": 0, "downloadThroughput": -1,
                        "uploadThroughput": -1})
                    driver.get(studio.address)
                    set_editor_text(driver, FIBONACCI)
                    driver.find_element("id", "arguments").send_keys("3")
                    run = driver.find_element("id", "run")
                    run.click()
                    wait_until(lambda: run.is_enabled() and driver.find_element(
                        "id", "listing").get_attribute("textContent").startswith("fib(n = 3)"),
                        "the run's answer")
                    embed = reveal(driver, "embed")
                    self.assertEqual(embed.is_displayed(), offered)
                    if not offered:
                        continue
                    embed.click()
                    code = driver.find_element("id", "embed-code")
                    wait_until(code.is_displayed, "the embed code")
                    page = driver.find_element("id", "steps").get_attribute("src")
                    self.assertEqual(code.get_attribute("value"), '<iframe src="%s" title="A run of'
                                     ' recursion, step by step" width="1000" height="700"'
                                     ' sandbox="allow-scripts"></iframe>' % page)
                    self.assertIn("https://course.school.example:443", driver.find_element(
                        "id", "embed-origins").text)


class Progress(unittest.TestCase):
    """What a run is doing, on a studio that records one run at a time:
    a run of the test's holds it (tests/support/studio.py's WAITS_FOR_GO), so that the
    page's run waits in line, then records its call until it too is let go."""

    def test_the_page_tells_what_its_run_is_doing(self):
        studio = Studio("--jobs", "1", "--seconds", "1", "--wall-seconds", str(PATIENCE_SECONDS))
        self.addCleanup(studio.remove)
        with headless_chromium() as driver, concurrent.futures.ThreadPoolExecutor(1) as pool:
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            holding = pool.submit(studio.run, WAITS_FOR_GO % "held", (), None, "holding-run")
            wait_until(lambda: studio.progress("holding-run") == {"state": "recording", "calls": 1, "max_calls": 2000},
                       "the holding run to record its call")
            driver.get(studio.address)
            set_editor_text(driver, WAITS_FOR_GO % "the page's")
            driver.find_element("id", "run").click()

            def says(pattern):
                return wait_until(lambda: re.search(pattern, driver.find_element(
                    "id", "messages").get_attribute("textContent")), pattern)
            says("^Running: waiting in line at place 1 ")
            studio.release(1)
            self.assertEqual(holding.result()[0], 200)
            says("^Running: recording call 1 of at most 2000 ")
            studio.release(2)
            wait_until(lambda: driver.find_element("id", "run").is_enabled(), "the answer")
            self.assertEqual(driver.find_element("id", "output").get_attribute("textContent"),
                             "released\n")
            self.assertEqual(driver.find_element("id", "messages").get_attribute("textContent"),
                             "")

    def test_a_run_is_stopped_and_the_results_before_are_marked_stale(self):
        studio = Studio("--seconds", "1", "--wall-seconds", str(PATIENCE_SECONDS))
        self.addCleanup(studio.remove)
        with headless_chromium() as driver:
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            driver.get(studio.address)

            def text_of(element_id):
                return driver.find_element("id", element_id).get_attribute("textContent")

            def stale():
                return [element_id for element_id in ["results", "steps"] if "stale" in
                        driver.find_element("id", element_id).get_attribute("class").split()]
            run, stop = driver.find_element("id", "run"), driver.find_element("id", "stop")
            set_editor_text(driver, program('std::puts("before");'))
            run.click()
            wait_until(lambda: text_of("output") == "before\n", "the first run's answer")
            wait_until(lambda: run.is_enabled() and not stop.is_enabled(), "the first answer")
            self.assertEqual(stale(), [])
            set_editor_text(driver, WAITS_FOR_GO % "stopped by the page")
            run.click()
            wait_until(lambda: text_of("messages").startswith(
                "Running: recording call 1 of at most 2000 "), "the run's call")
            self.assertEqual(stale(), ["results", "steps"])
            stop.click()
            wait_until(lambda: run.is_enabled(), "the stopped run's answer")
            self.assertEqual(text_of("messages"), "Stopped: the run was stopped before it ended."
                             " The results shown are those of the run before.")
            self.assertEqual((stale(), text_of("output")), (["results", "steps"], "before\n"))
            wait_until(lambda: not processes_of(studio.uids(), running=True),
                       "the sandbox to end")


if __name__ == "__main__":
    unittest.main(verbosity=2)
