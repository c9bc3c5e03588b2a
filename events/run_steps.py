"""The steps of a run as data, the same steps and values its step-through
page shows (step_page/run_model.js reads them from the page's data the
same way), written as one JSON object:

  {"steps": [STEP, ...], "notes": [TEXT, ...]}

STEP is one step of the page, in order: steps[0] is the page's step 1 (the
page's step 0 is before the first call). Each is
  {"kind": "call" | "line" | "return" | "write" | "crash",
   "call": N,            the call the step is about, numbered from 1 in
                         call order (for a write or a line step, the call
                         running; 0 for main)
   "line": N or null,    the line that call is on at the step, where the
                         run tells it: its first line as it starts, the
                         line that begins at a line step (a run recorded
                         with line steps), the line it leaves from as it
                         returns, the line of the fault at a crash
   "frames": [FRAME, ...],
   "globals": [{"name": NAME, "value": TEXT}, ...],
   "objects": [OBJECT, ...]}
and also "result": TEXT at a return ("" for a function that returns
nothing), "written": TEXT at a write (the bytes escaped as the events
escape them) and "signal": NAME and "what": SENTENCE at a crash.

frames are main's frame, once the run has told it (call 0, a learner's
program), then the calls waiting after the step, outermost first, and at a
return the returning call last, with its values just before it leaves:
  {"call": N, "function": NAME, "arguments": TEXT, "line": N or null,
   "variables": [{"name": NAME, "value": TEXT or null}, ...]}
arguments as a listing shows them; a variable's value null when it is not
set yet, and otherwise as the page shows it: the value last seen in its
place in memory, so that a waiting call shows what a call below it did to
its variables through a reference. line and variables are those of the
latest state the run told of the call by then (a waiting call keeps the
line of the call it waits on); a call whose frames the run does not tell
has line null and no variables.

globals are the values of the file's global variables and static locals
as of the step, each as last seen in its place. A pointer's value is
written by what it leads to: "→ values[2]" or "→ total" for an element or
a variable of a frame or a global, "→ @3" for an object of its own. objects
are the objects that the frames and the globals lead to, directly or
through other objects, in the order they are first reached (the frames
from main out, then the globals, each object's fields in order), each
once:
  {"id": ID, "type": NAME, "fields": [{"name": NAME, "value": TEXT}, ...],
   "deleted": false}
as of the step, such as {"id": "@3", "type": "Node", "fields": [{"name":
"key", "value": "4"}, {"name": "left", "value": "nullptr"}, ...], "deleted":
false}; an object that is not a structure has one field, "*", the value
pointed at. An object deleted (its memory given back) that a pointer still
leads to has "deleted": true and no fields.

A deep recursion holds its whole stack at every step: the JSON is refused
when it would be larger than a bound.

Usage: python3 events/run_steps.py EVENTS MOST_MIB > STEPS.json"""

import json
import os
import re
import sys
from bisect import bisect_right

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from call_tree import CallTree  # noqa: E402
from run_events import events_or_stop, stop  # noqa: E402


def plain(text):
    """TEXT (decoded with surrogateescape) with any byte that is not UTF-8
    shown as U+FFFD, so that JSON can hold it."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def variables_of(variables):
    """The variables of a frame, globals, object or value event, as (name,
    place, value) with value None when not set."""
    return [(v.name, v.place, v.value or None) for v in variables]


class StateList:
    """States in step order, each (step, line, variables): the one in force
    at a step is the latest from it or before."""

    def __init__(self):
        self.steps = []
        self.states = []

    def add(self, step, state):
        self.steps.append(step)
        self.states.append(state)

    def at(self, step):
        count = bisect_right(self.steps, step)
        return self.states[count - 1] if count else None


# A pointer to an object of its own, in a value: its ID.
OBJECT = re.compile("→ (@[0-9]+)")


class TooLarge(Exception):
    """The steps would take more bytes as JSON than they may."""


def run_steps(events):
    """The steps of the run EVENTS (records), as the dictionary the
    module's comment describes, its steps made one at a time as they are
    read (each holds its whole stack, so that a deep recursion makes many
    frames)."""
    tree = CallTree(events)
    calls = [None] + tree.calls
    states = [StateList() for _ in calls]
    global_states = StateList()
    object_states = {}  # ID -> the StateList of its (type, variables)
    places = {}
    steps = []
    waiting = []
    writes = iter(tree.writes)
    calls_made = iter(tree.calls)

    def seen(variables, step):
        for _, place, value in variables:
            if value is not None and place:
                places.setdefault(place, StateList()).add(step, value)

    for event in events:
        kind = event.kind
        top = waiting[-1] if waiting else 0
        if kind == "call":
            call = next(calls_made)
            waiting.append(call.number)
            steps.append({"kind": "call", "call": call.number})
        elif kind == "return" and waiting:
            number = waiting.pop()
            steps.append({"kind": "return", "call": number, "result": plain(calls[number].result)})
        elif kind == "line":
            steps.append({"kind": "line", "call": top, "line": event.line})
        elif kind == "write":
            write = next(writes)
            steps.append({"kind": "write", "call": top, "written": plain(write.shown)})
        elif kind == "crash":
            steps.append({"kind": "crash", "call": top, "signal": plain(event.signal),
                          "what": plain(event.sentence)})
        elif kind == "frame" and steps and steps[-1]["kind"] != "write":
            step = steps[-1]
            whose = {"caller": calls[step["call"]].parent if step["call"] else -1,
                     "main": 0}.get(event.whose, step["call"])
            if whose >= 0:
                variables = variables_of(event.variables)
                states[whose].add(len(steps), (event.line, variables))
                seen(variables, len(steps))
        elif kind == "globals" and steps:
            variables = variables_of(event.variables)
            global_states.add(len(steps), variables)
            seen(variables, len(steps))
        elif kind == "value" and steps:
            seen(variables_of([event.variable]), len(steps))
        elif kind == "object" and steps:
            variables = variables_of(event.variables)
            object_states.setdefault(event.id, StateList()).add(len(steps), (event.type, variables, False))
            seen(variables, len(steps))
        elif kind == "freed" and steps:
            object_states.setdefault(event.id, StateList()).add(len(steps), (event.type, [], True))
        # Each step as its stack, lines and values are once all the
        # events that come with it are read; see below.
        if kind in ("call", "return", "write", "crash", "line"):
            steps[-1]["waiting"] = list(waiting)

    def value_at(place, value, step):
        if value is None or not place or place not in places:
            return value
        return places[place].at(step)

    def shown(variables, step):
        return [{"name": plain(name), "value": None if value_at(place, value, step) is None
                 else plain(value_at(place, value, step))} for name, place, value in variables]

    def frame(number, step):
        state = states[number].at(step)
        function, arguments = (plain(calls[number].name), plain(calls[number].arguments)) \
            if number else ("main", "")
        return {"call": number, "function": function, "arguments": arguments,
                "line": state[0] if state else None,
                "variables": shown(state[1], step) if state else []}

    def objects(values, step):
        """The objects that the texts VALUES lead to at STEP, and those
        they lead to, in the order they are reached, each once."""
        reached = []
        found = set()
        queue = [found_id for value in values for found_id in OBJECT.findall(value or "")]
        while queue:
            number = queue.pop(0)
            state = object_states[number].at(step) if number in object_states else None
            if number in found or state is None:
                continue
            found.add(number)
            fields = shown(state[1], step)
            reached.append({"id": plain(number), "type": plain(state[0]), "fields": fields,
                            "deleted": state[2]})
            queue += [found_id for f in fields for found_id in OBJECT.findall(f["value"] or "")]
        return reached

    def made():
        for index, step in enumerate(steps, start=1):
            stack = step["waiting"] + ([step["call"]] if step["kind"] == "return" else [])
            # main is the bottom frame once the run has told its state.
            if states[0].at(index) is not None:
                stack = [0] + stack
            frames = [frame(number, index) for number in stack]
            about = step["call"] if step["kind"] != "write" else (stack[-1] if stack else 0)
            line = next((f["line"] for f in frames if f["call"] == about), None)
            globals_now = global_states.at(index)
            shown_globals = shown(globals_now, index) if globals_now else []
            values = [v["value"] for f in frames for v in f["variables"]] + [v["value"] for v in shown_globals]
            yield dict({name: value for name, value in step.items() if name != "waiting"},
                       line=line, frames=frames, globals=shown_globals, objects=objects(values, index))
    return {"steps": made(), "notes": [plain(note) for note in tree.notes]}


def steps_json(events, most_bytes):
    """The steps of the run EVENTS as JSON text (bytes, UTF-8), or TooLarge
    when that would be more than MOST_BYTES."""
    made = run_steps(events)
    parts = [b'{"steps":[']
    size = len(parts[0])
    for index, step in enumerate(made["steps"]):
        part = (b"," if index else b"") + json.dumps(
            step, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        size += len(part)
        if size > most_bytes:
            raise TooLarge("the steps of this run would take more than %d MiB as JSON"
                           % (most_bytes // (1024 * 1024)))
        parts.append(part)
    parts.append(b'],"notes":' + json.dumps(made["notes"], ensure_ascii=False).encode("utf-8")
                 + b"}\n")
    return b"".join(parts)


def main():
    me = os.path.basename(sys.argv[0])
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        print(f"{me}: usage: python3 events/run_steps.py EVENTS MOST_MIB", file=sys.stderr)
        sys.exit(2)
    try:
        made = steps_json(events_or_stop(sys.argv[1]), int(sys.argv[2]) * 1024 * 1024)
    except TooLarge as error:
        stop(str(error))
    sys.stdout.buffer.write(made)


if __name__ == "__main__":
    main()
