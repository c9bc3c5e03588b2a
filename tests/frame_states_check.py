# The frames of a run as gdb itself sees them, stopped at the start of each
# call of the functions named in FRAMES_FUNCTIONS (separated by spaces) and
# on each line of theirs that holds a return, with no recorder in the
# program: the tests' independent account of what the recorder's frame
# events and the step-through page should show. One JSON object a line:
#   {"kind": "call", "stack": FRAMES}
#       a call starts; FRAMES are the calls of the functions running,
#       outermost first, the newest being the call that starts
#   {"kind": "return", "stack": FRAMES}
#       the newest of FRAMES stands on a return line
# where each frame is [LINE, ["NAME=VALUE", ...]]: its line (for a waiting
# call, the line of the call it waits for; null for a call that starts,
# whose prologue gdb steps over), its parameters, then its locals in the
# order of their declarations, a local declared on the frame's line or after
# it not set yet ("NAME="), as gdb itself would show garbage for it.
# Run as  gdb -nx -batch -x tests/frame_states_check.py --args PROGRAM ARGS...
# with FRAMES_FUNCTIONS and FRAMES_OUT, the file to write, in the environment.

import glob
import json
import os
import re
import sys

import gdb

for folder in sorted(glob.glob("/usr/share/gcc*/python")):
    sys.path.insert(0, folder)
from libstdcxx.v6 import register_libstdcxx_printers  # noqa: E402

register_libstdcxx_printers(None)


def value_text(value):
    """A value as the events show it: a number, a quoted text, or a
    container's elements in braces."""
    if value.type.strip_typedefs().code == gdb.TYPE_CODE_INT:
        return str(int(value))
    text = value.format_string()
    if text.startswith('"'):
        return text
    return text[text.index("{"):] if "{" in text else "{}"


def frame_fields(frame, line):
    block = frame.block()
    while block.function is None:
        block = block.superblock
    parameters = [s for s in block if s.is_argument]
    locals_ = []
    inner = frame.block()
    while inner is not None:
        locals_ += [s for s in inner if s.is_variable and not s.is_argument]
        if inner.function is not None:
            break
        inner = inner.superblock
    fields = ["%s=%s" % (s.name, value_text(frame.read_var(s))) for s in parameters]
    for symbol in sorted(locals_, key=lambda s: s.line):
        value = "" if symbol.line >= line else value_text(frame.read_var(symbol))
        fields.append("%s=%s" % (symbol.name, value))
    return fields


gdb.execute("set debuginfod enabled off")
out = open(os.environ["FRAMES_OUT"], "w")
names = os.environ["FRAMES_FUNCTIONS"].split()
gdb.execute("unset environment FRAMES_OUT")
gdb.execute("unset environment FRAMES_FUNCTIONS")

entries = [gdb.Breakpoint(name) for name in names]
return_lines = {}
for name in names:
    symbol = gdb.lookup_global_symbol(name) or gdb.lookup_symbol(name)[0]
    block = gdb.block_for_pc(int(symbol.value().address))
    while block.function is None:
        block = block.superblock
    path = symbol.symtab.fullname()
    text = open(path).read().split("\n")
    lines = {entry.line for entry in symbol.symtab.linetable()
             if block.start <= entry.pc < block.end and entry.line > symbol.line}
    for line in sorted(lines):
        if re.search(r"\breturn\b", text[line - 1]):
            return_lines[(path, line)] = gdb.Breakpoint("%s:%d" % (path, line))

gdb.execute("run", to_string=True)
while gdb.selected_inferior().pid != 0:
    frame = gdb.selected_frame()
    sal = frame.find_sal()
    at_return = sal.symtab is not None and (sal.symtab.fullname(), sal.line) in return_lines
    stack = []
    waiting = frame
    while waiting is not None:
        function = waiting.function()
        if function is not None and function.name.split("(")[0] in names:
            line = waiting.find_sal().line
            if waiting == frame and not at_return:
                stack.append([None, frame_fields(waiting, 0)])
            else:
                stack.append([line, frame_fields(waiting, line)])
        waiting = waiting.older()
    out.write(json.dumps({"kind": "return" if at_return else "call", "stack": stack[::-1]}) + "\n")
    gdb.execute("continue", to_string=True)
out.close()
