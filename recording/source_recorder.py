# Records one run of a learner's program in gdb and writes the run's events
# (see events/run_events.py). Run by recording/gdb_recording.sh as
#   gdb -nx -batch -x source_recorder.py --args PROGRAM ARGS...
# with the program built from one file with debug information and with
# recording/source_recorder_hooks.cpp, whose hooks count every call of the
# file's functions and call an empty function as each starts and ends.
#
# What to record comes in a request (recording/recording_request.py),
# whose path is the script's one argument (gdb_recording.sh sets sys.argv
# before gdb reads this file); the program's environment holds none of it.
# gdb's own standard output and error go to its logs; the program gets
# gdb's standard input, file descriptor 3 as its standard output (a file
# that is read after each stop, so that writes fall among the calls) and
# file descriptor 4 as its standard error.
#
# What it writes in the request's folder:
#   events    the events of the recorded calls: first which functions are
#             recursive and where each function is defined, then the calls,
#             then notes on how the run ended
#   summary   "calls N", "depth N" and "recorded N" lines: the calls the
#             run made, how deeply they nested, how many were recorded;
#             written last, once the recording is complete
#   failure   one line, when the recorder itself fails
#
# The parts: recorded_values.py (values), learner_functions.py and
# function_lines.py (the learner's functions), frame_states.py,
# line_columns.py and pointed_objects.py (the frames' states), event_log.py, call_tracking.py,
# run_control.py and run_limits.py (the run).

import ctypes
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "events")]

import gdb  # noqa: E402

from call_tracking import can_remember  # noqa: E402
from event_log import EventLog  # noqa: E402
from run_events import Memoised, Recursive  # noqa: E402
from global_values import globals_event, learner_globals, nested_blocks  # noqa: E402
from learner_functions import (function_lines, learner_functions, named_functions,  # noqa: E402
                               recursive_names)
import recorded_values  # noqa: E402
from pointed_objects import Objects, uses_pointers  # noqa: E402
from recorded_values import load_printers  # noqa: E402
from run_control import Run  # noqa: E402
import recording_request  # noqa: E402

# The request's folder holds the request, and is where a failure to read
# it is told too.
RECORDING_DIR = os.path.dirname(os.path.abspath(sys.argv[1]))
REQUEST = None
PR_SET_DUMPABLE = 4


def set_up_gdb():
    """gdb's settings for the run, and the program's environment: the
    caller's, without the recorder's settings."""
    # Breakpoints stay in the program while it is stopped, rather than
    # being taken out and put back at every stop.
    for setting in ("pagination off", "confirm off", "print inferior-events off",
                    "print thread-events off", "breakpoint always-inserted on",
                    "startup-with-shell on", "disable-randomization on"):
        gdb.execute("set " + setting)
    try:
        # Debug information for the system's libraries is not needed, and
        # never fetched from the network.
        gdb.execute("set debuginfod enabled off")
    except gdb.error:
        pass
    for name in recording_request.CALLER_NAMES:
        value = REQUEST.caller_environment.get(name)
        if value is None:
            gdb.execute("unset environment " + name)
        else:
            gdb.execute("set environment %s %s" % (name, value))
    if REQUEST.exec_wrapper:
        gdb.execute("set exec-wrapper " + REQUEST.exec_wrapper)
    if REQUEST.progress_descriptor is not None:
        try:
            os.set_inheritable(REQUEST.progress_descriptor, False)
        except OSError:
            pass  # no progress is told then
    # No other process of the user, the program least of all, may read or
    # write gdb's memory through /proc.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)


def start_program():
    """Starts the program with its own standard streams and stops it before
    its first instruction. gdb's streams are swapped for the program's
    while gdb starts it, and swapped back once it has been forked."""
    saved = [os.dup(1), os.dup(2)]

    def give_back(event=None):
        if saved:
            os.dup2(saved[0], 1)
            os.dup2(saved[1], 2)
            os.close(saved[0])
            os.close(saved[1])
            saved.clear()

    gdb.events.new_thread.connect(give_back)
    os.dup2(3, 1)
    os.dup2(4, 2)
    os.close(3)
    os.close(4)
    try:
        gdb.execute("starti", to_string=True)
    finally:
        give_back()
        gdb.events.new_thread.disconnect(give_back)
    if gdb.selected_inferior().pid == 0:
        raise RuntimeError("the program did not start")


def code_ranges(functions):
    """Where the code of the learner's FUNCTIONS (by entry address) and of
    main lies, as (start, end) pairs."""
    ranges = [(function.block.start, function.block.end) for function in functions.values()]
    main_symbol = gdb.lookup_global_symbol("main")
    if main_symbol is not None:
        block = gdb.block_for_pc(int(main_symbol.value().address))
        while block is not None and block.function is None:
            block = block.superblock
        if block is not None:
            ranges.append((block.start, block.end))
    return ranges


def main():
    global REQUEST
    REQUEST = recording_request.read(sys.argv[1])
    stack = (REQUEST.stack_mib, REQUEST.stack_guard_mib)
    set_up_gdb()
    load_printers()
    names = REQUEST.functions
    functions = named_functions(names) if names is not None else learner_functions()
    head = [Recursive(name) for name in recursive_names(functions)]
    # A learner's main too, whose frame and lines the page shows.
    head += function_lines(functions, with_main=names is None)
    start_program()
    log = EventLog(os.path.join(RECORDING_DIR, "output"))
    frames = REQUEST.frames
    # The globals of a learner's file; the project's routines have none.
    global_symbols = learner_globals(functions) if names is None else []
    memo = REQUEST.memo and can_remember(functions)
    lines = REQUEST.lines
    if frames and names is None and uses_pointers(functions, global_symbols, nested_blocks):
        # A learner's pointers are shown by what they lead to; the globals,
        # which never move, are known where they lie before any pointer
        # to one of them is shown.
        recorded_values.pointer_targets = Objects()
        recorded_values.pointer_targets.watch_blocks(code_ranges(functions))
        globals_event(global_symbols)
    run = Run(functions, log, REQUEST.max_calls, REQUEST.cpu_seconds, REQUEST.wall_seconds, stack, frames,
              global_symbols, memo, lines=lines, main_frame=names is None,
              progress_descriptor=REQUEST.progress_descriptor)
    run.run()
    if memo:
        head.insert(0, Memoised(run.calls.memory.plain_calls()))
    log.write(RECORDING_DIR, head, run.notes(), run.summary())


try:
    main()
except Exception as problem:  # reported by gdb_recording.sh
    with open(os.path.join(RECORDING_DIR, "failure"), "w") as failure:
        failure.write("%s: %s\n" % (type(problem).__name__, str(problem).replace("\n", " ")))
    raise
