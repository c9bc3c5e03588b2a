"""Draws the call tree of a run (see call_tree.py) growing, one GIF picture
per step of the step-through page from the first call on (prepared_run.py):
a call's start, its return, each write and a crash. Every frame is the
whole picture as tree_picture.py draws it, laid out alike, with what has
not happened yet left out: calls not yet started and writes not yet made
are invisible, and a result shows as "= ?" until its call returns. The
calls waiting are pale yellow, and the call of the step has a blue border.
Under the tree, the step's caption, as the page shows it, says what the
step does; the notes on how the run ended show on the last frame.

So that every frame has the same layout, each text keeps its width in
every frame (the font is monospaced): "= ?" and the caption are padded
with spaces.

Usage: python3 events/animation_frames.py EVENTS FOLDER MOST_FRAMES
writes FOLDER/frame-0001.gif and on, or refuses a run of more than
MOST_FRAMES steps with one line and status 2."""

import os
import subprocess
import sys

from prepared_run import PreparedRun
from run_events import encoded, events_or_stop, stop
from tree_picture import graph

WAITING_FILL = "#fff7d6"
CURRENT_BORDER = "#1e6fd9"


class Refusal(Exception):
    """Why the frames cannot be drawn, in one line."""


class Frame:
    """What the picture shows after one step: the calls started and
    returned, the writes made, the call of the step, the calls waiting,
    and the line under the tree."""

    def __init__(self, started, returned, written, current, waiting, caption, last):
        self.started = started
        self.returned = returned
        self.written = written
        self.current = current
        self.waiting = waiting
        self.caption = caption
        self.last = last


def frames_of(run):
    """The frames of RUN (a PreparedRun), one for each step from the first
    call on, each with its step's caption, numbered as the page numbers
    its steps."""
    frames = []
    for s in range(1, run.last + 1):
        step = run.steps[s]
        returned = {call.number for call in run.calls[1:] if call.end is not None and call.end <= s}
        frames.append(Frame(step.started, returned, step.written, step.call, run.stack_at(s),
                            f"step {s} of {run.last}: {step.caption}", s == run.last))
    # A write made before the first call has no tree to show.
    frames = [frame for frame in frames if frame.started > 0]
    width = max((len(frame.caption) for frame in frames), default=0)
    for frame in frames:
        frame.caption = frame.caption.ljust(width)
    return frames


def draw_frames(run, folder, most_frames):
    frames = frames_of(run)
    if len(frames) > most_frames:
        raise Refusal(f"the run takes {len(frames)} steps, more than the {most_frames} frames "
                      "an animation holds")
    for number, frame in enumerate(frames, start=1):
        drawn = subprocess.run(["dot", "-Tgif", "-o", os.path.join(folder, "frame-%04d.gif" % number)],
                               input=encoded(graph(run.tree, cut=True, frame=frame)),
                               stderr=subprocess.PIPE)
        if drawn.returncode != 0:
            raise Refusal("Graphviz could not draw frame %d: %s"
                          % (number, drawn.stderr.decode(errors="replace").strip()))
    return len(frames)


def main():
    if len(sys.argv) != 4 or not sys.argv[3].isdigit():
        stop("usage: python3 events/animation_frames.py EVENTS FOLDER MOST_FRAMES")
    path, folder, most_frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
    try:
        draw_frames(PreparedRun(events_or_stop(path)), folder, most_frames)
    except Refusal as problem:
        stop(problem)


if __name__ == "__main__":
    main()
