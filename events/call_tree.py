"""The call tree of one run, read from its events (run_events.py): its calls,
its writes, its notes and the definitions of its functions, with the facts
the picture marks and the step-through page shows."""


class Call:
    """One call, numbered from 1 in call order.
    parent: the number of the call that made it, 0 for main.
    returned: whether it returned; result: what it returned, "" for
    nothing (or not yet).
    makes_calls: whether it made a call of its own.
    recursive: whether its function is recursive.
    base_case: a call of a recursive function that makes no call and
    did not crash.
    crashed: the call in which a signal ended the run (a crash event).
    repeats: the number of the first earlier call that made the same
    computation, 0 for none: a call that returned, of the same function
    with the same arguments and the same result, whose calls beneath it
    were the same (each of the same function, arguments and result, with
    the same calls beneath it in turn) and whose writes, its own and
    theirs, were the same, all in the same order. Only a call that
    returned can repeat one, and never a call answered from memory (it
    computed nothing).
    same_arguments: when the call repeats none, the number of the first
    earlier call of the same function with the same arguments, 0 for
    none: that call may have returned another result, as when the
    function reads a global that changed in between.
    remembered: in a memoised run (memoised.py), the number of the call
    whose result this call was answered with from memory, 0 for none."""

    def __init__(self, number, name, arguments, parent):
        self.number = number
        self.name = name
        self.arguments = arguments
        self.parent = parent
        self.returned = False
        self.result = ""
        self.makes_calls = False
        self.recursive = False
        self.base_case = False
        self.repeats = 0
        self.same_arguments = 0
        self.remembered = 0
        self.crashed = False


class Crash:
    """A signal that ended the run: its name, what happened in plain words
    (to follow "crashes: ") and the call it stopped, 0 for main."""

    def __init__(self, signal, sentence, call):
        self.signal = signal
        self.sentence = sentence
        self.call = call


class Write:
    """One write, numbered from 1 in the order they came: how the program
    wrote (as a listing shows it), the bytes (escaped as events escape
    them) and the call that made it, 0 for main."""

    def __init__(self, number, how, shown, call):
        self.number = number
        self.how = how
        self.shown = shown
        self.call = call


class CallTree:
    """The run the events tell: events (every event's record, as read),
    calls, writes and notes in the order they came, happenings (the calls
    and writes together, in that order), the function events, in their
    order, as definitions, and crash, the Crash that ended the run or
    None."""

    def __init__(self, events):
        self.events = events
        # In a memoised run (memoised.py), how many calls the run as
        # recorded made; None otherwise.
        self.plain_calls = None
        self.calls = []
        self.writes = []
        self.notes = []
        self.happenings = []
        self.definitions = []
        self.crash = None
        recursive = set()
        waiting = []
        open_of = {}
        first_with = {}
        # Each computation seen is numbered as it returns: its key is its
        # function, arguments, result, whether it was answered from memory,
        # and what happened inside it in order, each call beneath by its
        # computation's number and each write by how and what it wrote, so
        # that a key takes room for what the call itself did, not for its
        # whole subtree. inside[i] is what happened inside waiting[i].
        computation_of = {}
        first_computing = {}
        inside = []
        for event in events:
            kind = event.kind
            if kind == "call":
                name, arguments = event.name, event.arguments
                call = Call(len(self.calls) + 1, name, arguments, waiting[-1].number if waiting else 0)
                if waiting:
                    waiting[-1].makes_calls = True
                # Another call of the same function still waits: it recurses,
                # directly or through other functions.
                if open_of.get(name, 0) > 0:
                    recursive.add(name)
                open_of[name] = open_of.get(name, 0) + 1
                first = first_with.setdefault((name, arguments), call.number)
                call.same_arguments = first if first != call.number else 0
                self.calls.append(call)
                self.happenings.append(call)
                waiting.append(call)
                inside.append([])
            elif kind == "return" and waiting:
                call = waiting.pop()
                open_of[call.name] -= 1
                call.returned = True
                call.result = event.result
                key = (call.name, call.arguments, call.result, call.remembered != 0, tuple(inside.pop()))
                computation = computation_of.setdefault(key, len(computation_of))
                first = first_computing.setdefault(computation, call.number)
                if first != call.number and not call.remembered:
                    call.repeats, call.same_arguments = first, 0
                if inside:
                    inside[-1].append(computation)
            elif kind == "write":
                if inside:
                    inside[-1].append((event.how, event.shown))
                write = Write(len(self.writes) + 1, event.how, event.shown, waiting[-1].number if waiting else 0)
                self.writes.append(write)
                self.happenings.append(write)
            elif kind == "note":
                self.notes.append(event.sentence)
            elif kind == "crash":
                self.crash = Crash(event.signal, event.sentence, waiting[-1].number if waiting else 0)
                if waiting:
                    waiting[-1].crashed = True
            elif kind == "recursive":
                recursive.add(event.name)
            elif kind == "memoised":
                self.plain_calls = event.plain_calls
            elif kind == "remembered" and self.calls:
                self.calls[-1].remembered = event.call
            elif kind == "function":
                self.definitions.append(event)
        for call in self.calls:
            call.recursive = call.name in recursive
            call.base_case = (call.recursive and not call.makes_calls and not call.remembered
                              and not call.crashed)

    def remembered_calls(self):
        return sum(1 for call in self.calls if call.remembered)

    def memo_summary(self):
        """For a memoised run, a sentence on the calls remembering saves;
        "" for any other run."""
        if self.plain_calls is None:
            return ""
        calls = len(self.calls)
        remembered = self.remembered_calls()
        return (f"remembering each result: {calls} {'call' if calls == 1 else 'calls'} where the run "
                f"made {self.plain_calls}, {remembered} of them answered from memory")

    def called_functions(self):
        """The names of the functions called, in the order of their first calls."""
        return list(dict.fromkeys(call.name for call in self.calls))
