"""Makes what the studio shows of a run from its recorded events alone: how
it ended, its listing and its step-through page. Runs in a sandbox of its
own, after the program's sandbox is gone, so that the program never
chooses the bytes of a page: the events are a stranger's text, which the
page shows escaped like any other.

Usage: python3 -I events_results.py MAX_CALLS MEMO OUTPUT_MIB EVENTS
MEMO is true to show the run memoised, false to show it as it ran;
OUTPUT_MIB is the most output the program may write, named when that
stopped it. Writes to its standard output the parts "NAME SIZE" and SIZE
bytes, as studio/sandboxed_run.sh sends them:
  ended     "ok", or the note that ended the run
  listing   the listing of its calls
  messages  why there is no page, when there is none
  page      the step-through page: of a run of more than MAX_CALLS calls,
            its first MAX_CALLS
  steps     the page's steps as JSON (events/run_steps.py), beside the page
            when they are at most STEPS_BYTES"""

import os
import re
import sys

# Started with -I, which leaves the folders of the modules out of the path.
EVENTS_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "events")
sys.path.insert(0, EVENTS_DIR)
from run_events import BadEvent, encoded, read_events  # noqa: E402
from listing import listing  # noqa: E402
from memoised import Refusal as MemoRefusal, memoised  # noqa: E402
from page import Refusal as PageRefusal, page_of  # noqa: E402
from run_steps import TooLarge, steps_json  # noqa: E402

# The most the steps as data may take: a deep recursion holds its whole
# stack at every step.
STEPS_BYTES = 16 * 1024 * 1024

# The note on the calls a long run left out, which is not how it ended.
LEFT_OUT_NOTE = re.compile(r"\.\.\. and ")
# The recorder's note on a program that wrote past its limit on files.
FILE_SIZE_NOTE = re.compile(r"the program was killed by signal SIGXFSZ\b")


def ended(events, output_mib):
    """How the run of EVENTS ended: "ok", or its last note on its end."""
    note = ""
    for event in events:
        if event.kind == "note" and not LEFT_OUT_NOTE.match(event.sentence):
            note = event.sentence
    if FILE_SIZE_NOTE.match(note):
        return "stopped: the program wrote more than the %d MiB of output it may write" % output_mib
    return note or "ok"


def results(max_calls, memo, output_mib, events_path):
    """The parts of the run whose events are at EVENTS_PATH, as a dictionary
    of bytes."""
    parts = {"messages": b""}
    try:
        events = read_events(events_path)
    except (OSError, BadEvent) as error:
        return {"ended": b"stopped: the run's events could not be read\n",
                "listing": b"", "messages": encoded(str(error)) + b"\n"}
    shown = ended(events, output_mib)
    if memo:
        try:
            events = memoised(events)
        except MemoRefusal as refusal:
            # One plain sentence, and the run shown as it ran: the plain
            # run's events (studio/sandboxed_run.sh records it again
            # plainly when it cannot be shown memoised).
            shown = "Remember results cannot show this run, as %s." % refusal
        except Exception as problem:  # one line, never a traceback, reaches the learner
            shown = "Remember results cannot show this run: %s: %s." % (type(problem).__name__, problem)
    parts["ended"] = encoded(shown) + b"\n"
    parts["listing"] = b"".join(encoded(line) + b"\n" for line in listing(events))
    # Of a longer run, the page shows the first MAX_CALLS calls, with the
    # recorder's note on the others.
    try:
        parts["page"] = page_of(events, max_calls)
    except PageRefusal as refusal:
        parts["messages"] = encoded("No step-through page: %s" % refusal) + b"\n"
        return parts
    try:
        parts["steps"] = steps_json(events, STEPS_BYTES)
    except TooLarge as refusal:
        parts["messages"] = encoded("No steps as data: %s." % refusal) + b"\n"
    return parts


def main(argv):
    if len(argv) != 4 or not argv[0].isdigit() or argv[1] not in ("true", "false") \
            or not argv[2].isdigit():
        sys.exit("usage: events_results.py MAX_CALLS MEMO OUTPUT_MIB EVENTS")
    made = results(int(argv[0]), argv[1] == "true", int(argv[2]), argv[3])
    for name, data in made.items():
        sys.stdout.buffer.write(b"%s %d\n" % (name.encode(), len(data)) + data)


if __name__ == "__main__":
    main(sys.argv[1:])
