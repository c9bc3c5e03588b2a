"""Adds the frames of the project's routines, as the gdb recorder told them
in a second run of the same program, to the events of a run uftrace
recorded (see recording/record_calls.sh for both), and prints the events.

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


def steps(lines):
    """The call and return events of `lines` with the frame events after
    each, as (fields, frame lines)."""
    found = []
    for line in lines:
        fields = line.split("\t")
        if fields[0] in ("call", "return"):
            found.append((fields, []))
        elif fields[0] == "frame" and found:
            found[-1][1].append(line)
    return found


def hidden(frame_line, positions):
    """`frame_line` with the values of the parameters at `positions`
    replaced."""
    fields = frame_line.split("\t")
    for position in positions:
        value = 3 + 2 * position + 1
        if value < len(fields):
            fields[value] = LEFT_OUT
    return "\t".join(fields)


def with_frames(lines, frame_lines):
    left_out = left_out_parameters()
    recorded = steps(frame_lines)
    merged = []
    step = 0
    running = []  # the names of the calls running, outermost first
    for line in lines:
        merged.append(line)
        fields = line.split("\t")
        if fields[0] not in ("call", "return") or step >= len(recorded):
            continue
        frame_fields, frames = recorded[step]
        step += 1
        if frame_fields[0] != fields[0] or fields[0] == "call" and frame_fields[1] != fields[1]:
            raise ValueError("the two recordings of the run differ at event %d" % step)
        if fields[0] == "call":
            running.append(fields[1])
        for frame in frames:
            whose = frame.split("\t")[1]
            owner = running[-2] if whose == "caller" and len(running) > 1 else running[-1]
            merged.append(hidden(frame, left_out.get(owner, ())))
        if fields[0] == "return":
            running.pop()
    return merged


def main():
    with open(sys.argv[1]) as events, open(sys.argv[2]) as frame_events:
        lines = events.read().splitlines()
        frame_lines = frame_events.read().splitlines()
    try:
        merged = with_frames(lines, frame_lines)
    except ValueError as problem:
        sys.stderr.write("add_frames.py: %s\n" % problem)
        sys.exit(1)
    sys.stdout.write("".join(line + "\n" for line in merged))


if __name__ == "__main__":
    main()
