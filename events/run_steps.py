"""The steps of a run as data, the same steps and values its step-through
page shows, from the same run prepared (prepared_run.py), written as one
JSON object:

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prepared_run import PreparedRun, state_at  # noqa: E402
from run_events import events_or_stop, stop  # noqa: E402


def plain(text):
    """TEXT (decoded with surrogateescape) with any byte that is not UTF-8
    shown as U+FFFD, so that JSON can hold it."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


# A pointer to an object of its own, in a value: its ID.
OBJECT = re.compile("\u2192 (@[0-9]+)")


class TooLarge(Exception):
    """The steps would take more bytes as JSON than they may."""


def run_steps(events):
    """The steps of the run EVENTS (records), as the dictionary the
    module's comment describes, its steps made one at a time as they are
    asked for (each holds its whole stack, so that a deep recursion makes
    many frames)."""
    run = PreparedRun(events)
    calls = run.calls

    def shown(variables, s, since):
        made = []
        for v in variables:
            value = run.value_at(v, s, since)
            made.append({"name": plain(v.name), "value": plain(value) if value else None})
        return made

    def frame(n, s):
        state = state_at(calls[n].states, s)
        return {"call": n, "function": plain(calls[n].name), "arguments": plain(calls[n].arguments),
                "line": state.line if state else None,
                "variables": shown(state.variables, s, state.step) if state else []}

    def objects(values, s):
        """The objects that the texts VALUES lead to after step S, and those
        they lead to, in the order they are reached, each once."""
        reached = []
        found = set()
        queue = [number for value in values for number in OBJECT.findall(value or "")]
        while queue:
            number = queue.pop(0)
            state = state_at(run.objects[number].states, s) if number in run.objects else None
            if number in found or state is None:
                continue
            found.add(number)
            fields = shown(state.variables, s, state.step)
            reached.append({"id": plain(number), "type": plain(run.objects[number].type), "fields": fields,
                            "deleted": state.deleted})
            queue += [found_id for f in fields for found_id in OBJECT.findall(f["value"] or "")]
        return reached

    def made():
        for s in range(1, run.last + 1):
            step = run.steps[s]
            stack = run.stack_at(s) + ([step.call] if step.kind == "return" else [])
            # main is the bottom frame once the run has told its state.
            if state_at(calls[0].states, s) is not None:
                stack = [0] + stack
            frames = [frame(n, s) for n in stack]
            about = step.call if step.kind != "write" else (stack[-1] if stack else 0)
            told = {"kind": step.kind, "call": step.call}
            if step.kind == "return":
                told["result"] = plain(calls[step.call].result)
            elif step.kind == "write":
                told["written"] = plain(step.shown)
            elif step.kind == "crash":
                told.update(signal=plain(step.signal), what=plain(step.what))
            told["line"] = next((f["line"] for f in frames if f["call"] == about), None)
            globals_now = state_at(run.globals, s)
            shown_globals = shown(globals_now.variables, s, globals_now.step) if globals_now else []
            values = [v["value"] for f in frames for v in f["variables"]] + [v["value"] for v in shown_globals]
            told.update(frames=frames, globals=shown_globals, objects=objects(values, s))
            yield told
    return {"steps": made(), "notes": [plain(text) for _, text in run.notes]}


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
