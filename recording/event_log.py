# The events of a recorded run (see recording/record_calls.sh), kept in the
# order they happen, with what the program writes placed among them, and
# written out with the run's summary at its end. Used by the recorder in
# gdb (recording/source_recorder.py).

import os

from escaped_text import escaped


class EventLog:
    """The events of one run. The program's standard output is the file
    `output`, read at each stop, so that what it wrote since the stop before
    becomes one write event where it falls among the calls."""

    def __init__(self, output):
        self.lines = []
        self.output = open(output, "rb")
        self.keeps_writes = True

    def add(self, *fields):
        self.lines.append("\t".join(fields))

    def take_output(self):
        """Adds what the program wrote since the last stop as one write,
        while writes are kept."""
        data = self.output.read()
        if data and self.keeps_writes:
            self.add("write", 'writes "%s"' % escaped(data, '"'), escaped(data, ""))

    def drop_writes(self):
        """From now on, what the program writes is read and left out: the
        calls it falls among are not recorded."""
        self.keeps_writes = False

    def write(self, folder, head, notes, summary):
        """Writes the file `events` in `folder`: the lines `head`, the events,
        then a note line for each of `notes`; and the file `summary`, one
        "NAME VALUE" line for each pair of `summary`. The summary comes last:
        it tells that the recording is complete."""
        lines = head + self.lines + ["note\t" + note for note in notes]
        with open(os.path.join(folder, "events"), "w") as events:
            events.write("".join(line + "\n" for line in lines))
        with open(os.path.join(folder, "summary"), "w") as written:
            written.write("".join("%s %d\n" % pair for pair in summary))
