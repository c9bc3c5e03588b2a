"""Writes the listing of a run's events (run_events.py): one
line per call, indented by two spaces for each level of nesting.
  name(ARGS) {                          a call that makes calls or writes
  name(ARGS);  name(ARGS) = RESULT;     a call that makes none
  } /* name */  } = RESULT; /* name */  the end of a call that made some
  putchar('c');                         a write, as the call that made it
A note (how a run ended early) is a line of its own, not indented. Other
events are not listed.

Usage: python3 events/listing.py [EVENTS]   (standard input without EVENTS)"""

import sys

from run_events import encoded, events_or_stop, stop


def listing(events):
    """The lines of the listing of `events`."""
    lines = []
    waiting = []
    # A call read last is listed once the next event shows whether it
    # returns at once (one line) or opens a block.
    pending = None

    def open_pending():
        nonlocal pending
        if pending is not None:
            lines.append("  " * len(waiting) + pending[1] + " {")
            waiting.append(pending[0])
            pending = None

    for event in events:
        kind = event.kind
        if kind == "call":
            open_pending()
            pending = (event.name, event.name + "(" + event.arguments + ")")
        elif kind == "return":
            result = event.result
            if pending is not None:
                lines.append("  " * len(waiting) + pending[1] + (" = " + result if result else "") + ";")
                pending = None
            elif waiting:
                name = waiting.pop()
                lines.append("  " * len(waiting) + "}" + (" = " + result + ";" if result else "")
                             + " /* " + name + " */")
        elif kind == "write":
            open_pending()
            lines.append("  " * len(waiting) + event.how + ";")
        elif kind == "note":
            open_pending()
            lines.append(event.sentence)
    open_pending()
    return lines


def main():
    if len(sys.argv) > 2:
        stop("usage: python3 events/listing.py [EVENTS]")
    events = events_or_stop(sys.argv[1] if len(sys.argv) == 2 else None)
    sys.stdout.buffer.write(b"".join(encoded(line) + b"\n" for line in listing(events)))


if __name__ == "__main__":
    main()
