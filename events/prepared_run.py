"""A run as its step-through page, its steps as data and its animation show
it, prepared once from its events (run_events.py): its calls, its steps,
each with its caption (captions.py), and what the run told of its frames,
its globals and its objects, decoded.

Step 0 is before the first call; each call start, each line that begins
(a run recorded with line steps), each return and each write is one step
after it, in the order they happened, and a crash (a signal that ended
the run) is the last. A return with no call waiting is left out.

  calls[n], for n from 1: the call numbered n in call order (a
    call_tree.Call: name, arguments, parent, result, recursive, base_case,
    repeats, same_arguments, remembered, crashed), with end, the step where it returns
    (None for a call that never returned), and states, what frame events
    told of its frame, in step order. calls[0] is main, whose frame a
    learner's program tells (its name "main", its states).
  steps[s]: a Step.
  globals: the states of the globals (globals events), in step order.
  objects: by id (such as "@3"), the Object that pointers lead to (object
    and freed events), in the order first told.
  places: for each place in memory that the events name, the values set
    there, in step order, as (step, value); holders: for each, the
    variables named there, in the order first told, as (who, name), WHO
    a call's number (0 for main), "global" or an object's id.
  notes: how the run ended, each as (the step it comes after, the text).
  output: every byte written.

A State is what one frame, globals or object event told: the step it
came with, the line (a frame's; None for the others), the variables
(run_events.Variable records) and, for an object, whether it was deleted
(no variables then)."""

from bisect import bisect_right

from call_tree import CallTree
from captions import caption
from escaped_text import unescaped

# The events that are steps, and those that tell the state of the step
# before them (but for a write, which has none of its own).
STEP_KINDS = ("call", "return", "write", "crash", "line")
STATE_KINDS = ("frame", "globals", "object", "freed", "value")


class Step:
    """One step: kind ("start", "call", "line", "return", "write" or
    "crash"); call, the call it is about (for a line step or a write, the
    call running; 0 for main or none); top, the innermost call waiting
    after it (0 for none); started and written, the calls started and the
    writes made by then; output_length, the bytes written by then; line,
    the line that begins at a line step (None otherwise); for a write how
    and shown (its bytes, escaped as events escape them); for a crash
    signal (such as "SIGSEGV") and what (what happened in plain words, to
    follow "crashes: "); and caption, what the step does in one or two
    sentences."""

    __slots__ = ("kind", "call", "top", "started", "written", "output_length", "line", "how", "shown",
                 "signal", "what", "caption")

    def __init__(self, kind, call, top, started, written, output_length):
        self.kind = kind
        self.call = call
        self.top = top
        self.started = started
        self.written = written
        self.output_length = output_length
        self.line = None
        self.how = self.shown = self.signal = self.what = ""
        self.caption = ""


class State:
    __slots__ = ("step", "line", "variables", "deleted")

    def __init__(self, step, line, variables, deleted=False):
        self.step = step
        self.line = line
        self.variables = variables
        self.deleted = deleted


class Object:
    """An object that pointers lead to: its type and its states."""

    def __init__(self, type_name):
        self.type = type_name
        self.states = []


class Main:
    """main, as the frames of a learner's program tell it."""

    def __init__(self):
        self.number = 0
        self.name = "main"
        self.arguments = ""
        self.parent = 0
        self.states = []


class PreparedRun:
    """The run the events tell, prepared as the module's comment says."""

    def __init__(self, events):
        tree = CallTree(events)
        self.tree = tree
        self.calls = [Main()] + tree.calls
        for call in tree.calls:
            call.end = None
            call.states = []
        self.steps = [Step("start", 0, 0, 0, 0, 0)]
        self.globals = []
        self.objects = {}
        self.places = {}
        self.holders = {}
        self.notes = []
        output = bytearray()
        waiting = []
        written = 0
        # Whether the state events that come are about the last step.
        states_of_step = False
        for event in events:
            kind = event.kind
            if kind in STEP_KINDS:
                states_of_step = kind != "write"
            if kind == "call":
                number = self.steps[-1].started + 1
                waiting.append(number)
                self._add(kind, number, waiting, written, output)
            elif kind == "return" and waiting:
                number = waiting.pop()
                self.calls[number].end = len(self.steps)
                self._add(kind, number, waiting, written, output)
            elif kind == "write":
                written += 1
                output += unescaped(event.shown)
                step = self._add(kind, waiting[-1] if waiting else 0, waiting, written, output)
                step.how, step.shown = event.how, event.shown
            elif kind == "crash":
                step = self._add(kind, waiting[-1] if waiting else 0, waiting, written, output)
                step.signal, step.what = event.signal, event.sentence
            elif kind == "line":
                self._add(kind, waiting[-1] if waiting else 0, waiting, written, output).line = event.line
            elif kind == "note":
                self.notes.append((len(self.steps) - 1, event.sentence))
            elif kind in STATE_KINDS and states_of_step and len(self.steps) > 1:
                self._told(event)
        self.output = bytes(output)
        self.last = len(self.steps) - 1
        self.lines = any(step.kind == "line" for step in self.steps)
        for s, step in enumerate(self.steps):
            step.caption = caption(self, s)

    def stack_at(self, s):
        """The numbers of the calls waiting after step S, outermost first."""
        chain = []
        n = self.steps[s].top
        while n:
            chain.append(n)
            n = self.calls[n].parent
        return chain[::-1]

    def value_at(self, variable, s, since):
        """The value of VARIABLE (of a state told at step SINCE, in force at
        step S) after step S: the value last seen in its place by then (a
        call below may have changed it through a reference or a pointer);
        "" when not set. A variable not set at SINCE is set once a value is
        seen in its place after SINCE: the program stored it, through a
        pointer or a reference."""
        seen = self.places.get(variable.place) if variable.place else None
        if not seen:
            return variable.value
        count = bisect_right(seen, s, key=lambda entry: entry[0])
        if not variable.value:
            return seen[count - 1][1] if count and seen[count - 1][0] > since else ""
        return seen[count - 1][1]

    def _add(self, kind, call, waiting, written, output):
        started = self.steps[-1].started + (kind == "call")
        step = Step(kind, call, waiting[-1] if waiting else 0, started, written, len(output))
        self.steps.append(step)
        return step

    def _told(self, event):
        """Keeps what the state event EVENT tells of the last step."""
        s = len(self.steps) - 1
        step = self.steps[s]
        kind = event.kind
        if kind == "frame":
            if event.whose == "caller":
                n = self.calls[step.call].parent if step.call else None
            elif event.whose == "main":
                n = 0
            else:
                n = step.call if step.call else None
            if n is not None:
                self._state(self.calls[n].states, State(s, event.line, event.variables), n)
        elif kind == "globals":
            self._state(self.globals, State(s, None, event.variables), "global")
        elif kind == "object":
            owner = self.objects.setdefault(event.id, Object(event.type))
            self._state(owner.states, State(s, None, event.variables), event.id)
        elif kind == "freed":
            owner = self.objects.setdefault(event.id, Object(event.type))
            owner.states.append(State(s, None, [], deleted=True))
        else:
            # A variable changed through a pointer: its place holds the value.
            self._state([], State(s, None, [event.variable]), None)

    def _state(self, states, state, who):
        """Adds STATE to STATES, and its variables to the places and, with
        WHO, to the holders."""
        states.append(state)
        for v in state.variables:
            if not v.place:
                continue
            if who is not None:
                named = self.holders.setdefault(v.place, [])
                if (who, v.name) not in named:
                    named.append((who, v.name))
            if v.value:
                self.places.setdefault(v.place, []).append((state.step, v.value))


def state_at(states, s):
    """The state in force after step S of STATES (in step order), or None."""
    count = bisect_right(states, s, key=lambda state: state.step)
    return states[count - 1] if count else None
