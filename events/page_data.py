"""The data of a run's step-through page, one JSON object made from its
events, prepared (prepared_run.py) so that the page only looks things up:
  {"title": TEXT,
   "calls": [[NAME, ARGS, PARENT, END, RESULT, RECURSIVE, BASE_CASE, REPEATS, REMEMBERED, CRASHED,
              STATES, SAME_ARGUMENTS], ...],
   "steps": [[KIND, CALL, TOP, STARTED, OUTPUT_LENGTH, CAPTION(, LINE or SIGNAL)], ...],
   "main": STATES,
   "globals": [[STEP, VARIABLES], ...],
   "objects": [[ID, TYPE, [[STEP, DELETED, VARIABLES], ...]], ...],
   "places": [[PLACE, [[STEP, VALUE], ...]], ...],
   "holders": [[PLACE, [[WHO, NAME], ...]], ...],
   "notes": [[STEP, TEXT], ...],
   "output": BASE64,
   "memo": null or {"calls": N, "plain_calls": N, "remembered": N},
   "sources": [{"file": FILE, "name": NAME, "first": LINE, "code": TEXT}, ...],
   "values": [TEXT, ...]}
title is the run's outermost call, or its functions when there are more.
calls holds call n at index n - 1: its function's name, its arguments
as a listing shows them, the call that made it (0 for main), END the step
where it returns (null for a call that never returned), its result ("" for
none), RECURSIVE, BASE_CASE and CRASHED 1 or 0 (whether its function is
recursive, whether it is a base case, whether a signal ended the run in
it), REPEATS the earlier call whose computation it repeats (the same
function, arguments and result, with the same calls and writes beneath
it: call_tree.py), REMEMBERED, in a memoised run, the call whose result it
is answered with, and SAME_ARGUMENTS, for a call that repeats none, the
earlier call with the same function and arguments, each 0 for none;
STATES what the run told of its frame, [[STEP, LINE, VARIABLES], ...] in
step order, LINE null where the run did not tell it. SAME_ARGUMENTS came
last so that a reader takes a row without it, from a page made before
there was one (whose REPEATS went by the arguments alone), as 0.
steps holds step s at index s, as Step says (prepared_run.py): its kind,
its call, the innermost call waiting after it, the calls started and the
bytes written by then, its caption, and the line that begins at a line
step or the signal of a crash. main is main's STATES (a learner's
program). VARIABLES is [[NAME, PLACE, VALUE], ...]; DELETED 1 for an
object deleted, 0 otherwise; WHO a call's number (0 for main), "global"
or an object's id. A VALUE (in VARIABLES and in places) longer than
SHARED_LONGER characters is the number of its place in values, which
holds each such value once: a deep recursion on a long text repeats the
text in every frame. notes are how the run ended, each after its step.
output is every byte written, in base 64. memo says, for a memoised run,
how many calls it makes, how many the run as recorded made, and how many
calls were answered from memory; it is null for any other run. A page
holds up to 100,000 calls, so each takes few bytes.

sources are the definitions of the functions called, in the order of their
first calls (a learner's main, which has a function event, first), each as
its function event names its lines, with the comment lines right above it. When a function called has no function event, every
file that function events name is shown whole instead, with an empty NAME.
FILE is a file's path from the project folder, or its name alone when it
lies outside, so that the page is the same wherever it is made.

Every <, > and & is written as a \\u escape, so that the data can stand
inside an HTML script element."""

import base64
import os
import re

from captions import call_text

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


def title(run):
    """The page's title: the run's outermost call, or its functions."""
    outermost = [call for call in run.calls[1:] if call.parent == 0]
    if not outermost:
        return "The run"
    if len(outermost) == 1:
        return call_text(outermost[0])
    return ", ".join(dict.fromkeys(call.name for call in outermost))


def page_data(run, project_dir):
    """The JSON text of the page data of `run` (a PreparedRun), ended by a
    line feed. Raises BadSource when a source file cannot be shown."""
    tree = run.tree
    shown_sources = sources(tree, project_dir)
    values = {}

    def value(text):
        if len(text) <= SHARED_LONGER:
            return json_text(text)
        return str(values.setdefault(text, len(values)))

    def variables(told):
        return "[" + ",".join("[%s,%s,%s]" % (json_text(v.name), json_text(v.place), value(v.value))
                              for v in told) + "]"

    def states(told):
        return "[" + ",".join("[%d,%s,%s]" % (state.step, "null" if state.line is None else state.line,
                                              variables(state.variables)) for state in told) + "]"

    calls = ",\n".join("[%s,%s,%d,%s,%s,%d,%d,%d,%d,%d,%s,%d]" % (
        json_text(call.name), json_text(call.arguments), call.parent, "null" if call.end is None else call.end,
        json_text(call.result), call.recursive, call.base_case, call.repeats, call.remembered, call.crashed,
        states(call.states), call.same_arguments) for call in run.calls[1:])

    def step_row(step):
        extra = {"line": ",%d" % (step.line or 0), "crash": "," + json_text(step.signal)}.get(step.kind, "")
        return "[%s,%d,%d,%d,%d,%s%s]" % (json_text(step.kind), step.call, step.top, step.started,
                                          step.output_length, json_text(step.caption), extra)

    steps = ",\n".join(step_row(step) for step in run.steps)
    global_states = ",".join("[%d,%s]" % (state.step, variables(state.variables)) for state in run.globals)
    objects = ",".join("\n[%s,%s,[%s]]" % (json_text(number), json_text(told.type), ",".join(
        "[%d,%d,%s]" % (state.step, state.deleted, variables(state.variables)) for state in told.states))
        for number, told in run.objects.items())
    places = ",".join("\n[%s,[%s]]" % (json_text(place), ",".join("[%d,%s]" % (step, value(text))
                                                                  for step, text in seen))
                      for place, seen in run.places.items())
    holders = ",".join("\n[%s,[%s]]" % (json_text(place), ",".join(
        "[%s,%s]" % (who if isinstance(who, int) else json_text(who), json_text(name)) for who, name in named))
        for place, named in run.holders.items())
    notes = ",".join("[%d,%s]" % (step, json_text(text)) for step, text in run.notes)
    memo = "null" if tree.plain_calls is None else '{"calls": %d, "plain_calls": %d, "remembered": %d}' % (
        len(tree.calls), tree.plain_calls, tree.remembered_calls())
    source_list = ",".join('\n{"file": %s, "name": %s, "first": %d, "code": %s}'
                           % (json_text(file), json_text(name), first, json_text(code))
                           for file, name, first, code in shown_sources)
    value_list = ",".join("\n" + json_text(text) for text in values)
    # A call and a step a line each, so that a page can be read a call at
    # a time.
    return (f'{{"title": {json_text(title(run))},\n"calls": [\n{calls}],\n"steps": [\n{steps}],\n'
            f'"main": {states(run.calls[0].states)},\n"globals": [{global_states}],\n'
            f'"objects": [{objects}],\n"places": [{places}],\n"holders": [{holders}],\n'
            f'"notes": [{notes}],\n"output": "{base64.b64encode(run.output).decode()}",\n'
            f'"memo": {memo},\n"sources": [{source_list}],\n"values": [{value_list}]}}\n')
