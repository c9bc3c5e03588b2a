"""Turns uftrace's replay of a learner's program recorded at call level
(recording/call_level_recording.sh) into the run's events, as the gdb
recording writes them (events/run_events.py) without the frames:
the calls of the learner's functions with their arguments by name, their
results, and what the program wrote on its standard output between them.

Usage: python3 recording/call_level_events.py PLAN REPLAY OUTPUT EXIT FOLDER MAX_CALLS
  PLAN    what recording/call_level_plan.py printed
  REPLAY  uftrace replay -f tid,addr of the recording
  OUTPUT  the program's standard output
  EXIT    how the program ended, as uftrace info tells it (its line
          "exit status")
  FOLDER  where to write the files events and summary (as the gdb
          recording does, recording/gdb_recording.sh)
  MAX_CALLS  how many calls were recorded at most (the plan's)

The replay comes from inside the learner's program (uftrace's library
runs in it) and is read as a stranger's: anything that does not fit a run
the hooks of recording/call_level_hooks.cpp told, and every run that did
not end by exiting from main, ends with status 3 and one line on standard
output, "gdb: WHY": the run is then recorded in gdb, which tells all of
that exactly. Status 2 is a usage error."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "events"))
from escaped_text import escaped  # noqa: E402
from run_events import Call, Note, Return, Write, event_of, events_data  # noqa: E402

ROW = re.compile(r"^ *\[ *([0-9]+)\] +([0-9a-f]*) \| ?(.*)$")
CALL = re.compile(r"^ *([A-Za-z_][A-Za-z_0-9:]*)\(([^()]*)\)(?: \{| = (-?[0-9]+|0x[0-9a-f]+);|;)$")
CLOSE = re.compile(r"^ *\}(?: = (-?[0-9]+|0x[0-9a-f]+);)? /\* [^*]* \*/$")
COMMENT = re.compile(r"^ */\*.*\*/$")
# uftrace writes a whole number in decimal, or in hexadecimal when it is
# large and unsigned.
NUMBER = re.compile(r"-?[0-9]+|0x[0-9a-f]+")
# What uftrace's replay adds after the calls when some never returned.
TRAILER = "uftrace stopped tracing with remaining functions"
MARKS = ("call_level_output_before_call", "call_level_output_before_return", "call_level_end",
         "call_level_cut")


class NeedsGdb(Exception):
    """Why the run is recorded in gdb instead."""


class Traced:
    """A learner's function as the plan tells it."""

    def __init__(self, fields):
        self.start, self.end = int(fields[1], 16), int(fields[2], 16)
        self.name = fields[3]
        self.result = fields[4]
        self.parameters = list(zip(fields[5::2], fields[6::2]))


def read_plan(path):
    """The head events (records) and the learner's functions of the plan."""
    head, functions = [], []
    with open(path, encoding="utf-8", errors="strict") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "event":
                head.append(event_of("\t".join(fields[1:])))
            elif fields[0] == "traced":
                functions.append(Traced(fields))
    return head, functions


def shown(number, kind):
    """A whole number uftrace read as a value of KIND, as the gdb recording
    shows it (recording/recorded_values.py)."""
    if kind == "bool":
        return {0: "false", 1: "true"}.get(number, "<not shown: a bool holding %d>" % number)
    if kind == "char":
        return "'%s'" % escaped(bytes([number % 256]), "'")
    bits = int(kind[1:])
    low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if kind[0] == "i" else (0, (1 << bits) - 1)
    if not low <= number <= high:
        raise NeedsGdb("a value out of its type's range")
    return str(number)


def numbers_in(arguments):
    """The whole numbers of the arguments uftrace wrote, or None for
    anything else."""
    if not arguments:
        return []
    numbers = arguments.split(", ")
    if not all(NUMBER.fullmatch(number) for number in numbers):
        return None
    return [int(number, 0) for number in numbers]


def plural(count, one):
    return "%d %s" % (count, one if count == 1 else one + "s")


class Conversion:
    """The events of one replay, with the output OUTPUT (bytes)."""

    def __init__(self, functions, output, max_calls):
        self.functions = functions
        self.output = output
        self.max_calls = max_calls
        self.events = []
        self.position = 0
        self.recorded = 0
        self.cut = False
        self.told_at_cut = False
        self.open = []  # for each call open in the replay, its learner function or None
        self.end = None

    def function_at(self, address):
        for function in self.functions:
            if function.start <= address < function.end:
                return function
        return None

    def written(self, position):
        """A write of what the output holds from where it was told last up
        to POSITION, when it grew."""
        if not self.position <= position <= len(self.output):
            raise NeedsGdb("the program's output cannot be placed among its calls")
        data = self.output[self.position:position]
        self.position = position
        if data:
            return [Write('writes "%s"' % escaped(data, '"'), escaped(data, ""))]
        return []

    def mark(self, name, arguments):
        """A call of one of the hooks' marks, with its arguments."""
        numbers = numbers_in(arguments)
        if name == "call_level_cut":
            return
        if name == "call_level_end" and numbers is not None and len(numbers) == 4:
            self.end = numbers
            return
        if numbers is None or len(numbers) != 1 or self.cut and self.told_at_cut:
            raise NeedsGdb("a mark of the hooks out of place")
        if self.cut:
            # What came before the call that was one too many, told by
            # it: the last write recorded.
            self.told_at_cut = True
            self.events += self.written(numbers[0])
            return
        if name == "call_level_output_before_return":
            self.events += self.written(numbers[0])
            return
        # Told by the call that has just started: what came before it.
        if not self.open or self.open[-1] is None or self.events[-1].kind != "call":
            raise NeedsGdb("a mark of the hooks out of place")
        self.events[-1:-1] = self.written(numbers[0])

    def call(self, function, arguments, result, leaf):
        """A call of FUNCTION starts; a LEAF call returns RESULT at once."""
        if self.cut:
            return
        self.recorded += 1
        if self.recorded > self.max_calls:
            self.cut = True
            self.recorded -= 1
            return
        numbers = numbers_in(arguments)
        if numbers is None or len(numbers) != len(function.parameters):
            raise NeedsGdb("the arguments of a call of `%s` were not read" % function.name)
        self.events.append(Call(function.name, ", ".join(
            "%s = %s" % (name, shown(number, kind))
            for number, (name, kind) in zip(numbers, function.parameters))))
        if leaf:
            self.returned(function, result)

    def returned(self, function, result):
        if self.cut:
            return
        if bool(function.result) != (result is not None):
            raise NeedsGdb("the result of a call of `%s` was not read" % function.name)
        self.events.append(Return(shown(int(result, 0), function.result) if result is not None else ""))

    def read(self, replay):
        tasks = set()
        for line in replay:
            row = ROW.match(line)
            if not row:
                if line.strip() == TRAILER:
                    break
                if self.end is not None or not line.strip() or line.startswith("#"):
                    continue
                raise NeedsGdb("a line of uftrace's replay that no rule reads")
            tasks.add(row.group(1))
            if len(tasks) > 1:
                raise NeedsGdb("the program ran more than one thread")
            text = row.group(3)
            if COMMENT.match(text):
                continue
            address = int(row.group(2), 16) if row.group(2) else None
            closed = CLOSE.match(text)
            if closed:
                if not self.open:
                    raise NeedsGdb("a line of uftrace's replay that no rule reads")
                function = self.open.pop()
                if function is not None:
                    self.returned(function, closed.group(1))
                continue
            called = CALL.match(text)
            if not called or address is None:
                raise NeedsGdb("a line of uftrace's replay that no rule reads")
            function = self.function_at(address)
            leaf = not text.endswith("{")
            if function is None and called.group(1) in MARKS:
                if not leaf:
                    raise NeedsGdb("a mark of the hooks out of place")
                self.mark(called.group(1), called.group(2))
                continue
            if function is not None:
                self.call(function, called.group(2), called.group(3), leaf)
            if not leaf:
                self.open.append(function)


def converted(plan, replay, output, exit_line, max_calls):
    """The events and the summary of the run, or NeedsGdb."""
    head, functions = read_plan(plan)
    conversion = Conversion(functions, output, max_calls)
    conversion.read(replay)
    status = re.search(r"exited with code: ([0-9]+)", exit_line)
    if status is None:
        raise NeedsGdb("the program did not exit by itself")
    if conversion.end is None:
        raise NeedsGdb("the program ended without the hooks' last word")
    calls, depth, max_depth, position = conversion.end
    if depth != 0:
        raise NeedsGdb("the program exited while calls were running")
    if calls <= conversion.recorded if conversion.cut else calls != conversion.recorded:
        raise NeedsGdb("the hooks counted other calls than uftrace recorded")
    events = conversion.events
    notes = []
    if conversion.cut:
        notes.append("... and %d more, not shown: %s in all, nested at most %d deep"
                     % (calls - conversion.recorded, plural(calls, "call"), max_depth))
    else:
        if conversion.open:
            raise NeedsGdb("calls left open in uftrace's replay")
        events += conversion.written(position)
    if int(status.group(1)) != 0:
        notes.append("the program exited with status %d" % int(status.group(1)))
    summary = [("calls", calls), ("depth", max_depth), ("recorded", conversion.recorded)]
    return head + events + [Note(note) for note in notes], summary


def main():
    arguments = sys.argv[1:]
    if len(arguments) != 6 or not arguments[5].isdigit():
        print("usage: python3 recording/call_level_events.py PLAN REPLAY OUTPUT EXIT FOLDER MAX_CALLS",
              file=sys.stderr)
        sys.exit(2)
    plan, replay_path, output_path, exit_path, folder, max_calls = arguments
    try:
        with open(replay_path, encoding="utf-8", errors="replace") as replay:
            lines = replay.read().splitlines()
        with open(output_path, "rb") as output:
            data = output.read()
        with open(exit_path, encoding="utf-8", errors="replace") as exit_file:
            exit_line = exit_file.read()
        events, summary = converted(plan, lines, data, exit_line, int(max_calls))
    except NeedsGdb as why:
        print("gdb: %s" % why)
        sys.exit(3)
    with open(os.path.join(folder, "events"), "wb") as written:
        written.write(events_data(events))
    with open(os.path.join(folder, "summary"), "w", encoding="utf-8") as written:
        written.write("".join("%s %d\n" % pair for pair in summary))


if __name__ == "__main__":
    main()
