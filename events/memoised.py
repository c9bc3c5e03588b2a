"""Turns the events of a run (see recording/record_calls.sh) into the events
of the same run as a memoised version of its functions would make it: one
that remembers the result of each call and, asked again for the same
function and arguments, answers from memory.

The first call with a given function and arguments is computed as before.
A later one, once that first call has returned, is answered from memory: it
stays, as a call that returns the same result at once, followed by the
event
  remembered<TAB>N     the call just started is answered from memory, as
                       call N (numbered in the memoised run) computed it
and every call below it in the run disappears, with the frame events of
the calls that disappear and the final frame of the call answered from
memory (it did not compute it). The event
  memoised<TAB>PLAIN           the run as recorded made PLAIN calls
comes first.

This is only right for pure functions, whose result depends on their
arguments alone. A run that writes output inside its calls is refused: its
memoised run would not write it again.

Usage: python3 events/memoised.py [EVENTS] > MEMOISED_EVENTS
(standard input without EVENTS)"""

import sys

from call_tree import encoded, events_or_stop, field, stop


class Refusal(Exception):
    """Why a run cannot be shown memoised, in one line."""


def memoised(events):
    """The events (lists of fields) of the memoised run of `events`.
    Raises Refusal for a run that writes inside its calls."""
    kept = []
    computed = {}  # function and arguments -> the number of the call that computed them
    returned = set()  # the numbers of the calls that have returned
    waiting = []  # the numbers of the calls kept that wait, innermost last
    hidden = 0  # how deep inside a call answered from memory the run is
    plain_calls = calls = 0
    # Whether the frame events that follow are about a call start or return
    # that is kept as it happened.
    frames_kept = False
    for event in events:
        kind = field(event, 0)
        if kind == "frame":
            if frames_kept:
                kept.append(event)
            continue
        frames_kept = kind == "call" and not hidden or kind == "return" and not hidden and bool(waiting)
        if kind == "write" and (waiting or hidden):
            raise Refusal("the run writes output inside its calls, which a memoised run would not "
                          "write again: remembering results is for functions that only compute them")
        if kind == "call":
            plain_calls += 1
        if hidden:
            # Inside a call answered from memory: its calls disappear, and
            # its own return stays.
            if kind == "call":
                hidden += 1
            elif kind == "return":
                hidden -= 1
                if hidden == 0:
                    kept.append(event)
            else:
                kept.append(event)
            continue
        if kind == "call":
            calls += 1
            key = (field(event, 1), field(event, 2))
            first = computed.setdefault(key, calls)
            kept.append(event)
            if first in returned:
                kept.append(["remembered", str(first)])
                hidden = 1
            else:
                waiting.append(calls)
        elif kind == "return" and waiting:
            returned.add(waiting.pop())
            kept.append(event)
        else:
            kept.append(event)
    return [["memoised", str(plain_calls)]] + kept


def main():
    arguments = sys.argv[1:]
    if len(arguments) > 1 or arguments and arguments[0].startswith("-"):
        stop("usage: python3 events/memoised.py [EVENTS]")
    try:
        events = memoised(events_or_stop(arguments[0] if arguments else None))
    except Refusal as refusal:
        stop(refusal)
    sys.stdout.buffer.write(b"".join(encoded("\t".join(event)) + b"\n" for event in events))


if __name__ == "__main__":
    main()
