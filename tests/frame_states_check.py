# The frames of tests/frame_recording_test.sh's program as gdb itself sees
# them, in the form that test makes of the recorder's frame events:
#   new - NAME=VALUE...           a call of walk or walk_back starts (parameters and
#                                 locals; locals not set yet, empty)
#   caller LINE NAME=VALUE...     the walk that made that call, on its line
#   returned LINE NAME=VALUE...   a walk on the return line that runs
# Run as  gdb -nx -batch -x tests/frame_states_check.py --args PROGRAM
# with the file to write in the environment's FRAMES_OUT.
# A local declared on the frame's line or after it has not been set.

import glob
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


def frame_text(frame, line):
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
    return " ".join(fields)


gdb.execute("set debuginfod enabled off")
out = open(os.environ["FRAMES_OUT"], "w")
gdb.execute("unset environment FRAMES_OUT")
source = open(gdb.lookup_global_symbol("main").symtab.fullname()).read().split("\n")
return_lines = [i + 1 for i, text in enumerate(source) if re.search(r"\breturn\b", text)]
entries = [gdb.Breakpoint("walk"), gdb.Breakpoint("walk_back")]
returns = [gdb.Breakpoint("%d" % line) for line in return_lines]
gdb.execute("run", to_string=True)
while gdb.selected_inferior().pid != 0:
    frame = gdb.selected_frame()
    if frame.function() is not None and frame.function().name.startswith("walk"):
        line = frame.find_sal().line
        if line in return_lines:
            out.write("returned %d %s\n" % (line, frame_text(frame, line)))
        else:
            out.write("new - %s\n" % frame_text(frame, 0))
            caller = frame.older()
            if caller.function().name.startswith("walk"):
                line = caller.find_sal().line
                out.write("caller %d %s\n" % (line, frame_text(caller, line)))
    gdb.execute("continue", to_string=True)
out.close()
