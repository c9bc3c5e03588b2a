"""Checks, in headless Chromium, the arrays the step-through page draws as
cells: at every step of five small learner programs (a flood fill of a
global grid, a quicksort of main's array through a pointer, a binary search
over a std::vector, a malloc'd array filled through a pointer that moves on,
in C, and an array of 60), each array's cells in the stack, the Globals panel
and the memory panel against the steps as data (tools/step_calls.sh
OUT.json): their indices, their elements, the cells marked changed (those
whose element differs from the step before, or differed there from the one
before it) and the names of the pointers and indices at them; a long array
folded with a button that the keyboard opens; a grid's box that takes the
focus; and axe-core finds nothing at three window sizes.

Usage: /usr/bin/python3 tests/step_page/array_cells_test.py   (needs gdb,
g++, gcc, chromium, chromium-driver and python3-selenium)
"""

import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

PROJECT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(PROJECT / "browser"))
from headless_chromium import console_messages, headless_chromium, open_page, page_url  # noqa: E402
sys.path.insert(0, str(PROJECT / "tests" / "support"))
import accessibility  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

FLOOD_FILL = """#include <cstdio>

int grid[4][5] = {{0, 0, 1, 0, 0}, {0, 1, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 0, 0, 1, 0}};

void fill(int r, int c)
{
    if (r < 0 || r >= 4 || c < 0 || c >= 5 || grid[r][c] != 0) {
        return;
    }
    grid[r][c] = 2;
    fill(r + 1, c);
    fill(r, c + 1);
}

int main()
{
    fill(0, 0);
    std::printf("%d\\n", grid[3][4]);
}
"""

QUICKSORT = """#include <cstdio>

void quicksort(int* a, int lo, int hi)
{
    if (lo >= hi) {
        return;
    }
    int pivot = a[hi];
    int i = lo;
    for (int j = lo; j < hi; j++) {
        if (a[j] < pivot) {
            int t = a[i];
            a[i] = a[j];
            a[j] = t;
            i++;
        }
    }
    int t = a[i];
    a[i] = a[hi];
    a[hi] = t;
    quicksort(a, lo, i - 1);
    quicksort(a, i + 1, hi);
}

int main()
{
    int arr[6] = {3, 1, 4, 1, 5, 2};
    quicksort(arr, 0, 5);
    std::printf("%d %d\\n", arr[0], arr[5]);
}
"""

BINARY_SEARCH = """#include <cstdio>
#include <vector>

int search(const std::vector<int>& values, int key, int lo, int hi)
{
    if (lo > hi) {
        return -1;
    }
    int mid = (lo + hi) / 2;
    if (values[mid] == key) {
        return mid;
    }
    if (values[mid] < key) {
        return search(values, key, mid + 1, hi);
    }
    return search(values, key, lo, mid - 1);
}

int main()
{
    std::vector<int> values = {1, 3, 5, 7, 9, 11, 13};
    std::printf("%d\\n", search(values, 11, 0, 6));
}
"""

HEAP_FILL = """#include <stdio.h>
#include <stdlib.h>

void fill(int *a, int n, int v)
{
    if (n == 0) {
        return;
    }
    int k = 0;
    a[k] = v;
    fill(a + 1, n - 1, v * 2);
}

int main(void)
{
    int *a = malloc(4 * sizeof(int));
    a[0] = 0; a[1] = 0; a[2] = 0; a[3] = 0;
    fill(a, 4, 1);
    printf("%d\\n", a[3]);
    free(a);
    return 0;
}
"""

LONG_ARRAY = """#include <cstdio>

int total(const int* a, int n)
{
    return n == 0 ? 0 : a[n - 1] + total(a, n - 1);
}

int main()
{
    int many[60];
    for (int k = 0; k < 60; k++) {
        many[k] = k * 3;
    }
    std::printf("%d\\n", total(many, 3));
}
"""


def int_or_none(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


def pointed(text):
    """The name and index a pointer's value "→ arr[3]" leads to, or None."""
    if text is None or not text.startswith("\u2192 ") or not text.endswith("]") or "[" not in text:
        return None
    name, index = text[2:-1].split("[", 1)
    return name, int(index)


def pointer_and_indices(array, pointer, names, size):
    """The marks on ARRAY (size SIZE) from the current frame VARIABLES
    (name to value): the pointer POINTER where it leads into it, and each of
    NAMES as an index counted from where the pointer leads."""
    def marks(variables):
        found = {}
        target = pointed(variables.get(pointer))
        offset = 0
        if pointer is not None:
            if target is None or target[0] != array.split(":")[-1]:
                return found
            offset = target[1]
            if offset < size:
                found.setdefault(str(offset), []).append(pointer)
        for name in names:
            value = int_or_none(variables.get(name))
            if value is not None and 0 <= offset + value < size:
                found.setdefault(str(offset + value), []).append(name)
        return found
    return marks


def grid_pair(variables):
    """The mark "r,c" of a flood fill's (r, c) where it is in the grid."""
    r, c = int_or_none(variables.get("r")), int_or_none(variables.get("c"))
    return {f"{r},{c}": ["r,c"]} if r is not None and c is not None and 0 <= r < 4 and 0 <= c < 5 else {}


# Each program: its file, and by function the array its current frame's
# variables mark (where: "f:N" a frame's own, "f:0" main's, "g" a global,
# "o:@1" a heap block) and how, from what the program's source says its
# variables are: which is a pointer into the array, which its indices.
PROGRAMS = {
    "flood": ("flood.cpp", FLOOD_FILL, {"fill": ("g:grid", grid_pair)}),
    "quicksort": ("quick.cpp", QUICKSORT, {
        "quicksort": ("f:0:arr", pointer_and_indices("arr", "a", ["lo", "hi", "i", "j"], 6))}),
    "search": ("search.cpp", BINARY_SEARCH, {
        "search": ("own:values", pointer_and_indices("values", None, ["lo", "hi", "mid"], 7))}),
    "heap": ("heap.c", HEAP_FILL, {
        "fill": ("o:@1:*", pointer_and_indices("@1", "a", ["k"], 4)),
        "main": ("o:@1:*", pointer_and_indices("@1", "a", [], 4))}),
    "long": ("long.cpp", LONG_ARRAY, {
        "total": ("f:0:many", pointer_and_indices("many", "a", [], 60)),
        "main": ("f:0:many", pointer_and_indices("many", None, ["k"], 60))}),
}

# Every array drawn as cells at the step shown: where (as PROGRAMS), its
# name, and its cells in order, each [index, element, changed, [marks]];
# and whether a "… N more" button stands in it, with its text.
CELLS = """
const where = (box) => {
    if (box.closest('#globals')) return 'g';
    if (box.closest('#returned')) return 'returned';
    const object = box.closest('#memory .object');
    if (object) return 'o:' + object.dataset.id;
    const frame = box.closest('#stack .frame');
    return frame ? 'f:' + (frame.querySelector('.number').textContent.slice(1) || '0') : 'elsewhere';
};
const nameOf = (box) => {
    if (box.closest('#memory')) return box.closest('.field').querySelector('.name').textContent;
    let item = box.previousElementSibling;
    while (item && !item.classList.contains('variable')) item = item.previousElementSibling;
    return item ? item.textContent.split(' = ')[0] : '';
};
return Array.from(document.querySelectorAll('.cells'), (box) => ({
    id: where(box) + ':' + nameOf(box),
    cells: Array.from(box.querySelectorAll('.cell[data-index]'), (cell) => [cell.dataset.index,
        cell.querySelector('.cell-value').textContent, cell.classList.contains('changed'),
        Array.from(cell.querySelectorAll('.cell-mark'), (mark) => mark.textContent)]),
    more: Array.from(box.querySelectorAll('.cells-more'), (button) => button.textContent),
}));
"""

NEXT_STEP = "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight'}));\n"


def elements(text):
    """The elements of an array's value TEXT of ints, by index ("3", or
    "2,4" in a grid), or None for a value that is no array."""
    if text is None or not text.startswith("{"):
        return None
    value = json.loads(text.replace("{", "[").replace("}", "]"))
    if all(isinstance(row, list) for row in value):
        return {f"{r},{c}": str(e) for r, row in enumerate(value) for c, e in enumerate(row)}
    return {str(i): str(e) for i, e in enumerate(value)}


def arrays_of(step):
    """The arrays of a step as data (STEP), by id as CELLS names them: the
    frames', the globals' and the heap blocks' fields."""
    found = {}
    for frame in step["frames"]:
        for v in frame["variables"]:
            found[f"f:{frame['call']}:{v['name']}"] = v["value"]
    for v in step["globals"]:
        found["g:" + v["name"]] = v["value"]
    for o in step["objects"]:
        for v in o["fields"]:
            found[f"o:{o['id']}:{v['name']}"] = None if o["deleted"] else v["value"]
    return {key: value for key, value in found.items() if elements(value) is not None}


def differing(now, before):
    """The indices of the elements of NOW that differ in BEFORE (both
    elements or None): none where there was no array before."""
    if now is None or before is None:
        return set()
    return {key for key, e in now.items() if before.get(key) != e}


def run_tool(*command):
    result = subprocess.run(command, cwd=PROJECT, capture_output=True, text=True)
    if result.returncode != 0 or result.stderr:
        raise RuntimeError(f"{command}: status {result.returncode}: {result.stderr}")


def setUpModule():
    global work, browser_context, driver, made
    work = pathlib.Path(tempfile.mkdtemp(prefix="array-cells-test-"))
    made = {}
    jobs = []
    for name, (file, source, _) in PROGRAMS.items():
        (work / file).write_text(source)
        for out in [work / (name + ".html"), work / (name + ".json")]:
            jobs.append((out, subprocess.Popen(["tools/step_calls.sh", str(out), "--lines", "--source",
                                                str(work / file)], cwd=PROJECT, stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE, text=True)))
    for out, job in jobs:
        _, errors = job.communicate()
        if job.returncode != 0 or errors:
            raise RuntimeError(f"{out}: status {job.returncode}: {errors}")
    browser_context = headless_chromium()
    driver = browser_context.__enter__()


def tearDownModule():
    browser_context.__exit__(None, None, None)
    shutil.rmtree(work, ignore_errors=True)


class ArrayCells(unittest.TestCase):

    def open(self, name, step):
        driver.get("about:blank")
        console_messages(driver)
        open_page(driver, page_url(work / (name + ".html"), step))
        WebDriverWait(driver, 10).until(
            lambda d: d.find_element("id", "position").text.startswith(f"{step} /"))

    def test_every_step_shows_the_arrays_as_their_steps_as_data_say(self):
        """At every step, each array drawn as cells (and none else), with
        their indices and elements, changed exactly where an element differs
        from the step before or differed there, and the current call's
        pointer and indices marked where the program's source says they
        lead (line steps, where the current call is the last frame)."""
        for name, (_, _, marking) in PROGRAMS.items():
            with self.subTest(program=name):
                steps = json.loads((work / (name + ".json")).read_text())["steps"]
                self.open(name, 0)
                history = [{}, {}]
                marked = 0
                for number, step in enumerate(steps, start=1):
                    shown = {box["id"]: box for box in driver.execute_script(NEXT_STEP + CELLS)
                             if not box["id"].startswith("returned:")}
                    arrays = {key: elements(value) for key, value in arrays_of(step).items()}
                    before, earlier = history[-1], history[-2]
                    history.append(arrays)
                    # The page shows a returning call's frame apart, and
                    # not as cells.
                    drawn_calls = {f"f:{f['call']}" for f in step["frames"]} - (
                        {f"f:{step['frames'][-1]['call']}"} if step["kind"] == "return" else set())
                    wanted = {key: a for key, a in arrays.items()
                              if not key.startswith("f:") or key.rsplit(":", 1)[0] in drawn_calls}
                    self.assertEqual(sorted(shown), sorted(wanted), f"step {number}")
                    current = step["frames"][-1]
                    variables = {v["name"]: v["value"] for v in current["variables"]}
                    rule = marking.get(current["function"])
                    marks_on = None
                    if rule is not None and step["kind"] == "line":
                        marks_on = rule[0].replace("own:", f"f:{current['call']}:")
                        marked += 1
                    for key, array in wanted.items():
                        cells = shown[key]["cells"]
                        folded = len(array) > 40
                        indices = [str(i) for i in list(range(16)) + list(range(len(array) - 8, len(array)))] \
                            if folded else list(array)
                        self.assertEqual([c[0] for c in cells], indices, f"step {number} {key}")
                        self.assertEqual([c[1] for c in cells], [array[i] for i in indices], f"step {number} {key}")
                        changed = differing(array, before.get(key)) | (
                            differing(before.get(key), earlier.get(key)) & set(array))
                        self.assertEqual({c[0] for c in cells if c[2]}, changed & set(indices),
                                         f"step {number} {key}")
                        self.assertEqual(shown[key]["more"], [f"\u2026 {len(array) - 24} more"] if folded else [])
                        if marks_on is not None:
                            want = {i: m for i, m in rule[1](variables).items() if i in indices} \
                                if key == marks_on else {}
                            self.assertEqual({c[0]: c[3] for c in cells if c[3]}, want, f"step {number} {key}")
                self.assertGreater(marked, 3, "line steps whose marks were checked")
                self.assertEqual([m for m in console_messages(driver) if m[0] == "SEVERE"], [])

    def test_the_variables_keep_their_text_whole(self):
        """An array's variable keeps its text whole in its element, "name =
        value", beside its cells, in the stack and in the Globals panel."""
        for name, selector, text in [
                ("quicksort", "#stack .frame.main .variable", "arr = {3, 1, 4, 1, 5, 2}"),
                ("flood", "#globals .variable",
                 "grid = {{0, 0, 1, 0, 0}, {0, 1, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 0, 0, 1, 0}}")]:
            with self.subTest(program=name):
                steps = json.loads((work / (name + ".json")).read_text())["steps"]
                first = next(n for n, step in enumerate(steps, start=1) if step["frames"][-1]["call"] != 0)
                self.open(name, first)
                self.assertEqual(driver.execute_script(
                    f"return document.querySelector('{selector}').textContent"), text)

    def test_a_long_array_folds_and_the_keyboard_opens_it(self):
        """The 60 elements of main's array show their first 16 and last 8
        around a button, which Tab reaches and Enter opens: then all 60,
        the focus on them."""
        steps = json.loads((work / "long.json").read_text())["steps"]
        step = next(n for n, s in enumerate(steps, start=1) if s["frames"][-1]["function"] == "total")
        self.open("long", step)
        count = "return document.querySelectorAll('#stack .frame.main .cell[data-index]').length"
        self.assertEqual(driver.execute_script(count), 24)
        body = driver.find_element("tag name", "body")
        body.click()
        button = driver.find_element("css selector", "#stack .frame.main .cells-more")
        for _ in range(40):
            if driver.switch_to.active_element == button:
                break
            driver.switch_to.active_element.send_keys(Keys.TAB)
        self.assertEqual(driver.switch_to.active_element, button, "Tab reaches the button")
        button.send_keys(Keys.ENTER)
        WebDriverWait(driver, 10).until(lambda d: d.execute_script(count) == 60)
        self.assertEqual(driver.execute_script(
            "return Array.from(document.querySelectorAll('#stack .frame.main .cell'), (c) => c.dataset.index)"
            ".join(' ')"), " ".join(str(i) for i in range(60)))
        self.assertTrue(driver.execute_script(
            "return document.activeElement.classList.contains('cells')"
            " && document.activeElement.closest('.frame.main') !== null"))
        self.assertEqual(driver.execute_script("return document.querySelectorAll('.cells-more').length"), 0)
        # It stays open at the next step.
        driver.execute_script(NEXT_STEP)
        self.assertEqual(driver.execute_script(count), 60)

    def test_a_grid_scrolls_in_a_box_that_takes_the_focus(self):
        """The grid's box is bounded, scrolls, takes the focus and is named."""
        self.open("flood", 1)
        box = driver.execute_script("""
            const box = document.querySelector('#globals .cells.grid');
            box.focus();
            const style = getComputedStyle(box);
            return {focused: document.activeElement === box, label: box.getAttribute('aria-label'),
                role: box.getAttribute('role'), overflow: style.overflow, bounded: style.maxHeight !== 'none',
                cells: box.querySelectorAll('.cell[data-index]').length};""")
        self.assertEqual(box, {"focused": True, "label": "grid, 4 rows", "role": "region", "overflow": "auto",
                               "bounded": True, "cells": 20})

    def test_each_grid_panel_has_a_name_of_its_own(self):
        """A grid that the calls hold by reference is drawn in each frame,
        each panel named with its call (main's grid, #2's grid), at every
        step: never two alike."""
        source = PROJECT / "tests" / "recording" / "flood_fill.cpp"
        page = work / "flood-by-reference.html"
        run_tool("tools/step_calls.sh", str(page), "--lines", "--source", str(source))
        driver.get("about:blank")
        open_page(driver, page_url(page, 1))
        last = int(driver.find_element("id", "position").text.split(" / ")[1])
        most = 0
        for step in range(1, last + 1):
            labels = driver.execute_script(
                "return Array.from(document.querySelectorAll('#stack .cells.grid'), b => b.getAttribute('aria-label'));")
            self.assertEqual(len(labels), len(set(labels)), (step, labels))
            most = max(most, len(labels))
            driver.execute_script(NEXT_STEP)
        self.assertGreater(most, 2)

    def test_axe_finds_nothing(self):
        """No critical or serious violation where the cells are drawn, at
        three window sizes."""
        script = accessibility.axe_script()
        self.addCleanup(driver.execute_cdp_cmd, "Emulation.clearDeviceMetricsOverride", {})
        for name in ["flood", "quicksort", "heap", "long"]:
            steps = json.loads((work / (name + ".json")).read_text())["steps"]
            step = next(n for n, s in enumerate(steps, start=1) if s["frames"][-1]["call"] != 0 and n > 8)
            self.open(name, step)
            for width, height in [(1024, 700), (1366, 768), (1920, 1080)]:
                with self.subTest(program=name, size=f"{width}x{height}"):
                    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
                    WebDriverWait(driver, 10).until(lambda d: d.execute_script("return innerWidth") == width)
                    found = accessibility.violations(driver, script)
                    self.assertEqual([v for v in found if v.split(" ", 1)[0] in ("critical", "serious")], [])


if __name__ == "__main__":
    unittest.main()
