# Follows the recorded calls of a run: each call's start with its arguments,
# and its end with its result or as ended by an exception, as events. Used
# by the recorder in gdb (recording/source_recorder.py), which stops where
# the hooks of recording/source_recorder_hooks.cpp call
# source_recorder_call_started and source_recorder_call_ending.
#
# A call that is ending has ONE return breakpoint, set where it returns to
# its caller, that reads its result; no other call has one. A breakpoint
# that waits for a call gdb checks, unwinding the stack, at every stop: one
# for each waiting call would make a stop cost as much as the calls are
# deep.

import gdb

from recorded_values import not_shown, shown

# The result of a call that an exception ended, which returned nothing.
LEFT_BY_EXCEPTION = "<no result: ended by an exception>"


class ReturnBreakpoint(gdb.FinishBreakpoint):
    """Stops where an ending call returns to its caller, with its result."""

    def stop(self):
        return True

    def out_of_scope(self):
        pass


class CallTracker:
    """The first `max_calls` calls of the learner's `functions` (by entry
    address, see learner_functions.py), as events of `log`. Every call is
    recorded until one more starts; then recording stops for good, and the
    calls still running are left open."""

    def __init__(self, functions, log, max_calls):
        self.functions = functions
        self.log = log
        self.max_calls = max_calls
        self.recorded = 0
        self.cut = False
        # Whether each recorded call still running returns nothing,
        # outermost first.
        self.running = []
        self.returning = None  # the ReturnBreakpoint of the call ending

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
        self.recorded += 1
        self.running.append(function.type.target().code == gdb.TYPE_CODE_VOID)
        return True

    def call_ending(self):
        """At the stop in source_recorder_call_ending: the innermost call
        running is about to return, or to be left by an exception. Its
        return breakpoint stops where it returns, before anything else."""
        frame = gdb.newest_frame().older().older()  # the hook, then the call
        self.returning = ReturnBreakpoint(frame, internal=True)

    def is_return(self, breakpoints):
        """Whether the breakpoints of a stop are the return breakpoint."""
        return self.returning is not None and any(b is self.returning for b in breakpoints)

    def call_returned(self):
        """At the stop of the return breakpoint: the ending call has
        returned, with its result."""
        if self.running.pop():
            result = ""
        elif self.returning.return_value is None:
            result = not_shown("the debugger cannot read this result")
        else:
            result = shown(self.returning.return_value)
        self.end_call(result)

    def settle(self):
        """To be called first at a stop in a hook or where the program
        exits: a call that was ending and has not returned to its caller
        was left by an exception."""
        if self.returning is not None:
            self.running.pop()
            self.end_call(LEFT_BY_EXCEPTION)

    def end_call(self, result):
        self.log.add("return", result)
        if self.returning.is_valid():
            self.returning.delete()
        self.returning = None

    def forget_ending(self):
        """The run stops before the ending call returns: it stays open."""
        if self.returning is not None and self.returning.is_valid():
            self.returning.delete()
        self.returning = None
