# Line steps: a stop each time a line of the learner's functions, main
# included, begins to run, exactly where gdb's own breakpoint on that line
# stops (a call that returns into the middle of a line starts no new line),
# told as the events' line lines (see events/run_events.py):
#   line<TAB>LINE
# followed by the frame event of the frame that runs it and a globals
# event. Used by the recorder in gdb (recording/run_control.py).
#
# The line of a function's own name has a breakpoint too: gdb's stops
# there after the prologue, which is where the breakpoint of the first line
# of code stops (one stop), unless code of the name's line comes first (a
# function written on one line, a constructor's initialisers, the filling
# of locals declared without a value).

import gdb

from frame_states import frame_event, variables
from global_values import globals_event
from pointed_objects import object_events
from run_events import Line


def main_function():
    """main's symbol, or None when it has no debug information."""
    main = gdb.lookup_global_symbol("main")
    return main if main is not None and main.symtab is not None else None


def is_main(function):
    """Whether the gdb.Symbol `function` (or None) is main."""
    return function is not None and (function.name == "main" or function.name.startswith("main("))


def code_lines(symbol, block):
    """The lines of the function `symbol` (a gdb.Symbol), whose code is
    `block`, that hold code of its own."""
    return sorted({entry.line for entry in symbol.symtab.linetable()
                   if block.start <= entry.pc < block.end and entry.line > 0})


def line_breakpoints(functions):
    """gdb's breakpoints on every line of code of the learner's `functions`
    (by entry address, see learner_functions.py) and of main, as a set, and
    the set of those lines."""
    placed = [(function.symbol, function.block) for function in functions.values()]
    main = main_function()
    if main is not None:
        block = gdb.block_for_pc(int(main.value().address))
        while block.function is None:
            block = block.superblock
        placed.append((main, block))
    breakpoints = set()
    lines = set()
    for symbol, block in placed:
        path = symbol.symtab.fullname()
        for line in code_lines(symbol, block):
            breakpoints.add(gdb.Breakpoint("%s:%d" % (path, line), internal=True))
            lines.add(line)
    return breakpoints, lines


class LinesBegun:
    """The lines each frame running has begun, from its line steps: a local
    is set once the line of its declaration has begun to run in its call,
    or, declared on a line without code, once a later line has. A call
    that returns early from above a declaration (`if (done) return;`) jumps
    to its closing brace with the local never set, which its line alone
    would not tell."""

    def __init__(self, code):
        self.code = code  # the lines with code (line_breakpoints)
        self.begun = {}  # the lines begun, by frame

    def is_set(self, key, line):
        begun = self.begun.setdefault(key, set())
        return lambda declared, _: declared in begun or declared not in self.code and declared < line

    def enter(self, key, frame):
        """At a line step of frame KEY: the locals of the blocks that begin
        where FRAME stands (a loop's body, each time round) begin anew, not
        set until their lines run again."""
        pc = frame.pc()
        block = frame.block()
        begun = self.begun.setdefault(key, set())
        while block is not None and block.function is None:
            if block.start == pc:
                begun -= {s.line for s in block if s.is_variable and not s.is_argument}
            block = block.superblock

    def begin(self, key, line):
        self.begun.setdefault(key, set()).add(line)

    def forget(self, key):
        """A new frame KEY begins (a call at that depth): it has begun no
        line yet."""
        self.begun.pop(key, None)


def line_step_events(functions, global_symbols, lines_begun, depth):
    """At a stop on a line breakpoint, with calls `depth` deep: the line
    event, the frame event of the frame that runs the line (current for a
    call of the learner's functions, main for main) and the globals event;
    none when the frame is neither, such as a lambda the file's code does
    not own. Its locals are set as `lines_begun` (LinesBegun) tells, the
    frame's key being its depth (0 for main)."""
    frame = gdb.newest_frame()
    function = frame.function()
    if function is None:
        return []
    if is_main(function):
        whose, key = "main", 0
    elif int(function.value().address) in functions:
        whose, key = "current", depth
    else:
        return []
    line = frame.find_sal().line
    lines_begun.enter(key, frame)
    fields = variables(frame, line, is_set=lines_begun.is_set(key, line))
    lines_begun.begin(key, line)
    told = [Line(line), frame_event(whose, line, fields)]
    if global_symbols:
        told.append(globals_event(global_symbols))
    return told + object_events()
