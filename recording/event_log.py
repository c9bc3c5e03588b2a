# The events of a recorded run (events/run_events.py), kept in the order
# they happen, with what the program writes placed among them, and written
# out with the run's summary at its end. Used by the recorder in gdb
# (recording/source_recorder.py).

import os

from escaped_text import escaped
from run_events import Note, Write, events_data


class EventLog:
    """The events of one run. The program's standard output is the file
    `output`, read at each stop, so that what it wrote since the stop before
    becomes one write event where it falls among the calls."""

    def __init__(self, output):
        self.events = []
        self.output = open(output, "rb")
        self.keeps_writes = True

    def add(self, event):
        """Adds the record EVENT."""
        self.events.append(event)

    def take_output(self):
        """Adds what the program wrote since the last stop as one write,
        while writes are kept."""
        data = self.output.read()
        if data and self.keeps_writes:
            self.add(Write('writes "%s"' % escaped(data, '"'), escaped(data, "")))

    def drop_writes(self):
        """From now on, what the program writes is read and left out: the
        calls it falls among are not recorded."""
        self.keeps_writes = False

    def write(self, folder, head, notes, summary):
        """Writes the file `events` in `folder`: the events `head`, the events,
        then a note for each of `notes`; and the file `summary`, one
        "NAME VALUE" line for each pair of `summary`. The summary comes last:
        it tells that the recording is complete."""
        with open(os.path.join(folder, "events"), "wb") as events:
            events.write(events_data(head + self.events + [Note(note) for note in notes]))
        with open(os.path.join(folder, "summary"), "w") as written:
            written.write("".join("%s %d\n" % pair for pair in summary))
