# Follows the recorded calls of a run: each call's start with its arguments,
# and its end with its result or as ended by an exception, as events. Used
# by the recorder in gdb (recording/source_recorder.py), which stops where
# the hooks of recording/source_recorder_hooks.cpp call
# source_recorder_call_started and source_recorder_call_ending.
#
# A call that returns has ONE return breakpoint, set as it ends where it
# returns to its caller, to read its result; no other call has one. gdb
# checks every breakpoint that waits for a call at every stop, unwinding the
# stack: one for each call running would make a stop cost as much as the
# calls are deep.

import gdb

from crash_report import crash_sentence
from frame_states import closing_line, frame_event, frame_line, outermost_local_destroyed, variables
from global_values import globals_event
from line_steps import is_main
from recorded_values import not_shown, shown

# The result of a call that an exception ended, which returned nothing.
LEFT_BY_EXCEPTION = "<no result: ended by an exception>"


class ReturnBreakpoint(gdb.FinishBreakpoint):
    """Stops where a returning call returns to its caller, with its
    result."""

    def stop(self):
        return True

    def out_of_scope(self):
        pass


class RunningCall:
    """A recorded call that has not ended: whether it returns nothing, and
    how many exceptions were on their way when it started."""

    def __init__(self, returns_nothing, exceptions):
        self.returns_nothing = returns_nothing
        self.exceptions = exceptions


def exceptions_on_their_way():
    """The hooks' count of exceptions thrown and not yet caught, as the call
    that starts or ends now found it."""
    return int(gdb.parse_and_eval("source_recorder_exceptions"))


class CallTracker:
    """The first `max_calls` calls of the learner's `functions` (by entry
    address, see learner_functions.py), as events of `log`, with their
    frames' states unless `frames` is false, and then the values of the
    global variables `global_symbols` as each starts and leaves, and with
    `main_frame` main's frame as a call made from main starts. Every
    call is recorded until one more starts; then recording stops for good,
    and the calls still running are left open."""

    def __init__(self, functions, log, max_calls, frames=True, global_symbols=(), main_frame=False):
        self.functions = functions
        self.frames = frames  # whether the frames' states are read
        self.main_frame = main_frame
        self.global_symbols = list(global_symbols) if frames else []
        self.log = log
        self.max_calls = max_calls
        self.recorded = 0
        self.cut = False
        self.running = []  # a RunningCall for each call running, outermost first
        self.returning = None  # the ReturnBreakpoint of the call returning
        # By how many calls run: the line of the return statement that the
        # innermost of them runs, and its frame and globals events as it is
        # about to leave, read before the locals of its outermost block are
        # destroyed (those that have destructors).
        self.returns = {}
        self.leaving = {}
        self.returning_state = []  # the events that follow the return of the call returning
        self.closing = {}  # the closing brace's line, by function entry address

    def call_started(self):
        """At the stop in source_recorder_call_started: records the call
        that starts, or stops recording when it is one too many. Returns
        whether recording goes on."""
        if self.recorded == self.max_calls:
            self.cut = True
            return False
        frame = gdb.newest_frame().older().older()  # the hook, then the call
        function = frame.function()
        block = frame.block()
        while block.function is None:
            block = block.superblock
        arguments = []
        for symbol in block:
            # The object of a member function or a lambda is not shown.
            if symbol.is_argument and symbol.name not in ("this", "__closure"):
                value = shown(frame.read_var(symbol))
                arguments.append("%s = %s" % (symbol.name, value) if symbol.name else value)
        self.log.add("call", self.functions[int(function.value().address)].name,
                     ", ".join(arguments))
        if self.frames:
            line = frame_line(frame)
            self.log.add(*frame_event("new", line, variables(frame, line)))
            caller = frame.older()
            caller_function = caller.function() if caller is not None else None
            if caller_function is not None and int(caller_function.value().address) in self.functions:
                line = frame_line(caller)
                self.log.add(*frame_event("caller", line, variables(caller, line)))
            elif self.main_frame and is_main(caller_function):
                line = frame_line(caller)
                self.log.add(*frame_event("main", line, variables(caller, line)))
            if self.global_symbols:
                self.log.add(*globals_event(self.global_symbols))
        self.recorded += 1
        self.running.append(RunningCall(function.type.target().code == gdb.TYPE_CODE_VOID,
                                        exceptions_on_their_way()))
        # Nothing is known yet of how the new call leaves (a call that
        # left by longjmp, say, told nothing of its own).
        self.returns.pop(len(self.running), None)
        self.leaving.pop(len(self.running), None)
        return True

    def call_ending(self):
        """At the stop in source_recorder_call_ending: the innermost call
        running ends. Left by an exception, which is one more on its way
        than when it started, it ends now; otherwise its return breakpoint
        stops where it returns, before anything else runs."""
        frame = gdb.newest_frame().older().older()  # the hook, then the call
        state = self.leaving.pop(len(self.running), None)
        line = self.returns.pop(len(self.running), None)
        if not self.frames:
            state = []
        elif state is None:
            state = self.leaving_state(frame, line)
        if exceptions_on_their_way() > self.running[-1].exceptions:
            self.running.pop()
            self.log.add("return", LEFT_BY_EXCEPTION)
            for fields in state:
                self.log.add(*fields)
            return
        self.returning = ReturnBreakpoint(frame, internal=True)
        self.returning_state = state

    def leaving_state(self, frame, line):
        """The events that tell the state of the call of `frame` as it
        leaves, from the line of its return statement `line`, or None when
        it runs to its closing brace: its frame event, with its parameters
        and the locals of its function's outermost block, those declared
        after that line not set; then the globals event, if any."""
        if line is None:
            start = int(frame.function().value().address)
            if start not in self.closing:
                self.closing[start] = closing_line(self.functions[start])
            line = self.closing[start]
        told = [frame_event("returned", line, variables(frame, line, leaving=True))]
        if self.global_symbols:
            told.append(globals_event(self.global_symbols))
        return told

    def return_line(self, line):
        """At the stop where a return statement starts, on `line`: the
        innermost call runs it, and so returns from that line."""
        self.returns[len(self.running)] = line

    def local_destroyed(self):
        """At the stop on a call to a destructor in the innermost call:
        when it destroys a local of the function's outermost block, which
        happens only as the call leaves, the call's state before the first
        of them is destroyed is its state as it leaves. Returns whether the
        destructor is one of those, which the same call always is or is
        not."""
        frame = gdb.newest_frame()
        if not outermost_local_destroyed(frame):
            return False
        depth = len(self.running)
        if self.frames and depth > 0 and depth not in self.leaving:
            self.leaving[depth] = self.leaving_state(frame, self.returns.get(depth))
        return True

    def is_return(self, breakpoints):
        """Whether the breakpoints of a stop are the return breakpoint."""
        return self.returning is not None and any(b is self.returning for b in breakpoints)

    def call_returned(self):
        """At the stop of the return breakpoint: the call has returned, with
        its result."""
        if self.running.pop().returns_nothing:
            result = ""
        elif self.returning.return_value is None:
            result = not_shown("the debugger cannot read this result")
        else:
            result = shown(self.returning.return_value)
        self.log.add("return", result)
        for fields in self.returning_state:
            self.log.add(*fields)
        self.forget_returning()

    def crash_events(self, name):
        """At the stop on the signal NAME: the crash event, and the frame
        event of the call it stops, to be told if the signal ends the
        program: the call recorded innermost, at the line where it
        stopped, or none in main or past the calls recorded."""
        frame = gdb.newest_frame()
        while frame is not None and (frame.function() is None or
                                     int(frame.function().value().address) not in self.functions):
            frame = frame.older()
        if frame is not None and (self.cut or not self.running):
            frame = None
        told = [["crash", name, crash_sentence(name, frame)]]
        if frame is not None and self.frames:
            line = frame_line(frame)
            told.append(frame_event("crashed", line, variables(frame, line)))
        return told

    def forget_returning(self):
        """No call is returning, or the run stops before it has returned,
        which leaves it running."""
        if self.returning is not None and self.returning.is_valid():
            self.returning.delete()
        self.returning = None
