# Runs the learner's program in gdb from stop to stop until it ends or is
# stopped: at the hooks' stops the calls are recorded (call_tracking.py),
# and a program that recurses too deeply, takes too long or fails is
# stopped or followed to its end, with a note on how it ended. Used by the
# recorder in gdb (recording/source_recorder.py).
#
# When the request names a file descriptor (progress_descriptor),
# the count of calls recorded so far is written there, a line each time (0
# once the program starts, 1 at its first call, then at most every 50 calls
# or 0.2 seconds, and once at the end); a reader that falls behind misses
# counts rather than holding the run up.

import os
import signal
import struct
import time

import gdb

import recorded_values
from call_tracking import CallTracker
from frame_states import destructor_calls, return_addresses
from line_columns import line_rows
from line_steps import LinesBegun, line_breakpoints, line_step_events
from run_limits import RunLimits


# The functions that start what the recorder cannot follow, and what the
# run's note then says.
UNFOLLOWABLE = [(name, "the program starts a second thread, which the recorder cannot follow:"
                 " it was stopped there, and the steps end where it started it")
                for name in ("pthread_create",)] + [
                (name, "the program jumps out of its calls with longjmp, which the recorder cannot"
                 " follow: it was stopped there, and the steps end where it jumped")
                for name in ("longjmp", "_longjmp", "siglongjmp", "__longjmp_chk")]


class Progress:
    """The file descriptor DESCRIPTOR (a number, or None for none) that is
    told how many calls have been recorded so far (source_recorder.py keeps
    the program from inheriting it)."""

    EVERY_CALLS = 50
    EVERY_SECONDS = 0.2

    def __init__(self, descriptor):
        self.descriptor = None
        self.written_at = None
        if descriptor is not None:
            self.descriptor = descriptor
            try:
                os.set_blocking(self.descriptor, False)
            except OSError:
                self.descriptor = None

    def tell(self, recorded, final=False):
        """Writes RECORDED when it is final, 0 or 1, a multiple of
        EVERY_CALLS, or EVERY_SECONDS after the last one written."""
        if self.descriptor is None:
            return
        now = time.monotonic()
        if not (final or self.written_at is None or recorded <= 1
                or recorded % self.EVERY_CALLS == 0
                or now - self.written_at >= self.EVERY_SECONDS):
            return
        self.written_at = now
        try:
            os.write(self.descriptor, b"%d\n" % recorded)
        except OSError:
            pass  # the progress is only shown, and the recording goes on without it


# The signals of a program's own fault, which end it unless it handles them.
CRASHES = ("SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT")


def plural(count, one, more=None):
    number = "%g" % count if isinstance(count, float) else str(count)
    return "%s %s" % (number, one if count == 1 else more or one + "s")


class Run:
    """One run of the program, started and stopped before its first
    instruction, of which the first `max_calls` calls of the learner's
    `functions` are recorded into `log`, with their frames' states and the
    values of the globals `global_symbols` (global_values.py) unless
    `frames` is false, and which may take `cpu_seconds` of processor time
    and wait `wall_seconds` in all. A signal of the program's own fault
    that ends it is told as a crash. With `memo`, the run is that of a
    memoised version of its functions (call_tracking.Memory). With `lines`
    (and frames), each line of the learner's functions and of main that
    begins to run is a line step (line_steps.py); with `main_frame`, main's
    frame is told as an outermost call starts."""

    def __init__(self, functions, log, max_calls, cpu_seconds, wall_seconds, stack, frames=True,
                 global_symbols=(), memo=False, lines=False, main_frame=False, progress_descriptor=None):
        self.functions = functions
        self.log = log
        self.frames = frames
        self.lines = lines and frames
        self.global_symbols = list(global_symbols) if frames else []
        self.calls = CallTracker(functions, log, max_calls, frames, global_symbols, memo, main_frame)
        self.cpu_seconds = cpu_seconds
        self.wall_seconds = wall_seconds
        # The stack the program gets and how much of it its calls may take,
        # in MiB.
        self.stack_mib, self.stack_guard_mib = stack
        self.counts = {"calls": 0, "depth": 0, "max_depth": 0}
        self.ending = None  # a note on how the run ended
        self.signal = None
        # The events of a crash, told if the signal they are about ends
        # the program.
        self.crash = None
        self.exit_code = None
        self.last_stop = None
        self.progress = Progress(progress_descriptor)

    # --- What the run has done -------------------------------------------

    def notes(self):
        """The notes that end the events: how many calls were left out, and
        how the run ended."""
        notes = []
        if self.calls.cut:
            notes.append("... and %s more, not shown: %s in all, nested at most %d deep"
                         % (self.counts["calls"] - self.calls.recorded,
                            plural(self.counts["calls"], "call"), self.counts["max_depth"]))
        if self.ending is not None:
            notes.append(self.ending)
        return notes

    def summary(self):
        return [("calls", self.counts["calls"]), ("depth", self.counts["max_depth"]),
                ("recorded", self.calls.recorded)]

    def read_counts(self):
        """The hooks' counts, as they are at this stop."""
        for name in self.counts:
            self.counts[name] = int(gdb.parse_and_eval("source_recorder_" + name))

    def innermost_function(self):
        """The name of the learner's function running deepest now."""
        frame = gdb.newest_frame()
        while frame is not None:
            function = frame.function()
            if function is not None:
                start = int(function.value().address)
                if start in self.functions:
                    return self.functions[start].name
            frame = frame.older()
        return None

    # --- Following the run -----------------------------------------------

    def run(self):
        inferior = gdb.selected_inferior()
        self.write_function_table(inferior)
        gdb.parse_and_eval("source_recorder_stack_limit = %d" % (self.stack_guard_mib << 20))
        self.started = gdb.Breakpoint("source_recorder_call_started", internal=True)
        self.ending_call = gdb.Breakpoint("source_recorder_call_ending", internal=True)
        self.stack_used_up = gdb.Breakpoint("source_recorder_stack_used_up", internal=True)
        # The last stop before the program ends, however it exits, where its
        # counts can still be read. (A catchpoint on the exit system call
        # would stop the program at every system call.)
        self.exiting = gdb.Breakpoint("_exit", internal=True)
        # What the recorder cannot follow, which ends the run where it
        # starts, with a note: a second thread, whose calls would run beside
        # those recorded, and a jump out of calls that never return.
        self.unfollowable = {}
        for name, note in UNFOLLOWABLE:
            self.unfollowable[gdb.Breakpoint(name, internal=True)] = note
        # Where a return statement starts, and where a destructor is
        # called that may destroy a local as a call leaves.
        self.return_lines = {}
        self.destructor_calls = set()
        if self.frames:
            rows = line_rows(gdb.current_progspace().filename)
            for address, line in return_addresses(self.functions, rows).items():
                self.return_lines[gdb.Breakpoint("*0x%x" % address, internal=True)] = line
            for address in destructor_calls(self.functions):
                self.destructor_calls.add(gdb.Breakpoint("*0x%x" % address, internal=True))
        self.line_stops, code_lines = line_breakpoints(self.functions) if self.lines else (set(), set())
        self.lines_begun = LinesBegun(code_lines)
        gdb.events.stop.connect(self.on_stop)
        gdb.events.exited.connect(self.on_exit)
        self.progress.tell(0)
        with RunLimits(inferior.pid, self.cpu_seconds, self.wall_seconds) as limits:
            self.follow(inferior, limits)
        self.progress.tell(self.calls.recorded, final=True)

    def on_stop(self, event):
        self.last_stop = event

    def on_exit(self, event):
        if hasattr(event, "exit_code"):
            self.exit_code = event.exit_code

    def follow(self, inferior, limits):
        """Lets the program run from stop to stop until it ends or is
        stopped, and notes how it ended."""
        while True:
            self.last_stop = None
            gdb.execute("continue", to_string=True)
            if inferior.pid == 0:
                self.calls.forget_returning()
                if self.crash is not None and self.exit_code is None and self.crash[0].signal == self.signal:
                    for event in self.crash:
                        self.log.add(event)
                self.ending = self.how_it_ended()
                return
            event = self.last_stop
            hit = event.breakpoints if isinstance(event, gdb.BreakpointEvent) else []
            objects = recorded_values.pointer_targets
            if objects is not None:
                if objects.heap_stop(hit):
                    continue
                objects.heap_changed()
            self.log.take_output()
            # A call whose result is left unused may return to where a
            # return statement starts, or to a call of a destructor: each
            # is told, in that order.
            return_line = next((self.return_lines[b] for b in hit if b in self.return_lines), None)
            destructor = next((b for b in hit if b in self.destructor_calls), None)
            returned = self.calls.is_return(hit)
            if returned:
                self.calls.call_returned()
            if return_line is not None:
                self.calls.return_line(return_line)
            if destructor is not None and not self.calls.local_destroyed():
                # It destroys no local of a call that leaves, ever.
                self.destructor_calls.discard(destructor)
                destructor.delete()
            line_step = any(b in self.line_stops for b in hit)
            if line_step:
                for event in line_step_events(self.functions, self.global_symbols, self.lines_begun,
                                               len(self.calls.running)):
                    self.log.add(event)
            if returned or return_line is not None or destructor is not None or line_step:
                continue
            cannot = next((self.unfollowable[b] for b in hit if b in self.unfollowable), None)
            if cannot is not None:
                self.read_counts()
                self.stop_program(cannot)
                return
            if self.started in hit:
                depth = len(self.calls.running)
                if not self.calls.call_started():
                    self.stop_recording()
                # A new call running has begun no line yet (one answered
                # from memory has returned already).
                if len(self.calls.running) > depth:
                    self.lines_begun.forget(len(self.calls.running))
                self.progress.tell(self.calls.recorded)
            elif self.ending_call in hit:
                self.calls.call_ending()
            elif self.stack_used_up in hit:
                self.read_counts()
                used = int(gdb.parse_and_eval("source_recorder_stack_used"))
                self.stop_program(
                    "the program was stopped after %d nested calls, in %s: they had used %d MiB"
                    " of its %d MiB of stack, and a stack overflow would soon have crashed it"
                    % (self.counts["depth"], self.innermost_function(), used >> 20, self.stack_mib))
                return
            elif isinstance(event, gdb.SignalEvent):
                self.read_counts()
                if limits.exceeded is not None and event.stop_signal == "SIGINT":
                    self.stop_program(self.time_note(limits.exceeded))
                    return
                if event.stop_signal == "SIGSEGV" and self.stack_overflowed():
                    self.stop_program(
                        "the program was stopped by a stack overflow after %d nested calls, in %s"
                        % (self.counts["depth"], self.innermost_function()))
                    return
                # The program gets the signal when it goes on, and may
                # handle it; one that ends it is told as a crash.
                self.signal = event.stop_signal
                if self.signal in CRASHES:
                    self.crash = self.calls.crash_events(self.signal)
            else:
                # The program is about to exit, or stopped for a reason of
                # no concern here.
                self.read_counts()

    def stop_recording(self):
        """From the call after the last one recorded on, the hooks only
        count."""
        self.started.delete()
        self.ending_call.delete()
        for breakpoint in list(self.return_lines) + list(self.destructor_calls) + list(self.line_stops):
            breakpoint.delete()
        self.return_lines = {}
        self.destructor_calls = set()
        self.line_stops = set()
        self.log.drop_writes()

    def time_note(self, limit):
        if self.counts["depth"] > 0:
            place = "%s, %s deep" % (self.innermost_function(), plural(self.counts["depth"], "call"))
        else:
            place = "main"
        if limit == "processor":
            return ("the program was stopped after %s of processor time, the longest a run may"
                    " take, in %s" % (plural(self.cpu_seconds, "second"), place))
        return ("the program was stopped after %s, the longest a run may wait, in %s"
                % (plural(self.wall_seconds, "second"), place))

    def stack_overflowed(self):
        """Whether a segmentation fault hit just below the stack."""
        try:
            fault = int(gdb.parse_and_eval("$_siginfo._sifields._sigfault.si_addr"))
            pointer = int(gdb.parse_and_eval("$sp"))
        except gdb.error:
            return False
        return pointer - (1 << 20) <= fault <= pointer + (1 << 16)

    def how_it_ended(self):
        """A note on how the program ended, or None for exit status 0 with
        no call left running."""
        if self.exit_code is None and self.signal is not None:
            try:
                name = " (%s)" % signal.strsignal(signal.Signals[self.signal])
            except (KeyError, ValueError):
                name = ""
            ending = "the program was killed by signal %s%s" % (self.signal, name)
        elif self.exit_code:
            ending = "the program exited with status %d" % self.exit_code
        else:
            ending = "the program exited"
        if self.counts["depth"] > 0:
            return "%s while %s still running" % (
                ending, plural(self.counts["depth"], "call was", "calls were"))
        return ending if ending != "the program exited" else None

    def stop_program(self, note):
        self.calls.forget_returning()
        self.ending = note
        gdb.execute("kill", to_string=True)

    def write_function_table(self, inferior):
        """Tells the hooks which functions' calls count: the entry addresses
        of the learner's functions, in ascending order."""
        addresses = sorted(self.functions)
        capacity = int(gdb.parse_and_eval("sizeof(source_recorder_functions) / sizeof(void*)"))
        if len(addresses) > capacity:
            raise RuntimeError("more than %d functions in the file" % capacity)
        table = int(gdb.parse_and_eval("&source_recorder_functions").cast(
            gdb.lookup_type("unsigned long")))
        inferior.write_memory(table, struct.pack("<%dQ" % len(addresses), *addresses))
        gdb.parse_and_eval("source_recorder_function_count = %d" % len(addresses))
