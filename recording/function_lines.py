# Where functions are defined, as the function events (events/run_events.py):
#   function<TAB>NAME<TAB>FILE<TAB>FIRST<TAB>LAST
# FILE is the absolute path of the source file, its symbolic links
# resolved; FIRST is the line of the definition's name (a declaration
# before it does not count) and LAST the line of its closing brace, both
# from the debug information.
#
# Serves both ways of recording:
#   - the recorder of a learner's file imports it (in gdb) and calls
#     function_line for each function it tracks;
#   - for a program of the trace build, gdb runs it:
#       gdb -nx -batch -x recording/function_lines.py --args PROGRAM NAME...
#     prints the function lines of the functions NAME of PROGRAM, in the
#     order of the names, NAME as given and found as `break NAME` finds it
#     (every definition of an overloaded name). A name that names no
#     function gives one line on standard error and exit status 1.

import os
import shlex
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "events"))
from run_events import Function, event_line  # noqa: E402


def code_lines(symtab):
    """The line table of a source file as (address, line) pairs."""
    return [(entry.pc, entry.line) for entry in symtab.linetable() if entry.line > 0]


def function_line(name, function, block, lines):
    """The function event of `function`, a symbol, whose code is `block`;
    `lines` is code_lines of its source file. A lambda, which has no name,
    starts on the line of its first code. The closing brace is the highest
    line of the function's code, where it returns: code that leaves it by
    an exception may come after that code and carry an earlier line."""
    first = function.line or gdb.find_pc_line(block.start).line
    last = max((line for address, line in lines if block.start <= address < block.end),
               default=first)
    return Function(name, os.path.realpath(function.symtab.fullname()), first, last)


def function_of(address):
    """The function whose code holds `address`, and its outermost block."""
    block = gdb.block_for_pc(address)
    while block is not None and block.function is None:
        block = block.superblock
    return (block.function, block) if block is not None else (None, None)


def named_function_lines(name):
    """The function events of every definition that `break NAME` finds."""
    try:
        _, places = gdb.decode_line(name)
    except gdb.error:
        places = None
    found = []
    for place in places or ():
        function, block = function_of(place.pc)
        if function is None or function.symtab is None:
            continue
        line = function_line(name, function, block, code_lines(function.symtab))
        if line not in found:
            found.append(line)
    return found


def program_arguments():
    """The arguments gdb was given after the program (gdb --args), which
    only `show args` tells here, quoted as for a shell."""
    shown = gdb.execute("show args", to_string=True).strip()
    quoted = shown[shown.index('"') + 1:shown.rindex('"')]
    return shlex.split(quoted)


def main():
    gdb.execute("set debuginfod enabled off")
    program = gdb.current_progspace().filename
    for name in program_arguments():
        lines = named_function_lines(name)
        if not lines:
            sys.stderr.write("function_lines.py: no function %s in %s\n" % (name, program))
            sys.stderr.flush()
            gdb.execute("quit 1")
        sys.stdout.write("".join(event_line(line) + "\n" for line in lines))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
