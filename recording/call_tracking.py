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

from crash_report import crash_sentence, in_code
from frame_states import closing_line, frame_event, frame_line, outermost_local_destroyed, variables
from global_values import globals_event
from line_steps import is_main
from pointed_objects import object_events
from recorded_values import not_shown, shown
from run_events import Call, Crash, Remembered, Return

# The result of a call that an exception ended, which returned nothing.
LEFT_BY_EXCEPTION = "<no result: ended by an exception>"


class ReturnBreakpoint(gdb.FinishBreakpoint):
    """Stops where a returning call returns to its caller, with its
    result."""

    def stop(self):
        return True

    def out_of_scope(self):
        pass


def returns_to_code(frame):
    """Whether the place the call of FRAME returns to, as its stack tells
    it now, is in the code of a function (of the program or a library):
    a breakpoint there could not be set otherwise, and would write into
    data if it could."""
    try:
        caller = frame.older()
        return caller is not None and in_code(caller.pc())
    except gdb.error:
        return False


class RunningCall:
    """A recorded call that has not ended: its number, whether it returns
    nothing, how many exceptions were on their way when it started, and
    its function and arguments as the events show them."""

    def __init__(self, number, returns_nothing, exceptions, key):
        self.number = number
        self.returns_nothing = returns_nothing
        self.exceptions = exceptions
        self.key = key


# The results a run recorded memoised answers from memory: those gdb can
# return from a call's first line.
REMEMBERED_RESULT_TYPES = (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_CHAR,
                           gdb.TYPE_CODE_ENUM, gdb.TYPE_CODE_FLT, gdb.TYPE_CODE_PTR,
                           gdb.TYPE_CODE_VOID)


def can_remember(functions):
    """Whether every one of `functions` returns a result that gdb can
    return from the call's first line."""
    return all(function.symbol.type.target().strip_typedefs().code in REMEMBERED_RESULT_TYPES
               for function in functions.values())


class Memory:
    """The results of a run recorded as a memoised version of its functions
    would make it: the first call of a function with given arguments runs;
    a later one, once that first call has returned, is answered from
    memory at its first line, without running. It also counts the calls
    the run as written would have made (a call answered from memory would
    have made as many as the call that computed it)."""

    def __init__(self):
        self.first = {}  # function and arguments -> the number of the first call
        self.results = {}  # the number of a call returned -> (its result, text, plain calls)
        self.plain = [0]  # for main, then each call running: the plain calls made so far

    def answer(self, key, number):
        """The number of the call that computed the result of the call
        NUMBER of KEY, or None when it is to run."""
        first = self.first.setdefault(key, number)
        return first if first in self.results else None

    def started(self):
        self.plain.append(1)

    def ended(self, number, result, text):
        """The running call NUMBER returned RESULT (a gdb.Value, None for
        nothing), shown as TEXT; None for a call an exception ended."""
        plain = self.plain.pop()
        self.plain[-1] += plain
        if text is not None:
            self.results[number] = (result, text, plain)

    def answered(self, first):
        """A call answered from memory as call FIRST computed it."""
        self.plain[-1] += self.results[first][2]

    def plain_calls(self):
        """The calls the run as written would have made, as far as this
        run went."""
        return sum(self.plain)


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

    def __init__(self, functions, log, max_calls, frames=True, global_symbols=(), memo=False,
                 main_frame=False):
        self.functions = functions
        # Results remembered, in a run recorded memoised.
        self.memory = Memory() if memo else None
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
        # The frames are read first, the caller's before the call's, so
        # that a pointer into a variable of theirs is shown by its name.
        told = self.frames_told(frame) if self.frames else []
        block = frame.block()
        while block.function is None:
            block = block.superblock
        arguments = []
        for symbol in block:
            # The object of a member function or a lambda is not shown.
            if symbol.is_argument and symbol.name not in ("this", "__closure"):
                value = shown(frame.read_var(symbol))
                arguments.append("%s = %s" % (symbol.name, value) if symbol.name else value)
        name = self.functions[int(function.value().address)].name
        self.log.add(Call(name, ", ".join(arguments)))
        key = (name, ", ".join(arguments))
        first = self.memory.answer(key, self.recorded + 1) if self.memory is not None else None
        if first is not None:
            self.log.add(Remembered(first))
        for event in told + object_events():
            self.log.add(event)
        self.recorded += 1
        if first is not None:
            self.answer_from_memory(frame, first)
            return True
        if self.memory is not None:
            self.memory.started()
        self.running.append(RunningCall(self.recorded, function.type.target().code == gdb.TYPE_CODE_VOID,
                                        exceptions_on_their_way(), key))
        # Nothing is known yet of how the new call leaves (a call that
        # left by longjmp, say, told nothing of its own).
        self.returns.pop(len(self.running), None)
        self.leaving.pop(len(self.running), None)
        return True

    def frames_told(self, frame):
        """The events that tell the state of the call of `frame` as it
        starts: its frame event, its caller's (a call of the learner's
        functions or, with main_frame, main), then the globals event. The
        caller is read first, so that a pointer into one of its variables
        is shown by its name."""
        caller = frame.older()
        caller_function = caller.function() if caller is not None else None
        whose = None
        if caller_function is not None and int(caller_function.value().address) in self.functions:
            whose = "caller"
        elif self.main_frame and is_main(caller_function):
            whose = "main"
        callers = []
        if whose is not None:
            line = frame_line(caller)
            callers.append(frame_event(whose, line, variables(caller, line)))
        line = frame_line(frame)
        told = [frame_event("new", line, variables(frame, line))] + callers
        if self.global_symbols:
            told.append(globals_event(self.global_symbols))
        return told

    def answer_from_memory(self, frame, first):
        """Returns from the call of `frame`, stopped at its first line, the
        result that call `first` computed, so that it runs nothing; its
        end is not seen by the hooks, whose count of calls running goes
        down here."""
        result, text, _ = self.memory.results[first]
        frame.select()
        if result is None:
            gdb.execute("return", to_string=True)
        else:
            gdb.set_convenience_variable("source_recorder_remembered", result)
            gdb.execute("return $source_recorder_remembered", to_string=True)
        gdb.parse_and_eval("source_recorder_depth = source_recorder_depth - 1")
        self.memory.answered(first)
        self.log.add(Return(text))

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
            ended = self.running.pop()
            if self.memory is not None:
                self.memory.ended(ended.number, None, None)
            self.log.add(Return(LEFT_BY_EXCEPTION))
            for event in state + (object_events() if self.frames else []):
                self.log.add(event)
            return
        if not returns_to_code(frame):
            # The call wrote over where it returns to (an array written past
            # its end): it crashes as it returns, which the crash tells.
            for event in state + (object_events() if self.frames else []):
                self.log.add(event)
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
        ended = self.running.pop()
        value = None
        if ended.returns_nothing:
            result = ""
        elif self.returning.return_value is None:
            result = not_shown("the debugger cannot read this result")
        else:
            value = self.returning.return_value
            result = shown(value)
        if self.memory is not None:
            # A result that cannot be read is not remembered.
            known = ended.returns_nothing or value is not None
            self.memory.ended(ended.number, value, result if known else None)
        self.log.add(Return(result))
        # The objects as the call leaves: its state was read as it began to
        # leave, before its last line step, which may have told them.
        for event in self.returning_state + (object_events() if self.frames else []):
            self.log.add(event)
        self.forget_returning()

    def crash_events(self, name):
        """At the stop on the signal NAME: the crash event, and the frame
        event of the call it stops, to be told if the signal ends the
        program: the call recorded innermost, at the line where it
        stopped, or with main_frame main's when no call was running; none
        past the calls recorded. Then the globals and object events."""
        frame = gdb.newest_frame()
        while frame is not None and (frame.function() is None or
                                     int(frame.function().value().address) not in self.functions):
            frame = frame.older()
        if frame is not None and (self.cut or not self.running):
            frame = None
        main = None
        if frame is None and self.main_frame and self.frames and not self.cut:
            main = gdb.newest_frame()
            while main is not None and not is_main(main.function()):
                main = main.older()
        told = [Crash(name, crash_sentence(name, frame or main))]
        if not self.frames or self.cut:
            return told
        if frame is not None:
            line = frame_line(frame)
            told.append(frame_event("crashed", line, variables(frame, line)))
        elif main is not None:
            line = frame_line(main)
            told.append(frame_event("main", line, variables(main, line)))
        if self.global_symbols:
            told.append(globals_event(self.global_symbols))
        return told + object_events()

    def forget_returning(self):
        """No call is returning, or the run stops before it has returned,
        which leaves it running."""
        if self.returning is not None and self.returning.is_valid():
            self.returning.delete()
        self.returning = None
