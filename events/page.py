"""Writes to standard output the step-through page of a run from its events
(see recording/record_calls.sh), all in one file: step_page/page.html, with
each line
  <!-- step_calls.sh puts here: NAME -->
replaced by the file step_page/NAME, or for tree.svg by the call tree drawn
by Graphviz (tree_picture.py, its texts cut short; the page shows them whole
elsewhere), or for data.json by the page's data (page_data.py).

Usage: python3 events/page.py EVENTS"""

import os
import re
import shutil
import subprocess
import sys

from call_tree import BadEvent, CallTree, encoded, read_events
from page_data import BadSource, page_data
from tree_picture import graph

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE_DIR = os.path.join(PROJECT_DIR, "step_page")
MARKER = re.compile(rb"<!-- step_calls\.sh puts here: (.*) -->")


class Refusal(Exception):
    """Why the page cannot be made, in one line."""


def inline_svg(svg):
    """Graphviz's SVG without its XML prologue and comments, to stand
    inside the page."""
    lines = svg.split(b"\n")
    start = next((i for i, line in enumerate(lines) if line.startswith(b"<svg")), len(lines))
    kept = [line for line in lines[start:] if not (line.startswith(b"<!--") and line.endswith(b"-->"))]
    return b"\n".join(kept)


def tree_svg(tree):
    drawn = subprocess.run(["dot", "-Tsvg"], input=encoded(graph(tree, cut=True)),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if drawn.returncode != 0:
        sys.stderr.buffer.write(drawn.stderr)
        raise Refusal("Graphviz cannot draw the call tree")
    return inline_svg(drawn.stdout)


def page(events_path):
    """The page of the events in the file at `events_path`, as bytes."""
    try:
        tree = CallTree(read_events(events_path))
    except OSError:
        raise Refusal(f"cannot read {events_path}") from None
    except BadEvent as error:
        raise Refusal(str(error)) from None
    if shutil.which("dot") is None:
        raise Refusal("Graphviz is not installed (apt-get install graphviz)")
    try:
        generated = {b"tree.svg": tree_svg(tree), b"data.json": encoded(page_data(tree, PROJECT_DIR))}
    except BadSource as error:
        raise Refusal(str(error)) from None
    with open(os.path.join(PAGE_DIR, "page.html"), "rb") as stream:
        template = stream.read().split(b"\n")
    if template[-1] == b"":
        template.pop()
    made = []
    for line in template:
        marker = MARKER.fullmatch(line)
        if not marker:
            made.append(line + b"\n")
        elif marker.group(1) in generated:
            made.append(generated[marker.group(1)])
        else:
            made.append(page_part(marker.group(1), line))
    return b"".join(made)


def page_part(name, line):
    """The file step_page/NAME that `line` of page.html asks for."""
    path = os.path.join(PAGE_DIR, os.fsdecode(name))
    if os.path.basename(name) != name or not os.path.isfile(path):
        raise Refusal("page.html asks for an unknown part: " + os.fsdecode(line))
    with open(path, "rb") as stream:
        return stream.read()


def main():
    me = os.path.basename(sys.argv[0])
    if len(sys.argv) != 2:
        print(f"{me}: usage: python3 events/page.py EVENTS", file=sys.stderr)
        sys.exit(2)
    try:
        made = page(sys.argv[1])
    except Refusal as refusal:
        print(f"{me}: {refusal}", file=sys.stderr)
        sys.exit(2)
    sys.stdout.buffer.write(made)


if __name__ == "__main__":
    main()
