"""The data of a run's step-through page, one JSON object made from its call
tree (call_tree.py):
  {"events": [["call", NAME, ARGS], ["return", RESULT], ...],
   "calls": [[RECURSIVE, BASE_CASE, REPEATS, REMEMBERED], ...],
   "cut": {"longest": 60, "head": 49, "tail": 10},
   "memo": null or {"calls": N, "plain_calls": N, "remembered": N},
   "sources": [{"file": FILE, "name": NAME, "first": LINE, "code": TEXT}, ...],
   "values": [TEXT, ...]}
events holds every event but the function events, as its fields (a
function event names a file by its full path, which would make the page
depend on where it was made), except that a value in a frame or object event longer
than SHARED_LONGER characters is the number of its place in values, which
holds each such value once: a deep recursion on a long text repeats the
text in every frame. calls holds the facts of call n at index n - 1, as
the picture marks them: RECURSIVE and BASE_CASE 1 or 0 (whether its
function is recursive, whether it is a base case), REPEATS the earlier
call with the same function and arguments and REMEMBERED, in a memoised
run, the call whose result it is answered with, each 0 for none. A page
holds up to 100,000 calls, so each takes few bytes. cut says how the page shortens a
long text (shortened_text.py). memo says, for a memoised run, how many
calls it makes, how many the run as recorded made, and how many calls were
answered from memory; it is null for any other run.

sources are the definitions of the functions called, in the order of their
first calls (a learner's main, which has a function event, first), each as
its function event names its lines, with the comment lines right above it. When a function called has no function event, every
file that function events name is shown whole instead, with an empty NAME.
FILE is a file's path from the project folder, or its name alone when it
lies outside, so that the page is the same wherever it is made.

Every <, > and & is written as a \\u escape, so that the data can stand
inside an HTML script element."""

import os
import re

from run_events import event_fields
from shortened_text import HEAD, LONGEST, TAIL

COMMENT_LINE = re.compile(r"[ \t]*//")
SHARED_LONGER = 40


class BadSource(Exception):
    """A source file that a function event names but that cannot be shown."""


def json_text(text):
    """`text` as a JSON string that holds no <, > or &."""
    shown = []
    for c in text:
        if c in '\\"':
            shown.append("\\" + c)
        elif c in "<>&":
            shown.append("\\u%04x" % ord(c))
        elif c == "\n":
            shown.append("\\n")
        elif c == "\t":
            shown.append("\\t")
        elif c == "\r":
            shown.append("\\r")
        elif ord(c) < 32:
            shown.append("\\u%04x" % ord(c))
        else:
            shown.append(c)
    return '"' + "".join(shown) + '"'


def shown_path(file, project_dir):
    """How the page names `file`: by its path from `project_dir`, or by its
    name alone when it lies outside."""
    real, project = os.path.realpath(file), os.path.realpath(project_dir)
    if os.path.commonpath([real, project]) == project:
        return os.path.relpath(real, project)
    return os.path.basename(file)


class SourceFiles:
    """The lines of source files, each read once, as text decoded like the
    events (call_tree.decoded)."""

    def __init__(self):
        self.lines = {}

    def of(self, file):
        if file not in self.lines:
            try:
                with open(file, "rb") as stream:
                    data = stream.read()
            except OSError as error:
                raise BadSource(f"cannot read {file}: {error.strerror}") from None
            lines = data.decode("utf-8", "surrogateescape").split("\n")
            if lines[-1] == "":
                lines.pop()
            self.lines[file] = lines
        return self.lines[file]


def sources(tree, project_dir):
    """The sources of the page of `tree`: (FILE, NAME, FIRST, CODE) each."""
    files = SourceFiles()
    called = tree.called_functions()
    named = {definition.name for definition in tree.definitions}
    # A learner's main, where the run starts, comes first.
    if "main" in named and "main" not in called:
        called.insert(0, "main")
    shown = []
    if all(name in named for name in called):
        for name in called:
            seen = set()
            for definition in tree.definitions:
                where = (definition.file, definition.first, definition.last)
                if definition.name != name or where in seen:
                    continue
                seen.add(where)
                lines = files.of(definition.file)
                if definition.last > len(lines):
                    raise BadSource(f"{definition.file} has {len(lines)} lines, not the lines "
                                    f"{definition.first} to {definition.last} of {name}")
                first = definition.first
                while first > 1 and COMMENT_LINE.match(lines[first - 2]):
                    first -= 1
                shown.append((shown_path(definition.file, project_dir), name, first,
                              "\n".join(lines[first - 1:definition.last])))
    else:
        for file in dict.fromkeys(definition.file for definition in tree.definitions):
            shown.append((shown_path(file, project_dir), "", 1, "\n".join(files.of(file))))
    return shown


def page_data(tree, project_dir):
    """The JSON text of the page data of `tree`, ended by a line feed.
    Raises BadSource when a source file cannot be shown."""
    shown_sources = sources(tree, project_dir)
    values = {}

    def field_text(event, index):
        field = event[index]
        if event[0] not in ("frame", "object") or index < 5 or (index - 5) % 3 != 0 or len(field) <= SHARED_LONGER:
            return json_text(field)
        return str(values.setdefault(field, len(values)))

    events = ",\n".join("[" + ", ".join(field_text(event, i) for i in range(len(event))) + "]"
                         for event in map(event_fields, tree.events) if event[0] != "function")
    calls = ",\n".join("[%d,%d,%d,%d]" % (call.recursive, call.base_case, call.repeats, call.remembered)
                       for call in tree.calls)
    cut = '{"longest": %d, "head": %d, "tail": %d}' % (LONGEST, HEAD, TAIL)
    memo = "null" if tree.plain_calls is None else '{"calls": %d, "plain_calls": %d, "remembered": %d}' % (
        len(tree.calls), tree.plain_calls, tree.remembered_calls())
    source_list = ",".join('\n{"file": %s, "name": %s, "first": %d, "code": %s}'
                           % (json_text(file), json_text(name), first, json_text(code))
                           for file, name, first, code in shown_sources)
    value_list = ",".join("\n" + json_text(value) for value in values)
    return (f'{{"events": [{chr(10) if events else ""}{events}],\n"calls": [{calls}],\n'
            f'"cut": {cut},\n"memo": {memo},\n"sources": [{source_list}],\n'
            f'"values": [{value_list}]}}\n')

