r"""The events of a recorded run: what each one says, the typed record each
one is read into, and the one reader and the one writer of them. Every
part that makes events (the recorders in recording/) or reads them (the
listing, the pictures, the page, the steps as data, the studio) goes
through this module.

The events are one line each, their fields separated by tabs, in the order
they happened:
  call<TAB>NAME<TAB>ARGS     a call starts; ARGS as a listing shows them
  return<TAB>RESULT          the call that started last and has not yet
                             returned returns; RESULT is empty for a
                             function that returns nothing
  write<TAB>HOW<TAB>BYTES    the program writes: HOW is the call that wrote
                             as a listing shows it, such as putchar('a'),
                             BYTES what it wrote, escaped as below
  recursive<TAB>NAME         NAME is a recursive function
  note<TAB>SENTENCE          how a run ended, when it ended early
  crash<TAB>SIGNAL<TAB>SENTENCE
                             the program's own fault raised the signal
                             SIGNAL (SIGSEGV, SIGBUS, SIGFPE, SIGILL or
                             SIGABRT), which ended it, in the call that
                             started last and has not returned (in main
                             when none has); SENTENCE says what happened
                             in plain words that follow "crashes: ", such
                             as: it follows root, a null pointer, and the
                             system stops the program with signal SIGSEGV
                             (Segmentation fault). It comes after the
                             last call, return and write, before the notes
  function<TAB>NAME<TAB>FILE<TAB>FIRST<TAB>LAST
                             NAME is defined in the source file FILE (a
                             full path), from line FIRST to line LAST
                             (a learner's program: main too); these
                             come before the first call
and, in a run memoised by events/memoised.py, or recorded memoised (a
learner's program with --memo):
  memoised<TAB>PLAIN         first: the run as recorded (as written, for a
                             run recorded memoised) made PLAIN calls
  remembered<TAB>N           the call just started is answered from
                             memory, as call N computed it
A text is shown in double quotes, with a backslash before \ and ", \n, \t
and \r for those bytes, and \xNN for other control bytes and bytes above
126, so that no field holds a tab or a line break (BYTES has no quotes
around it and no backslash before a quote).

A learner's own program (recording/gdb_recording.sh) gives the same events, with
each argument named: ARGS such as n = 4, from = 'A', text = "ab\n",
values = {1, 2, 3}. A value that cannot be told for certain is shown as
<not shown: WHY>, and a call that an exception ended as
<no result: ended by an exception>. Its writes are what the program wrote
on its standard output between two events, whatever call wrote it: HOW is
writes "TEXT". A write outside every call is one that main made. A note
also tells how many calls a listing left out of a longer run.

A learner's program, and the project's routines recorded for a page,
also tell the state of their calls' frames, in frame events, which the
listing and the picture leave out:
  frame<TAB>WHOSE<TAB>LINE[<TAB>NAME<TAB>PLACE<TAB>VALUE]...
      the state of a call the event before is about: WHOSE is new (after
      a call event: the call that starts, at its first line), caller
      (after that: the call it was made from, if one of the file's
      functions, waiting on the line of the call), main (after that,
      for a call made from main: main's frame, waiting on the line of
      the call; and after a line event in main), current (after a line
      event: the call that runs the line, as the line begins), crashed (after a
      crash event: the call the signal stopped, on the line where it
      stopped) or returned (after a return event: the call that
      returned, with its values as it left, read before the locals of
      its function's outermost block were destroyed, on the line of the
      return statement that ran, or of its closing brace when it ran to
      its end; the locals of inner blocks, gone by then, are left out).
      LINE counts from 1 in the function's file. Then each parameter,
      then each local in the order of their declarations, as its NAME,
      its PLACE and its VALUE, the VALUE shown as in ARGS; an empty VALUE
      is a local not set yet (declared on LINE or after it).
      PLACE numbers, from 1, the place in memory of the object the
      variable is or refers to, the same in every frame event for the
      same object: a reference and the variable it refers to share it,
      so that a waiting call shows what a call below it did to its
      variables, and a call that changes a waiting call's variable is
      not pure (--memo refuses its run). It is empty for a value gdb
      finds in no place.
With --lines (tools/step_calls.sh), a learner's program also tells each
line that begins to run in its functions or in main, where gdb's own
breakpoint on that line would stop (the line of a function's name, whose
breakpoint stops on its first line of code, left out), in line events:
  line<TAB>LINE
      the call that started last and has not returned, or main when none
      has, begins to run line LINE; its frame event (current or main) and
      the globals event follow. A local is set once its declaration's
      line has begun to run in the call (or, on a line with no code, once
      a later line has).
A learner's program whose file has global variables (or static locals in
its functions) also tells their values, in globals events, after each
call's frame events and each return's:
  globals[<TAB>NAME<TAB>PLACE<TAB>VALUE]...
      the values of the file's variables defined outside every function
      (constants left out), in the order of their definitions, then of
      the static locals of its functions, named FUNCTION::NAME: as the
      call starts, after a call event, and as it leaves, read with its
      returned frame, after a return event. NAME, PLACE and VALUE are as
      in a frame event. A run memoised (--memo) is refused when a call
      leaves one of them changed. A crash event's frame event is followed
      by one too.
A learner's program shows a pointer by what it leads to, in any VALUE: an
element of an array that a frame or a global holds ("→ values[2]"), such
a variable itself ("→ total"), or else an object of its own ("→ @3",
numbered from 1 in the order the objects are first reached), which object
events tell, after the frame and globals events of the step where the
object is first reached, and again at each step where its fields have
changed:
  object<TAB>ID<TAB>TYPE[<TAB>NAME<TAB>PLACE<TAB>VALUE]...
      the object ID (such as @3) of type TYPE now holds these fields:
      a structure's or a class's fields (a base class named by its
      type), or else one field "*", the value pointed at; NAME, PLACE and
      VALUE as in a frame event. A run follows at most 200 objects; a
      pointer to one more is shown by its address. A run memoised
      (--memo) is refused when a call changes an object that was there
      before it started.
  freed<TAB>ID<TAB>TYPE
      the object ID, of type TYPE, was deleted (its memory given back
      with free, as delete does) before the step; a pointer that still
      leads there still shows → ID, until that memory is handed out
      again (a new object then has a new ID). It is not followed or
      read again. A run memoised (--memo) is refused when a call
      deletes an object that was there before it started.
and, before them, value events for the variables that pointers lead to
(→ total, → values[2]), at each step where such a variable is seen
changed, through a pointer, before its own frame is read again:
  value<TAB>NAME<TAB>PLACE<TAB>VALUE
      the variable NAME at PLACE now holds VALUE (a whole array, for a
      pointer to one of its elements). A run memoised (--memo) is
      refused when a call changes another call's variable, or main's,
      this way.

In Python, each event is a record of the class named for its kind (Call,
Return, Write, Recursive, Note, Crash, Function, Memoised, Remembered,
Frame, Line, Globals, Object, Freed, Value), with the fields above by
name, LINE, FIRST, LAST, PLAIN and N as numbers and each NAME, PLACE,
VALUE triple as a Variable. A frame's LINE is None where it is empty.

Events are read as bytes and kept as text decoded from UTF-8 with
surrogateescape, so that any byte passes through unchanged: encoded()
gives the bytes back."""

import os
import sys
from dataclasses import dataclass


class BadEvent(Exception):
    """An event that cannot be read, such as a function event whose lines
    are not numbers, or a kind of event there is none of."""


@dataclass(slots=True)
class Variable:
    """A variable as a frame, globals, object or value event tells it: its
    name, its place ("" for none) and its value ("" when not set yet)."""
    name: str
    place: str
    value: str


@dataclass(slots=True)
class Call:
    name: str
    arguments: str
    kind = "call"


@dataclass(slots=True)
class Return:
    result: str
    kind = "return"


@dataclass(slots=True)
class Write:
    how: str
    shown: str
    kind = "write"


@dataclass(slots=True)
class Recursive:
    name: str
    kind = "recursive"


@dataclass(slots=True)
class Note:
    sentence: str
    kind = "note"


@dataclass(slots=True)
class Crash:
    signal: str
    sentence: str
    kind = "crash"


@dataclass(slots=True)
class Function:
    name: str
    file: str
    first: int
    last: int
    kind = "function"


@dataclass(slots=True)
class Memoised:
    plain_calls: int
    kind = "memoised"


@dataclass(slots=True)
class Remembered:
    call: int
    kind = "remembered"


@dataclass(slots=True)
class Line:
    line: int
    kind = "line"


@dataclass(slots=True)
class Frame:
    whose: str
    line: int | None
    variables: list
    kind = "frame"


@dataclass(slots=True)
class Globals:
    variables: list
    kind = "globals"


@dataclass(slots=True)
class Object:
    id: str
    type: str
    variables: list
    kind = "object"


@dataclass(slots=True)
class Freed:
    id: str
    type: str
    kind = "freed"


@dataclass(slots=True)
class Value:
    variable: Variable
    kind = "value"


FRAME_WHOSE = ("new", "caller", "main", "current", "crashed", "returned")


def decoded(data):
    return data.decode("utf-8", "surrogateescape")


def encoded(text):
    return text.encode("utf-8", "surrogateescape")


def _number(text, what, line):
    if not (text.isascii() and text.isdigit()):
        raise BadEvent(f"{what} is not a whole number: {line}")
    return int(text)


def _variables(fields, line):
    if len(fields) % 3 != 0:
        raise BadEvent(f"variables that are not each a name, a place and a value: {line}")
    return [Variable(fields[i], fields[i + 1], fields[i + 2]) for i in range(0, len(fields), 3)]


def _fields(fields, count, line):
    if len(fields) != count + 1:
        raise BadEvent(f"a {fields[0]} event without its {count} "
                       f"{'field' if count == 1 else 'fields'}: {line}")
    return fields[1:]


def event_of(line):
    """The record of the event LINE (text, without its line feed). Raises
    BadEvent when it is not one."""
    fields = line.split("\t")
    kind = fields[0]
    if kind == "call":
        return Call(*_fields(fields, 2, line))
    if kind == "return":
        return Return(*_fields(fields, 1, line))
    if kind == "write":
        return Write(*_fields(fields, 2, line))
    if kind == "frame":
        if len(fields) < 3 or fields[1] not in FRAME_WHOSE:
            raise BadEvent(f"a frame event without whose frame it is and its line: {line}")
        return Frame(fields[1], _number(fields[2], "a frame's line", line) if fields[2] else None,
                     _variables(fields[3:], line))
    if kind == "line":
        return Line(_number(_fields(fields, 1, line)[0], "a line", line))
    if kind == "globals":
        return Globals(_variables(fields[1:], line))
    if kind == "object":
        if len(fields) < 3:
            raise BadEvent(f"an object event without its id and type: {line}")
        return Object(fields[1], fields[2], _variables(fields[3:], line))
    if kind == "freed":
        return Freed(*_fields(fields, 2, line))
    if kind == "value":
        return Value(Variable(*_fields(fields, 3, line)))
    if kind == "note":
        return Note(*_fields(fields, 1, line))
    if kind == "crash":
        return Crash(*_fields(fields, 2, line))
    if kind == "recursive":
        return Recursive(*_fields(fields, 1, line))
    if kind == "function":
        name, file, first, last = _fields(fields, 4, line)
        first, last = _number(first, "a first line", line), _number(last, "a last line", line)
        if first < 1 or last < first or not file:
            raise BadEvent("a function event without a file, its first line and its last: " + line)
        return Function(name, file, first, last)
    if kind == "memoised":
        return Memoised(_number(_fields(fields, 1, line)[0], "a count of calls", line))
    if kind == "remembered":
        return Remembered(_number(_fields(fields, 1, line)[0], "a call's number", line))
    raise BadEvent(f"no event is of the kind {kind!r}: {line}")


def _variable_fields(variables):
    return [text for v in variables for text in (v.name, v.place, v.value)]


def event_fields(event):
    """The fields of the record EVENT, as its line holds them."""
    kind = event.kind
    if kind == "call":
        return ["call", event.name, event.arguments]
    if kind == "return":
        return ["return", event.result]
    if kind == "write":
        return ["write", event.how, event.shown]
    if kind == "frame":
        return ["frame", event.whose, "" if event.line is None else str(event.line)] \
            + _variable_fields(event.variables)
    if kind == "line":
        return ["line", str(event.line)]
    if kind == "globals":
        return ["globals"] + _variable_fields(event.variables)
    if kind == "object":
        return ["object", event.id, event.type] + _variable_fields(event.variables)
    if kind == "freed":
        return ["freed", event.id, event.type]
    if kind == "value":
        return ["value"] + _variable_fields([event.variable])
    if kind == "note":
        return ["note", event.sentence]
    if kind == "crash":
        return ["crash", event.signal, event.sentence]
    if kind == "recursive":
        return ["recursive", event.name]
    if kind == "function":
        return ["function", event.name, event.file, str(event.first), str(event.last)]
    if kind == "memoised":
        return ["memoised", str(event.plain_calls)]
    return ["remembered", str(event.call)]


def event_line(event):
    """The line (text, without its line feed) of the record EVENT. Raises
    BadEvent when a field holds a tab or a line break."""
    fields = event_fields(event)
    if any("\t" in text or "\n" in text for text in fields):
        raise BadEvent("a field holds a tab or a line break: " + repr(fields))
    return "\t".join(fields)


def events_data(events):
    """The bytes of a file of the records EVENTS."""
    return b"".join(encoded(event_line(event)) + b"\n" for event in events)


def events_from(data):
    """The records of the events in DATA (bytes). Every line is an event; a
    last line without a line feed is one too. Raises BadEvent, naming the
    line, for one that is not an event."""
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    records = []
    for number, line in enumerate(lines, start=1):
        try:
            records.append(event_of(decoded(line)))
        except BadEvent as error:
            raise BadEvent(f"event {number}: {error}") from None
    return records


def read_events(path):
    """The records of the events of the file at PATH, or of standard input
    for None. Raises OSError when it cannot be read, BadEvent when it holds
    a line that is not an event."""
    if path is None:
        return events_from(sys.stdin.buffer.read())
    with open(path, "rb") as stream:
        return events_from(stream.read())


def stop(message):
    """Ends the program with MESSAGE as one line on standard error, after
    the program's name, and status 2."""
    print(f"{os.path.basename(sys.argv[0])}: {message}", file=sys.stderr)
    sys.exit(2)


def events_or_stop(path):
    """The records of the events of the file at PATH, or of standard input
    for None; the program stops with one line when they cannot be read."""
    try:
        return read_events(path)
    except OSError as error:
        stop(f"cannot read {path}: {error.strerror}")
    except BadEvent as error:
        stop(str(error))


def main():
    """For the shell scripts that record a run: prints what they ask of
    the events at EVENTS.
      called EVENTS   the names of the functions called, in the order of
                      their first calls, one a line
      calls EVENTS    how many calls the events hold"""
    arguments = sys.argv[1:]
    if len(arguments) != 2 or arguments[0] not in ("called", "calls"):
        stop("usage: python3 events/run_events.py called|calls EVENTS")
    calls = [event.name for event in events_or_stop(arguments[1]) if event.kind == "call"]
    told = dict.fromkeys(calls) if arguments[0] == "called" else [str(len(calls))]
    sys.stdout.buffer.write(b"".join(encoded(line) + b"\n" for line in told))


if __name__ == "__main__":
    main()
