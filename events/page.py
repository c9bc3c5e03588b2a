"""Writes to standard output the step-through page of a run from its events
(run_events.py), all in one file: step_page/page.html, with
each line
  <!-- step_calls.sh puts here: NAME -->
replaced by the file step_page/NAME, or for data.json by the page's data
(page_data.py), the run prepared (prepared_run.py). The page draws the
call tree itself (step_page/call_tree.js).

A page holds at most MAX_CALLS calls (--max-calls N changes it): of a
longer run it shows the first calls up to the limit, the events from the
next call on left out, with a note that says so from the first step on.

Usage: python3 events/page.py [--max-calls N] EVENTS"""

import os
import re
import sys

from prepared_run import PreparedRun
from run_events import BadEvent, Note, encoded, read_events
from page_data import BadSource, page_data

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE_DIR = os.path.join(PROJECT_DIR, "step_page")
MARKER = re.compile(rb"<!-- step_calls\.sh puts here: (.*) -->")
MAX_CALLS = 100000


class Refusal(Exception):
    """Why the page cannot be made, in one line."""


def first_calls(events, max_calls):
    """`events` up to their call number `max_calls` and what follows it up
    to the next call, after a note on the calls left out; all of them when
    they hold no more calls."""
    calls = 0
    for i, event in enumerate(events):
        if event.kind == "call":
            calls += 1
            if calls > max_calls:
                total = calls + sum(1 for later in events[i + 1:] if later.kind == "call")
                # The note comes first, so that the page says so from its
                # first step on.
                return [Note(f"The run made {total} calls; this page shows the first "
                             f"{max_calls} (--max-calls sets how many).")] + events[:i]
    return events


def page(events_path, max_calls=MAX_CALLS):
    """The page of the events in the file at `events_path`, as bytes, of
    their first `max_calls` calls."""
    try:
        events = read_events(events_path)
    except OSError:
        raise Refusal(f"cannot read {events_path}") from None
    except BadEvent as error:
        raise Refusal(str(error)) from None
    return page_of(events, max_calls)


def page_of(events, max_calls=MAX_CALLS):
    """The page of the records `events`, as bytes, of their first
    `max_calls` calls."""
    run = PreparedRun(first_calls(events, max_calls))
    try:
        generated = {b"data.json": encoded(page_data(run, PROJECT_DIR))}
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
    arguments = sys.argv[1:]
    max_calls = MAX_CALLS
    if arguments[:1] == ["--max-calls"] and len(arguments) == 3:
        if not re.fullmatch(r"[0-9]{1,9}", arguments[1]) or int(arguments[1]) < 1:
            print(f"{me}: --max-calls must be a whole number from 1, got '{arguments[1]}'", file=sys.stderr)
            sys.exit(2)
        max_calls = int(arguments[1])
        arguments = arguments[2:]
    if len(arguments) != 1 or arguments[0].startswith("-"):
        print(f"{me}: usage: python3 events/page.py [--max-calls N] EVENTS", file=sys.stderr)
        sys.exit(2)
    try:
        made = page(arguments[0], max_calls)
    except Refusal as refusal:
        print(f"{me}: {refusal}", file=sys.stderr)
        sys.exit(2)
    sys.stdout.buffer.write(made)


if __name__ == "__main__":
    main()
