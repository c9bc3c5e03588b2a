"""Adds the frames of the project's routines, as the gdb recorder told them
in a second run of the same program, to the events of a run uftrace
recorded (see events/run_events.py), and prints the events.

Usage: python3 recording/add_frames.py EVENTS FRAME_EVENTS

The two runs make the same calls in the same order: the frame events that
follow the Nth call or return of FRAME_EVENTS follow the Nth call or return
of EVENTS, whose other lines are kept as they are. Each call's arguments
are those of its frame as it starts, by name, as a learner's calls have
them (values = {1, 2, 3}, low = 0), where uftrace tells them unnamed (0,
6, 6): the page shows the calls with the same values as their listing and
picture, the parameters named. A parameter that uftrace leaves out
(recording/routines.tsv), such as the pointer to the array binary_search
searches, shows what gdb shows of it (the array's numbers), but never an
address, which differs from machine to machine. Runs that differ end it
with one line on standard error and status 1.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "events"))
from run_events import BadEvent, Call, Frame, Variable, events_data, read_events  # noqa: E402

ROUTINES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "routines.tsv")
# What a frame shows of a parameter that uftrace leaves out, where gdb
# shows its address.
LEFT_OUT = "<not shown: an address>"
ADDRESS = re.compile(r"0x[0-9a-f]+")


def routine_parameters():
    """By routine, how many parameters it has and the positions (from 0) of
    those that uftrace does not record. Its last parameter is always
    recorded, so that their number is the last recorded one's."""
    parameters = {}
    with open(ROUTINES) as table:
        for line in table:
            if line.startswith("#") or not line.strip():
                continue
            name, _, arguments = line.rstrip("\n").split("\t")[:3]
            recorded = {int(number) - 1 for number in re.findall(r"arg(\d+)", arguments)}
            count = max(recorded, default=-1) + 1
            parameters[name] = (count, set(range(count)) - recorded)
    return parameters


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
    return Frame(frame.whose, frame.line,
                 [Variable(v.name, v.place, LEFT_OUT) if i in positions and ADDRESS.fullmatch(v.value) else v
                  for i, v in enumerate(frame.variables)])


def named_arguments(call, frames, count):
    """The call event `call` with its arguments named from the frame of
    the call as it starts, the first of `frames` whose is new: its first
    `count` variables, its parameters. A call without such a frame is
    kept as it is."""
    new = next((frame for frame in frames if frame.whose == "new"), None)
    if new is None or count > len(new.variables):
        return call
    return Call(call.name, ", ".join("%s = %s" % (v.name, v.value) for v in new.variables[:count]))


def with_frames(events, frame_events):
    """The records `events` with the frames of `frame_events` added."""
    parameters = routine_parameters()
    recorded = steps(frame_events)
    merged = []
    step = 0
    running = []  # the names of the calls running, outermost first
    for event in events:
        if event.kind not in ("call", "return") or step >= len(recorded):
            merged.append(event)
            continue
        frame_event, frames = recorded[step]
        step += 1
        if frame_event.kind != event.kind or event.kind == "call" and frame_event.name != event.name:
            raise ValueError("the two recordings of the run differ at event %d" % step)
        if event.kind == "call":
            running.append(event.name)
        shown = []
        for frame in frames:
            owner = running[-2] if frame.whose == "caller" and len(running) > 1 else running[-1]
            shown.append(hidden(frame, parameters.get(owner, (0, set()))[1]))
        if event.kind == "call" and event.name in parameters:
            event = named_arguments(event, shown, parameters[event.name][0])
        merged += [event] + shown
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
