"""Turns uftrace's replay of a run of recursion_demo or recursion_explore into
the run's events (events/run_events.py): first which routines are
recursive, then each call, return and character write. uftrace shows each text as its address and each character
write as its byte value; this shows them as the text from that address on
and as the character. TEXT is the text the text routines walk: its first
byte is where the first outermost text routine call starts.

A line of the replay that no rule reads is an error: one line on standard
error, and status 1.

Usage: python3 recording/uftrace_to_events.py [--text=TEXT] [REPLAY]
(standard input without REPLAY)"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "events"))
from escaped_text import escaped  # noqa: E402
from run_events import Call, Recursive, Return, Write, decoded, events_data  # noqa: E402



def read_routines():
    """The routines the tools follow (recording/routines.tsv): the names of
    the recursive ones, and of those whose first argument points into the
    text they walk."""
    recursive, text_routines = [], set()
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "routines.tsv")
    with open(table, encoding="ascii") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            name, is_recursive, _, _, text = line.rstrip("\n").split("\t")
            if is_recursive == "yes":
                recursive.append(name)
            if text == "text":
                text_routines.add(name)
    return recursive, text_routines


RECURSIVE_ROUTINES, TEXT_ROUTINES = read_routines()

PUTCHAR = re.compile(rb"putchar\((-?[0-9]+)\)")
CALL = re.compile(rb"([A-Za-z_][A-Za-z_0-9]*)\(")
CALL_RESULT = re.compile(rb" = ([^;]*);")
END_RESULT = re.compile(rb"} = ([^;]*);")


class UnreadLine(Exception):
    """A line of the replay that no rule reads."""


def events_of(replay, text):
    """The events (records) of `replay`, the lines of a replay
    (bytes, without their line feeds); `text` (bytes) as TEXT above."""
    events = []
    text_start = None
    for original in replay:
        line = original.lstrip(b" ")
        # Scheduler notes and other comments that are no part of the program's calls.
        if line.startswith(b"/*"):
            continue
        # The end of a call that made calls: "} /* name */" or "} = RESULT; /* name */".
        if line.startswith(b"}"):
            result = END_RESULT.match(line)
            events.append(Return(decoded(result.group(1)) if result else ""))
            continue
        # A character write: "putchar(BYTE);", whose byte value becomes the
        # character (putchar writes it as an unsigned char).
        written = PUTCHAR.match(line)
        if written:
            character = bytes([int(written.group(1)) & 0xFF])
            events.append(Write("putchar('" + escaped(character, "'") + "')", escaped(character, "")))
            continue
        # A call: "name(ARGS) {", "name(ARGS);" or "name(ARGS) = RESULT;".
        called = CALL.match(line)
        if not called:
            raise UnreadLine(original)
        name = called.group(1)
        arguments, closed, tail = line[called.end():].partition(b")")
        if not closed:
            arguments, tail = b"", line[called.end():]
        # A text routine's address becomes the rest of the text.
        if name.decode() in TEXT_ROUTINES:
            try:
                address = int(arguments, 16)
            except ValueError:
                raise UnreadLine(original) from None
            if text_start is None:
                text_start = address
            arguments = b'"' + escaped(text[max(address - text_start, 0):], '"').encode() + b'"'
        events.append(Call(decoded(name), decoded(arguments)))
        if tail != b" {":
            result = CALL_RESULT.fullmatch(tail)
            events.append(Return(decoded(result.group(1)) if result else ""))
    return events


def main():
    me = os.path.basename(sys.argv[0])
    arguments = sys.argv[1:]
    text = b""
    if arguments and arguments[0].startswith("--text="):
        text = os.fsencode(arguments.pop(0)[len("--text="):])
    if len(arguments) > 1 or arguments and arguments[0].startswith("-"):
        print(f"{me}: usage: python3 recording/uftrace_to_events.py [--text=TEXT] [REPLAY]", file=sys.stderr)
        sys.exit(2)
    try:
        if arguments:
            with open(arguments[0], "rb") as stream:
                replay = stream.read()
        else:
            replay = sys.stdin.buffer.read()
    except OSError as error:
        print(f"{me}: cannot read {arguments[0]}: {error.strerror}", file=sys.stderr)
        sys.exit(2)
    lines = replay.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    try:
        events = events_of(lines, text)
    except UnreadLine as error:
        line = error.args[0].decode("utf-8", "backslashreplace")
        print(f"{me}: a line of the replay that no rule reads: {line}", file=sys.stderr)
        sys.exit(1)
    recursive = [Recursive(name) for name in RECURSIVE_ROUTINES]
    sys.stdout.buffer.write(events_data(recursive + events))


if __name__ == "__main__":
    main()
