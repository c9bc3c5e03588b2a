"""Turns the events of a run (run_events.py) into the events
of the same run as a memoised version of its functions would make it: one
that remembers the result of each call and, asked again for the same
function and arguments, answers from memory.

The first call with a given function and arguments is computed as before.
A later one, once that first call has returned, is answered from memory: it
stays, as a call that returns the same result at once, followed by the
event
  remembered<TAB>N     the call just started is answered from memory, as
                       call N (numbered in the memoised run) computed it
and every call below it in the run disappears, with the frame events of
the calls that disappear and the final frame of the call answered from
memory (it did not compute it). The event
  memoised<TAB>PLAIN           the run as recorded made PLAIN calls
comes first.

This is only right for pure functions, whose result depends on their
arguments alone and which change nothing else. A run is refused, with one
line naming the first such change, when a call writes output (its
memoised run would not write it again), or when a call changes what lies
outside its own frame, so that a call answered from memory would not
change it again:
  - a global variable or a static local (the globals events, which tell
    their values as each call starts and as it leaves), or
  - an object that one of its variables refers to, a variable of a call
    that waits for it: such a variable shares its PLACE with the waiting
    call's variable in the frame events, or
  - an object that a pointer leads to (the object and freed events),
    changed or deleted, which was there before the call started, or a variable of another call or of
    main that a pointer leads to (the value events).
A run is refused too when a call that the memoised run answers from
memory may read what is not as it was when its first call started, so
that the result remembered may be wrong (check_repeats): a global or a
static local that has changed (N-queens on a global board), an object
that a pointer in its arguments or in a global leads to, changed or
deleted, or a variable of a frame that a pointer in its arguments leads
to, which the events cannot show unchanged. The events do not tell which
globals a function reads, so any that changed counts.
A change to a variable is told by the values as the call starts and as it
leaves, so that what a call puts back as it was (a backtracking search's
partial answer) is no change; a change to an object, by any object event
or value event that tells it changed while the call ran.

The events of a run recorded memoised (a learner's run recorded with
--memo, which starts with a memoised event: see recording/call_tracking.py)
are already those of the memoised run: they are checked alike, each call
that ran (the first of its function and arguments) as it leaves, and kept
as they are.

Usage: python3 events/memoised.py [EVENTS] > MEMOISED_EVENTS
(standard input without EVENTS)"""

import re
import sys

from run_events import Memoised, Remembered, events_data, events_or_stop, stop
from shortened_text import shortened


class Refusal(Exception):
    """Why a run cannot be shown memoised, in one line."""


class OpenCall:
    """A call that has started and not returned: its number, how a caption
    names it, the values of the globals as it started, and by place the
    variables of its frame (their names and values as it started)."""

    def __init__(self, number, text):
        self.number = number
        self.text = text
        self.globals_at_start = None
        self.variables = {}


def check_pure(events):
    """Raises Refusal, naming the first thing a call of `events` does
    beside computing its result: a write inside a call, or a change of a
    global or of a waiting call's variable that it refers to, found as the
    call leaves."""
    keep_to_themselves = ("remembering results is for functions that change nothing but their own "
                          "variables")
    waiting = []
    calls = 0
    returned = None  # the call that returned last, while its events follow
    # The call that ran just before the step of the events that follow,
    # and how many calls had started before anything of it ran.
    made = None
    before = 0
    objects = {}  # ID -> (how many calls had started before it was there, its fields)
    for event in events:
        kind = event.kind
        if kind in ("call", "line", "return"):
            made = waiting[-1] if waiting else None
            before = calls
        if kind == "write" and waiting:
            raise Refusal("the run writes output inside its calls, which a memoised run would not "
                          "write again: remembering results is for functions that only compute them")
        if kind == "call":
            calls += 1
            waiting.append(OpenCall(calls, "%s(%s)" % (event.name, shortened(event.arguments))))
            returned = None
        elif kind == "return":
            returned = waiting.pop() if waiting else None
        elif kind == "frame" and event.whose == "new" and waiting:
            for v in event.variables:
                if v.place:
                    waiting[-1].variables[v.place] = (v.name, v.value)
        elif kind == "frame" and event.whose == "caller" and len(waiting) > 1:
            for v in event.variables:
                if v.place:
                    waiting[-2].variables.setdefault(v.place, (v.name, v.value))
        elif kind == "frame" and event.whose == "returned" and returned is not None:
            for v in event.variables:
                started = returned.variables.get(v.place)
                owner = next((call for call in reversed(waiting) if v.place in call.variables), None)
                if v.place and owner is not None and started is not None and started[1] != v.value:
                    raise Refusal(f"call {returned.number}, {returned.text}, changes `{v.name}`, which is "
                                  f"call {owner.number}'s `{owner.variables[v.place][0]}`: "
                                  + keep_to_themselves)
        elif kind == "object":
            first, fields = objects.setdefault(event.id, (before, event.variables))
            objects[event.id] = (first, event.variables)
            if made is not None and fields != event.variables and made.number > first:
                raise Refusal(f"call {made.number}, {made.text}, changes the {event.type} {event.id} "
                              "that a pointer leads to: " + keep_to_themselves)
        elif kind == "freed":
            first, _ = objects.get(event.id, (before, None))
            if made is not None and made.number > first:
                raise Refusal(f"call {made.number}, {made.text}, deletes the {event.type} {event.id} "
                              "that a pointer leads to: " + keep_to_themselves)
        elif kind == "value" and made is not None and event.variable.place not in made.variables:
            raise Refusal(f"call {made.number}, {made.text}, changes `{event.variable.name}`, outside its "
                          "own frame, through a pointer: " + keep_to_themselves)
        elif kind == "globals" and returned is None and waiting and waiting[-1].globals_at_start is None:
            waiting[-1].globals_at_start = {v.name: v.value for v in event.variables}
        elif kind == "globals" and returned is not None and returned.globals_at_start is not None:
            for v in event.variables:
                if returned.globals_at_start.get(v.name, v.value) != v.value:
                    raise Refusal(f"call {returned.number}, {returned.text}, changes the global "
                                  f"`{v.name}`: " + keep_to_themselves)


# What a refusal of a call that may read what changed says last.
ARGUMENTS_ALONE = "remembering results is for functions whose results depend on their arguments alone"
# What a pointer in a value leads to: an object of its own, or a variable
# by its name (a global, a static local named FUNCTION::NAME, or a
# variable of a frame).
POINTER_TARGET = re.compile(r"\u2192 (@\d+|[A-Za-z_][\w:]*)")


def check_repeats(events):
    """Raises Refusal, naming the first call that a memoised run would
    answer from memory (the same function and arguments as a call that has
    returned) when what it may read is not shown to be as it was when that
    first call started: a global or static variable (the globals events),
    an object that a pointer leads to, changed or deleted (the object and
    freed events), or a variable of a frame that a pointer in its
    arguments leads to, which the events do not follow between calls.
    Which globals a function reads is not in the events, so a change of
    any of them counts: what cannot be shown the same is refused. The
    calls below a call answered from memory, which a memoised run never
    makes, are not checked (as a run recorded memoised has none)."""
    globals_now = {}
    objects_now = {}  # ID -> (type, fields), or (type, None) once deleted
    computed = {}  # function and arguments -> the number of their first call
    started = {}  # the number of a first call -> (its event, globals, objects as it started)
    returned = set()  # the numbers of the calls that have returned
    waiting = []  # the numbers of the calls that wait, innermost last
    pending = None  # the call just started, whose state events follow it: (number, event)
    hidden = 0  # how deep inside a call answered from memory the run is
    calls = 0
    for event in events + [None]:
        kind = event.kind if event is not None else None
        if kind == "globals":
            globals_now = {v.name: v.value for v in event.variables}
            continue
        if kind == "object":
            objects_now[event.id] = (event.type, event.variables)
            continue
        if kind == "freed":
            objects_now[event.id] = (event.type, None)
            continue
        if kind in ("frame", "value", "remembered"):
            continue
        if pending is not None:
            number, call = pending
            pending = None
            first = computed[(call.name, call.arguments)]
            if first == number:
                started[number] = (call, dict(globals_now), dict(objects_now))
            elif first in returned:
                refuse_changed(call, started[first], globals_now, objects_now)
                hidden = 1
                waiting.pop()
        if kind == "call" and hidden:
            hidden += 1
        elif kind == "return" and hidden:
            hidden -= 1
        elif kind == "call":
            calls += 1
            computed.setdefault((event.name, event.arguments), calls)
            waiting.append(calls)
            pending = (calls, event)
        elif kind == "return" and waiting:
            returned.add(waiting.pop())


def refuse_changed(call, first, globals_now, objects_now):
    """Raises Refusal when what CALL, answered from memory, may read is not
    as it was as the FIRST call of its function and arguments started
    (check_repeats): FIRST is that call's event, globals and objects."""
    _, globals_then, objects_then = first
    name, arguments = call.name, shortened(call.arguments)
    again = f"which changes between two of its calls with the same arguments, {name}({arguments}): "
    for global_name, value in globals_then.items():
        if globals_now.get(global_name) != value:
            raise Refusal(f"{name} may read the global `{global_name}`, {again}{ARGUMENTS_ALONE}")
    pointers = "\u2192" in call.arguments or any("\u2192" in value for value in globals_then.values())
    if not pointers:
        return
    for object_id, (object_type, fields) in objects_then.items():
        if fields is not None and objects_now.get(object_id) != (object_type, fields):
            raise Refusal(f"{name} may read the {object_type} {object_id} that a pointer leads to, "
                          f"{again}{ARGUMENTS_ALONE}")
    for target in POINTER_TARGET.findall(call.arguments):
        if not target.startswith("@") and target not in globals_then:
            raise Refusal(f"{name} reads `{target}` through a pointer, which the run does not show "
                          f"unchanged between two of its calls with the same arguments, "
                          f"{name}({arguments}): {ARGUMENTS_ALONE}")


def memoised(events):
    """The events (records) of the memoised run of `events`.
    Raises Refusal for a run whose calls do more than compute their
    results (check_pure), or that answers from memory a call which may read
    what has changed since its first call (check_repeats)."""
    check_pure(events)
    check_repeats(events)
    if any(event.kind == "memoised" for event in events):
        return events
    kept = []
    computed = {}  # function and arguments -> the number of the call that computed them
    returned = set()  # the numbers of the calls that have returned
    waiting = []  # the numbers of the calls kept that wait, innermost last
    hidden = 0  # how deep inside a call answered from memory the run is
    plain_calls = calls = 0
    # Whether the frame events that follow are about a call start or return
    # that is kept as it happened.
    frames_kept = False
    for event in events:
        kind = event.kind
        if kind in ("frame", "globals", "object", "freed", "value"):
            if frames_kept:
                kept.append(event)
            continue
        if kind == "line":
            # A line step inside a call answered from memory goes with it.
            frames_kept = not hidden
            if not hidden:
                kept.append(event)
            continue
        frames_kept = kind == "call" and not hidden or kind == "return" and not hidden and bool(waiting)
        if kind == "call":
            plain_calls += 1
        if hidden:
            # Inside a call answered from memory: its calls disappear, and
            # its own return stays.
            if kind == "call":
                hidden += 1
            elif kind == "return":
                hidden -= 1
                if hidden == 0:
                    kept.append(event)
            else:
                kept.append(event)
            continue
        if kind == "call":
            calls += 1
            key = (event.name, event.arguments)
            first = computed.setdefault(key, calls)
            kept.append(event)
            if first in returned:
                kept.append(Remembered(first))
                hidden = 1
            else:
                waiting.append(calls)
        elif kind == "return" and waiting:
            returned.add(waiting.pop())
            kept.append(event)
        else:
            kept.append(event)
    return [Memoised(plain_calls)] + kept


def main():
    arguments = sys.argv[1:]
    if len(arguments) > 1 or arguments and arguments[0].startswith("-"):
        stop("usage: python3 events/memoised.py [EVENTS]")
    try:
        events = memoised(events_or_stop(arguments[0] if arguments else None))
    except Refusal as refusal:
        stop(refusal)
    except Exception as problem:  # one line, never a traceback, reaches the learner
        stop("cannot make the memoised run: %s: %s" % (type(problem).__name__, problem))
    sys.stdout.buffer.write(events_data(events))


if __name__ == "__main__":
    main()
