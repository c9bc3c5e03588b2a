# The frames of a run as gdb itself sees them, with no recorder in the
# program: the tests' independent account of what the recorder's frame
# events and the step-through page should show. gdb stops at the start of
# each call of the functions named in FRAMES_FUNCTIONS (separated by
# spaces), and steps through their code one instruction at a time to find
# the moment each call leaves: just before the first local of its
# function's outermost block is destroyed, or else at its epilogue
# (leave, or pop of the frame pointer, or ret). One JSON object a line:
#   {"kind": "call", "stack": FRAMES}
#       a call starts; FRAMES are the calls of the functions running,
#       outermost first, the newest being the call that starts
#   {"kind": "return", "stack": FRAMES}
#       the newest of FRAMES is about to leave
#   {"kind": "crash", "signal": NAME, "stack": FRAMES}
#       the program got the signal NAME (such as SIGSEGV) in the newest
#       of FRAMES, and the run ends there
# where each frame is [LINE, ["NAME=VALUE", ...], WHOSE], WHOSE "main" for
# main's frame, the outermost, and "" for the others: its line (for a waiting
# call, the line of the call it waits for; null for a call that starts,
# whose prologue gdb steps over), its parameters, then its locals in the
# order of their declarations, a local declared on the frame's line or after
# it not set yet ("NAME="), as gdb itself would show garbage for it. A call
# that leaves shows the locals of its function's outermost block alone, on
# the line of the last statement it started before leaving if that line
# holds a return, or else on its closing brace (the highest line of its
# code). A line whose condition holds a return that does not run, as the
# last statement of a function (`if (done) return; }`), reads as that
# return here: the programs checked have none.
# Values are written as the events write them: numbers, 'c' for a char,
# true and false, "text", {elements} for arrays, containers and
# structures (with their fields' names), nullptr, and for any other
# pointer what it points at: "→ NAME[i]" for an element of an array that
# a frame on the stack or a global holds (or its end, NAME[n]), "→ NAME"
# for such a variable, "→ ID.FIELD" for a field of an object reached,
# else "→ @0xADDRESStN" for the object at ADDRESS of the N-th type seen,
# the times that address was handed out by malloc or new above bit 48
# (0x... for a pointer to void, to a function or to a char pointer). Each stop also has
#   "objects": [[ID, TYPE, ["NAME=VALUE", ...]], ...]
# the objects that the stack's frames (outermost first) and the globals
# lead to, directly or through other objects, in the order they are first
# reached, each once: a structure's fields, or else one field "*", or
# ["deleted"] for one whose memory was given back (free or delete).
#   {"kind": "line", "stack": FRAMES}
#       with FRAMES_LINES=on: a line of the functions followed or of main
#       begins, where gdb's own breakpoint on it stops; the newest of
#       FRAMES runs it, at that line
# Run as  gdb -nx -batch -x tests/frame_states_check.py --args PROGRAM ARGS...
# with FRAMES_FUNCTIONS and FRAMES_OUT, the file to write, in the environment,
# and FRAMES_LINES=on for the line steps.

import glob
import json
import os
import re
import sys
import traceback

import gdb

for folder in sorted(glob.glob("/usr/share/gcc*/python")):
    sys.path.insert(0, folder)
from libstdcxx.v6 import register_libstdcxx_printers  # noqa: E402

register_libstdcxx_printers(None)

# The destructor calls, by their mangled names (complete, base, deleting).
DESTRUCTOR = re.compile(r"^call\s+0x[0-9a-f]+\s+<[^>]*D[012]Ev(@plt)?>")
EPILOGUE = re.compile(r"^(leave|ret|pop\s+%rbp)\b")


# The variables a pointer may point at, at the stop being written: those of
# the frames on the stack and the globals, as (start, size, element size
# for an array or 0, type name, name); and the objects that pointers lead
# to, by ID, with their types.
known_variables = []
object_types = {}
type_numbers = {}


def pointer_text(value, t):
    """A pointer that is not null, to anything but char, as the events
    write it."""
    target = t.target().strip_typedefs()
    address = int(value)
    type_name = str(target.unqualified())
    for start, size, element, variable_type, name in known_variables:
        if start == address and variable_type == type_name:
            return "\u2192 " + name
        if element == target.sizeof > 0 and start <= address < start + size and (address - start) % element == 0:
            return "\u2192 %s[%d]" % (name, (address - start) // element)
    # Just past the end of an array, where a loop over it stops.
    for start, size, element, variable_type, name in known_variables:
        if element == target.sizeof > 0 and address == start + size:
            return "\u2192 %s[%d]" % (name, size // element)
    pointee = target.target().strip_typedefs().unqualified() if target.code == gdb.TYPE_CODE_PTR else None
    if (target.code in (gdb.TYPE_CODE_VOID, gdb.TYPE_CODE_FUNC) or target.sizeof == 0
            or pointee is not None and pointee.name == "char"):
        return "0x%x" % address
    number = type_numbers.setdefault(type_name, len(type_numbers) + 1)
    # Memory handed out again holds a new object.
    key = "@0x%xt%d" % (generations.get(address, 0) << 48 | address, number)
    object_types[key] = target
    return "\u2192 " + key


def value_text(value):
    """A value as the events show it: a gdb.Value, or a number or a truth
    value of a container's elements (a std::vector<bool>'s)."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    t = value.type.strip_typedefs()
    if t.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        return value_text(value.referenced_value())
    if t.code == gdb.TYPE_CODE_BOOL:
        return "true" if int(value) else "false"
    if t.code == gdb.TYPE_CODE_INT:
        if t.unqualified().name == "char":
            return "'%s'" % chr(int(value) % 256)
        return str(int(value))
    if t.code == gdb.TYPE_CODE_PTR:
        if t.target().strip_typedefs().unqualified().name == "char":
            return value.format_string().split(" ", 1)[1] if int(value) else "nullptr"
        return pointer_text(value, t) if int(value) else "nullptr"
    if t.code == gdb.TYPE_CODE_ARRAY:
        low, high = t.range()
        return "{%s}" % ", ".join(value_text(value[i]) for i in range(low, high + 1))
    printer = gdb.default_visualizer(value)
    if printer is not None:
        if hasattr(printer, "display_hint") and printer.display_hint() == "string":
            return value.format_string()
        return "{%s}" % ", ".join(value_text(child) for _, child in printer.children())
    return "{%s}" % ", ".join("%s = %s" % (field.name, value_text(value[field]))
                              for field in t.fields() if not field.artificial)


OBJECT_ID = re.compile(r"@0x[0-9a-f]+t[0-9]+")

# The addresses the functions followed (and main, when its lines are
# followed) gave back with free or delete and have not had handed out
# again by malloc or new since, told by the calls they make; and how many
# times each address was handed out.
given_back = set()
generations = {}
FREE_CALL = re.compile(r"^call\s+0x[0-9a-f]+\s+<(free|_ZdlPv\w*|_ZdaPv\w*)(@plt)?>")
ALLOCATION_CALL = re.compile(r"^call\s+0x[0-9a-f]+\s+<(malloc|_Znwm|_Znam)(@plt)?>")


def step_instruction(frame):
    """Runs the instruction `frame` is at (stepping over a call), noting
    what a call to the allocator gives back or hands out."""
    instruction = frame.architecture().disassemble(frame.pc())[0]["asm"]
    if FREE_CALL.match(instruction):
        given_back.add(int(frame.read_register("rdi")))
    gdb.execute("nexti", to_string=True)
    if ALLOCATION_CALL.match(instruction):
        address = int(gdb.newest_frame().read_register("rax"))
        given_back.discard(address)
        generations[address] = generations.get(address, 0) + 1


def register_variables(newest):
    """Makes known_variables those of the frames on the stack from
    `newest` out (the functions followed and main) and the globals."""
    known_variables.clear()
    frame = newest
    while frame is not None:
        if is_followed(frame) or is_main(frame):
            block = frame.block()
            while block is not None:
                for symbol in block:
                    if (symbol.is_variable or symbol.is_argument) and not symbol.name.startswith("__"):
                        remember_variable(symbol.name, frame.read_var(symbol, block))
                if block.function is not None:
                    break
                block = block.superblock
        frame = frame.older()
    for name, value in global_values():
        remember_variable(name, value)


def remember_variable(name, value):
    t = value.type.strip_typedefs()
    if value.address is None or t.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        return
    element = t.target().strip_typedefs().sizeof if t.code == gdb.TYPE_CODE_ARRAY else 0
    known_variables.append((int(value.address), t.sizeof, element, str(t.unqualified()), name))


def global_values():
    """The variables of main's file outside every function that are not
    constants, as (NAME, value)."""
    main = gdb.lookup_global_symbol("main")
    path = main.symtab.fullname()
    found = []
    for block in (main.symtab.global_block(), main.symtab.static_block()):
        for symbol in block:
            if (symbol.is_variable and symbol.symtab is not None and symbol.symtab.fullname() == path
                    and not symbol.name.startswith(("_", "std::"))
                    and not str(symbol.type).startswith("const ")):
                found.append((symbol.name, symbol.value()))
    return found


# While a stop is written again: the objects that are fields of others, by
# ID, as they are written (fields_of_objects).
global_renames = {}


def renamed_fields(text):
    for key, field in global_renames.items():
        text = re.sub(re.escape(key) + r"\b", field, text)
    return text


def objects_of(stack):
    """The objects that the frames of STACK (outermost first) and the
    globals lead to, as the stop's "objects" lists them."""
    texts = [field for _, fields, _ in stack for field in fields]
    texts += [renamed_fields(value_text(value)) for _, value in global_values()]
    queue = [found for text in texts for found in OBJECT_ID.findall(text)]
    seen = set()
    objects = []
    while queue:
        key = queue.pop(0)
        if key in seen:
            continue
        seen.add(key)
        target = object_types[key]
        address = int(key[1:].split("t")[0], 16) & ((1 << 48) - 1)
        value = gdb.Value(address).cast(target.pointer()).dereference()
        name = str(target.unqualified())
        if address in given_back:
            objects.append([key, name, ["deleted"]])
            continue
        if target.code != gdb.TYPE_CODE_STRUCT or name.startswith(("std::", "__gnu_cxx::")):
            fields = ["*=" + value_text(value)]
        else:
            fields = ["%s=%s" % (str(field.type) if field.is_base_class else field.name,
                                 value_text(value.cast(field.type) if field.is_base_class else value[field]))
                      for field in target.fields() if not field.artificial and hasattr(field, "bitpos")]
        fields = [renamed_fields(field) for field in fields]
        objects.append([key, name, fields])
        queue += [found for field in fields for found in OBJECT_ID.findall(field)]
    return objects


def function_block(frame):
    block = frame.block()
    while block.function is None:
        block = block.superblock
    return block


def frame_fields(frame, line, outermost=False, begun=None):
    """The NAME=VALUE fields of `frame`: its parameters, then its locals,
    those of its function's outermost block alone when `outermost`. With
    BEGUN, the lines the call has begun to run, a local is set once the
    line of its declaration has begun (or, on a line with no code, a later
    one has), rather than once the call stands past it."""
    outer = function_block(frame)
    parameters = [s for s in outer if s.is_argument]
    locals_ = []
    inner = outer if outermost else frame.block()
    while inner is not None:
        locals_ += [s for s in inner if s.is_variable and not s.is_argument]
        if inner.function is not None:
            break
        inner = inner.superblock
    # The compiler's own variables, such as a range for's __for_range, are
    # not the learner's.
    locals_ = [s for s in locals_ if not s.name.startswith("__")]
    fields = ["%s=%s" % (s.name, value_text(frame.read_var(s))) for s in parameters]
    for symbol in sorted(locals_, key=lambda s: s.line):
        if begun is None:
            unset = symbol.line >= line
        else:
            unset = symbol.line not in begun and (symbol.line in code_lines or symbol.line >= line)
        value = "" if unset else value_text(frame.read_var(symbol))
        fields.append("%s=%s" % (symbol.name, value))
    return fields


def closing_line(frame):
    block = function_block(frame)
    return max(entry.line for entry in block.function.symtab.linetable()
               if block.start <= entry.pc < block.end and entry.line > 0)


sources = {}


def holds_return(frame, line):
    path = function_block(frame).function.symtab.fullname()
    if path not in sources:
        sources[path] = open(path).read().split("\n")
    return re.search(r"\breturn\b", sources[path][line - 1].split("//")[0]) is not None


def is_followed(frame):
    function = frame.function()
    return function is not None and function.name.split("(")[0] in names


def is_main(frame):
    function = frame.function()
    return function is not None and function.name.split("(")[0] == "main"


def stack_of(newest, newest_entry):
    """The frames of the functions followed from `newest` out, and main's,
    outermost first, `newest` as `newest_entry` gives it."""
    stack = [newest_entry]
    waiting = newest.older()
    while waiting is not None:
        if is_followed(waiting) or is_main(waiting):
            line = waiting.find_sal().line
            stack.append([line, frame_fields(waiting, line), "main" if is_main(waiting) else ""])
        waiting = waiting.older()
    return stack[::-1]


def leaves_here(frame, instruction):
    """Whether the call of `frame`, at `instruction`, is about to leave."""
    if EPILOGUE.match(instruction):
        return True
    if not DESTRUCTOR.match(instruction):
        return False
    target = int(frame.read_register("rdi"))
    block = function_block(frame)
    for symbol in block:
        if symbol.is_variable and not symbol.is_argument:
            address = frame.read_var(symbol).address
            if address is not None and int(address) == target:
                return True
    return False


def line_addresses(functions):
    """Where gdb's own breakpoints on the lines of code of `functions` (and
    main) stop: each line of the function's code but the line of its name,
    whose breakpoint stops after the prologue, where the first line's does."""
    found = set()
    for name in functions + ["main"]:
        symbol = gdb.lookup_global_symbol(name) or gdb.lookup_symbol(name)[0]
        block = gdb.block_for_pc(int(symbol.value().address))
        while block.function is None:
            block = block.superblock
        lines = {entry.line for entry in symbol.symtab.linetable()
                 if block.start <= entry.pc < block.end and entry.line > 0 and entry.line != symbol.line}
        for line in sorted(lines):
            breakpoint = gdb.Breakpoint("%s:%d" % (symbol.symtab.fullname(), line), internal=True)
            found |= {location.address for location in breakpoint.locations}
            breakpoint.delete()
    return found


gdb.execute("set debuginfod enabled off")
out = open(os.environ["FRAMES_OUT"], "w")
names = os.environ["FRAMES_FUNCTIONS"].split()
lines = os.environ.get("FRAMES_LINES") == "on"
for setting in ("FRAMES_OUT", "FRAMES_FUNCTIONS", "FRAMES_LINES"):
    gdb.execute("unset environment " + setting)
entries = [gdb.Breakpoint(name) for name in names]
# With line steps, main is stepped through too, from its first line.
line_stops = set()
code_lines = set()
main_begun = set()
if lines:
    gdb.execute("starti", to_string=True)
    line_stops = line_addresses(names)
    code_lines = {gdb.find_pc_line(address).line for address in line_stops}
    gdb.Breakpoint("main")


def fields_of_objects(objects):
    """The objects of OBJECTS (objects_of) that are a field of another of
    them, a structure not deleted, at that field's place and of its type,
    as {ID: "PARENT.FIELD"}."""
    found = {}
    for key, name, _ in objects:
        address = int(key[1:].split("t")[0], 16) & ((1 << 48) - 1)
        for parent, _, fields in objects:
            target = object_types[parent]
            start = int(parent[1:].split("t")[0], 16) & ((1 << 48) - 1)
            if parent == key or fields == ["deleted"] or target.code != gdb.TYPE_CODE_STRUCT:
                continue
            for field in target.fields():
                if (not field.artificial and not field.is_base_class and hasattr(field, "bitpos")
                        and start + field.bitpos // 8 == address
                        and str(field.type.strip_typedefs().unqualified()) == name):
                    found[key] = "%s.%s" % (parent, field.name)
    return found


def write(kind, stack, **more):
    """Writes a stop, a pointer to a field of an object shown as that
    field (@0x...t1.left), and the objects that are fields of others left
    out."""
    objects = objects_of(stack)
    renamed = fields_of_objects(objects)
    if renamed:
        pattern = re.compile("|".join(re.escape(key) + r"\b" for key in renamed))

        def rename(text):
            return pattern.sub(lambda found: renamed[found.group()], text)
        for frame in stack:
            frame[1] = [rename(text) for text in frame[1]]
        global_renames.update(renamed)
        objects = objects_of(stack)
        global_renames.clear()
    out.write(json.dumps(dict({"kind": kind}, **more, stack=stack, objects=objects)) + "\n")


# What is known of each call running, by its frame's id: the line of the
# last statement it started, and whether it has left.
calls = {}
stopped_by = {}


def on_stop(event):
    if isinstance(event, gdb.SignalEvent):
        stopped_by["signal"] = event.stop_signal




def follow():
    """Runs the program to its end, writing each stop."""
    gdb.events.stop.connect(on_stop)
    gdb.execute("continue" if lines else "run", to_string=True)
    # Where the breakpoints are once the program is loaded where it runs.
    entry_addresses = {location.address for b in entries for location in b.locations}
    while gdb.selected_inferior().pid != 0:
        frame = gdb.newest_frame()
        if "signal" in stopped_by:
            crashed = frame
            while crashed is not None and not is_followed(crashed):
                crashed = crashed.older()
            while crashed is None and frame is not None and not is_main(frame):
                frame = frame.older()
            if crashed is not None:
                register_variables(crashed)
                line = crashed.find_sal().line
                write("crash", stack_of(crashed, [line, frame_fields(crashed, line), ""]),
                      signal=stopped_by["signal"])
            elif frame is not None:  # a crash in main
                register_variables(frame)
                line = frame.find_sal().line
                write("crash", [[line, frame_fields(frame, line), "main"]], signal=stopped_by["signal"])
            gdb.execute("kill", to_string=True)
            break
        pc = frame.pc()
        if lines and is_main(frame):
            if pc in line_stops:
                register_variables(frame)
                line = frame.find_sal().line
                write("line", stack_of(frame, [line, frame_fields(frame, line, begun=main_begun), "main"]))
                main_begun.add(line)
            stopped_by.clear()
            step_instruction(frame)
            continue
        if not is_followed(frame):
            stopped_by.clear()
            gdb.execute("continue", to_string=True)
            continue
        key = str(frame)  # its frame id, the same from its first instruction to its last
        if pc in entry_addresses and (key not in calls or calls[key]["left"]):
            # A call starts, before any block inside its function's outermost.
            calls[key] = {"line": None, "left": False, "begun": set()}
            register_variables(frame)
            write("call", stack_of(frame, [None, frame_fields(frame, 0, outermost=True), ""]))
        call = calls.setdefault(key, {"line": None, "left": False, "begun": set()})
        instruction = frame.architecture().disassemble(pc)[0]["asm"]
        if pc in line_stops and not call["left"]:
            register_variables(frame)
            line = frame.find_sal().line
            write("line", stack_of(frame, [line, frame_fields(frame, line, begun=call["begun"]), ""]))
            call["begun"].add(line)
        if not call["left"]:
            row = gdb.find_pc_line(pc)
            if row.pc == pc and row.line != closing_line(frame):
                call["line"] = row.line
            if leaves_here(frame, instruction):
                call["left"] = True
                line = call["line"]
                if line is None or not holds_return(frame, line):
                    line = closing_line(frame)
                register_variables(frame)
                write("return", stack_of(frame, [line, frame_fields(frame, line, outermost=True), ""]))
        stopped_by.clear()
        step_instruction(frame)
    out.close()


try:
    follow()
except Exception:  # the test fails, saying why
    traceback.print_exc()
    out.close()
    gdb.execute("kill", to_string=True)
    gdb.execute("quit 1")
