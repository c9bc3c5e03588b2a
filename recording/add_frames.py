"""Adds the frames of the project's routines, as the gdb recorder told them
in a second run of the same program, to the events of a run uftrace
recorded (see events/run_events.py), and prints the events.

Usage: python3 recording/add_frames.py EVENTS FRAME_EVENTS

The two runs make the same calls in the same order: the frame events that
follow the Nth call or return of FRAME_EVENTS follow the Nth call or return
of EVENTS, whose own lines are kept as they are, so that the page of a run
shows its calls as its listing and picture do. A parameter that uftrace
leaves out (recording/routines.tsv), such as the address of the array
binary_search searches, which differs from machine to machine, is not shown
in the frames either. Runs that differ end it with one line on standard
error and status 1.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "events"))
from run_events import BadEvent, Frame, Variable, events_data, read_events  # noqa: E402

ROUTINES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "routines.tsv")
# What a frame shows of a parameter that uftrace leaves out.
LEFT_OUT = "<not shown: an address>"


def left_out_parameters():
    """By routine, the positions (from 0) of the parameters before its last
    recorded one that uftrace does not record."""
    left_out = {}
    with open(ROUTINES) as table:
        for line in table:
            if line.startswith("#") or not line.strip():
                continue
            name, _, arguments = line.rstrip("\n").split("\t")[:3]
            recorded = {int(number) - 1 for number in re.findall(r"arg(\d+)", arguments)}
            left_out[name] = set(range(max(recorded, default=-1))) - recorded
    return left_out


def steps(events):
    """The call and return events of `events` with the frame events after
    each, as (event, frames)."""
    found = []
    for event in events:
        if event.kind in ("call", "return"):
            found.append((event, []))
        elif event.kind == "frame" and found:
            found[-1][1].append(event)
    return found


def hidden(frame, positions):
    """The frame event `frame` with the values of the parameters at
    `positions` replaced."""
    return Frame(frame.whose, frame.line, [Variable(v.name, v.place, LEFT_OUT) if i in positions else v
                                           for i, v in enumerate(frame.variables)])


def with_frames(events, frame_events):
    """The records `events` with the frames of `frame_events` added."""
    left_out = left_out_parameters()
    recorded = steps(frame_events)
    merged = []
    step = 0
    running = []  # the names of the calls running, outermost first
    for event in events:
        merged.append(event)
        if event.kind not in ("call", "return") or step >= len(recorded):
            continue
        frame_event, frames = recorded[step]
        step += 1
        if frame_event.kind != event.kind or event.kind == "call" and frame_event.name != event.name:
            raise ValueError("the two recordings of the run differ at event %d" % step)
        if event.kind == "call":
            running.append(event.name)
        for frame in frames:
            owner = running[-2] if frame.whose == "caller" and len(running) > 1 else running[-1]
            merged.append(hidden(frame, left_out.get(owner, ())))
        if event.kind == "return":
            running.pop()
    return merged


def main():
    try:
        merged = with_frames(read_events(sys.argv[1]), read_events(sys.argv[2]))
    except (OSError, BadEvent, ValueError) as problem:
        sys.stderr.write("add_frames.py: %s\n" % problem)
        sys.exit(1)
    sys.stdout.buffer.write(events_data(merged))


if __name__ == "__main__":
    main()
