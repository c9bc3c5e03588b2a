# The frames of a run as gdb itself sees them, with no recorder in the
# program: the tests' independent account of what the recorder's frame
# events and the step-through page should show. gdb stops at the start of
# each call of the functions it is told to follow, and steps through their code one instruction at a time to find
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
# order of their declarations, a local that the call has not yet written
# since its block was entered not set ("NAME=", frame_fields tells how that
# is found), as gdb itself would show garbage for it; static locals are
# among the globals. main is stepped through, one instruction at a time,
# from its first line. A call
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
# (0x... for a pointer to void, to a function or to a char pointer). Each
# stop also has
#   "globals": ["NAME=VALUE", ...]
# the globals (global_values), and
#   "objects": [[ID, TYPE, ["NAME=VALUE", ...]], ...]
# the objects that the stack's frames (outermost first) and the globals
# lead to, directly or through other objects, in the order they are first
# reached, each once: a structure's fields, or else one field "*", or
# ["deleted"] for one whose memory was given back (free or delete).
#   {"kind": "line", "stack": FRAMES}
#       with line steps asked for: a line of the functions followed or of main
#       begins, where gdb's own breakpoint on it stops; the newest of
#       FRAMES runs it, at that line
# Run as
#   gdb -nx -batch -ex 'python import sys; sys.argv = ["", OUT, LINES, FUNCTION...]'
#       -x tests/support/frame_states_check.py --args PROGRAM ARGS...
# OUT the file to write, LINES "on" for the line steps (else "off"), and
# the names of the functions to follow (tests/support/frame_stacks.py does so).

import glob
import json
import os
import re
import struct
import sys
import traceback

import gdb

for folder in sorted(glob.glob("/usr/share/gcc*/python")):
    sys.path.insert(0, folder)
from libstdcxx.v6 import register_libstdcxx_printers  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "events"))
from escaped_text import escaped  # noqa: E402  (how the events write a char)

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
    # Into a block of malloc, calloc, realloc or new[] that is a whole
    # number of the elements pointed at, more than one: an element of it,
    # an array; but for a pointer to a pointer, which may lead to a field
    # of a structure the block holds.
    for start, (asked, single) in blocks.items():
        count = asked // target.sizeof
        if (not single and target.code != gdb.TYPE_CODE_PTR and start <= address <= start + asked
                and asked % target.sizeof == 0 and count > 1 and (address - start) % target.sizeof == 0):
            array = target.unqualified().array(count - 1)
            return "\u2192 %s[%d]" % (object_key(start, array), (address - start) // target.sizeof)
    return "\u2192 " + object_key(address, target)


def object_key(address, target):
    """The ID of the object of type TARGET at ADDRESS."""
    type_name = str(target.unqualified())
    number = type_numbers.setdefault(type_name, len(type_numbers) + 1)
    # Memory handed out again holds a new object.
    key = "@0x%xt%d" % (generations.get(address, 0) << 48 | address, number)
    object_types[key] = target
    return key


def float_text(number, size):
    """A float (SIZE 4) or a double as the events write it: the fewest
    digits that read back as the same number, with a point."""
    if size == 8:
        return repr(number)
    digits = next(n for n in range(1, 10)
                  if struct.unpack("f", struct.pack("f", float("%.*g" % (n, number))))[0] == number)
    text = "%.*g" % (digits, number)
    return text if re.search(r"[.en]", text) else text + ".0"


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
            return "'%s'" % escaped(bytes([int(value) % 256]), "'")
        return str(int(value))
    if t.code == gdb.TYPE_CODE_FLT:
        return float_text(float(value), t.sizeof)
    if t.code == gdb.TYPE_CODE_PTR:
        if t.target().strip_typedefs().unqualified().name == "char":
            return value.format_string().split(" ", 1)[1] if int(value) else "nullptr"
        return pointer_text(value, t) if int(value) else "nullptr"
    if t.code == gdb.TYPE_CODE_ARRAY:
        low, high = t.range()
        return "{%s}" % ", ".join(value_text(value[i]) for i in range(low, high + 1))
    printer = gdb.default_visualizer(value)
    if printer is not None:
        hint = printer.display_hint() if hasattr(printer, "display_hint") else None
        if hint == "string":
            return value.format_string()
        children = [value_text(child) for _, child in printer.children()]
        if hint == "map":  # keys and values by turns, shown as pairs
            children = ["{%s, %s}" % pair for pair in zip(children[::2], children[1::2])]
        return "{%s}" % ", ".join(children)
    return "{%s}" % ", ".join("%s = %s" % (field.name, value_text(value[field]))
                              for field in t.fields() if not field.artificial)


OBJECT_ID = re.compile(r"@0x[0-9a-f]+t[0-9]+")

# The addresses the functions followed (and main, when its lines are
# followed) gave back with free or delete and have not had handed out
# again by malloc or new since, told by the calls they make; and how many
# times each address was handed out.
# And the blocks handed out and not given back: start -> (the bytes asked
# for, whether new made it for one object).
given_back = set()
generations = {}
blocks = {}
FREE_CALL = re.compile(r"^call\s+0x[0-9a-f]+\s+<(free|_ZdlPv\w*|_ZdaPv\w*)(@plt)?>")
ALLOCATION_CALL = re.compile(r"^call\s+0x[0-9a-f]+\s+<(malloc|calloc|realloc|_Znwm|_Znam)(@plt)?>")


def step_instruction(frame):
    """Runs the instruction `frame` is at (stepping over a call), noting
    what a call to the allocator gives back or hands out, and how many
    bytes it was asked for."""
    instruction = frame.architecture().disassemble(frame.pc())[0]["asm"]
    if FREE_CALL.match(instruction):
        given_back.add(int(frame.read_register("rdi")))
        blocks.pop(int(frame.read_register("rdi")), None)
    allocation = ALLOCATION_CALL.match(instruction)
    if allocation:
        first, second = int(frame.read_register("rdi")), int(frame.read_register("rsi"))
        asked = {"calloc": first * second, "realloc": second}.get(allocation.group(1), first)
    gdb.execute("nexti", to_string=True)
    if allocation:
        address = int(gdb.newest_frame().read_register("rax"))
        if allocation.group(1) == "realloc" and first:
            blocks.pop(first, None)
            if first != address:
                given_back.add(first)
        given_back.discard(address)
        blocks[address] = (asked, allocation.group(1) == "_Znwm")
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
    constants, as (NAME, value) in the order of their definitions, then
    the static locals of the functions followed and of main, as
    (FUNCTION::NAME, value)."""
    main = gdb.lookup_global_symbol("main")
    path = main.symtab.fullname()
    found = []
    for block in (main.symtab.global_block(), main.symtab.static_block()):
        for symbol in block:
            if (symbol.is_variable and symbol.symtab is not None and symbol.symtab.fullname() == path
                    and not symbol.name.startswith(("_", "std::"))
                    and not str(symbol.type).startswith("const ")):
                found.append((symbol.line, symbol.name, symbol.value()))
    found = [(name, value) for _, name, value in sorted(found, key=lambda entry: entry[:2])]
    for name in names + ["main"]:
        for symbol, _ in all_locals(name):
            if symbol.addr_class == gdb.SYMBOL_LOC_STATIC and not str(symbol.type).startswith("const "):
                found.append(("%s::%s" % (name, symbol.name), symbol.value()))
    return found


local_symbols = {}


def all_locals(name):
    """The locals of every block of the function NAME, as (symbol, block),
    found through the blocks at each address of its code (gdb tells a
    block's superblock, not its subblocks)."""
    if name not in local_symbols:
        symbol = gdb.lookup_global_symbol(name) or gdb.lookup_symbol(name)[0]
        outer = gdb.block_for_pc(int(symbol.value().address))
        while outer.function is None:
            outer = outer.superblock
        found, blocks = [], set()
        for entry in symbol.symtab.linetable():
            if not outer.start <= entry.pc < outer.end:
                continue
            block = gdb.block_for_pc(entry.pc)
            while block is not None and (block.start, block.end) not in blocks:
                blocks.add((block.start, block.end))
                found += [(s, block) for s in block if s.is_variable and not s.is_argument]
                if block.function is not None:
                    break
                block = block.superblock
        local_symbols[name] = found
    return local_symbols[name]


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


def frame_fields(frame, line, outermost=False, waiting=False):
    """The NAME=VALUE fields of `frame`: its parameters (main's argv as its
    argc texts), then its locals (its static locals are among the
    globals), those of its function's outermost block alone when
    `outermost`, a name declared again in an inner block hiding the outer
    one. A local is not set ("NAME=") until the call has written it since
    its block was last entered (step_noting_writes), as gdb itself would
    show garbage for it. A reference, whose own place gdb does not tell,
    is set once its line has run, or on its line in a frame WAITING for a
    call there (a range for's element, bound before its body runs)."""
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
    locals_ = [s for s in locals_ if not s.name.startswith("__") and s.addr_class != gdb.SYMBOL_LOC_STATIC]
    locals_ = [s for i, s in enumerate(locals_) if s.name not in {t.name for t in locals_[:i]}]
    if "{lambda" in frame.function().name:  # a lambda's `this` is its captures
        parameters = [s for s in parameters if s.name != "this"]
    fields = ["%s=%s" % (s.name, value_text(frame.read_var(s))) for s in parameters]
    if is_main(frame) and len(parameters) == 2:  # argv, as argc texts
        argv = frame.read_var(parameters[1])
        fields[1] = "%s={%s}" % (parameters[1].name, ", ".join(
            value_text(argv[i]) for i in range(int(frame.read_var(parameters[0])))))
    done = written.get(str(frame), set())
    for symbol in sorted(locals_, key=lambda s: s.line):
        if is_reference(symbol.type):
            is_set = symbol.line < line or symbol.line == line and waiting
        else:
            is_set = (symbol.name, symbol.line) in done
        value = value_text(frame.read_var(symbol)) if is_set else ""
        fields.append("%s=%s" % (symbol.name, value))
    return fields


# What each call running has written of its locals since their blocks
# were last entered, by its frame's id: {(NAME, LINE), ...}. A local is
# written by an instruction that stores into it (in its own call or in a
# call below, through a pointer), or by a function that the call runs
# without stepping into it (memset, scanf), which changes its bytes; a
# store that leaves every byte it stores 0xFE, the compiler's filling of a
# local declared without a value, does not count.
written = {}
MEMORY_OPERAND = re.compile(r"^(?:%\w+:)?(-?0x[0-9a-f]+|-?[0-9]+)?\((%\w+)?(?:,(%\w+)(?:,([1248]))?)?\)$")
READS_ONLY = re.compile(r"^(cmp|test|push|call|jmp|j[a-z]+|bt|ucomis|comis|nop|prefetch|cvt|lea|imul|idiv|div|mul|fld|fild|pxor|movzx|movsx)")
MEMSET_CALL = re.compile(r"^call\s+0x[0-9a-f]+\s+<memset(@plt)?>")


def operands(text):
    """The operands of an instruction as gdb writes it (AT&T), split at the
    commas outside parentheses."""
    parts, depth, current = [], 0, ""
    for c in text:
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += c == "("
        depth -= c == ")"
        current += c
    return parts + ([current.strip()] if current.strip() else [])


def store_target(frame, instruction):
    """The memory an instruction is about to write, as (start, end), or
    None: its last operand when that is memory and the instruction
    writes it; rep stos's whole run; memset's block."""
    if MEMSET_CALL.match(instruction):
        start = int(frame.read_register("rdi"))
        return start, start + int(frame.read_register("rdx"))
    mnemonic, _, rest = instruction.partition(" ")
    if mnemonic == "rep":
        mnemonic, _, rest = rest.strip().partition(" ")
        if mnemonic.startswith("stos"):
            start = int(frame.read_register("rdi"))
            width = {"b": 1, "w": 2, "l": 4, "q": 8}.get(mnemonic[-1], 8)
            return start, start + width * int(frame.read_register("rcx"))
        return None
    parts = operands(rest.split("#")[0].split("<")[0])
    if not parts or READS_ONLY.match(mnemonic):
        return None
    found = MEMORY_OPERAND.match(parts[-1])
    if found is None:
        return None
    displacement, base, index, scale = found.groups()
    address = int(displacement, 0) if displacement else 0
    if base:
        address += int(frame.read_register(base[1:]))
    if index:
        address += int(frame.read_register(index[1:])) * int(scale or 1)
    return address, address + store_width(mnemonic, parts[0] if len(parts) > 1 else "")


WIDTHS = {"movss": 4, "movsd": 8, "movq": 8, "movd": 4, "movaps": 16, "movups": 16,
          "movapd": 16, "movdqa": 16, "movdqu": 16, "fstpl": 8, "fstps": 4, "fstpt": 10}


def store_width(mnemonic, source):
    """How many bytes an instruction stores: told by its name (movl, movss)
    or else by the register it stores."""
    if mnemonic in WIDTHS:
        return WIDTHS[mnemonic]
    if mnemonic[-1] in "bwlq" and mnemonic[:-1] in ("mov", "add", "sub", "and", "or", "xor", "inc", "dec",
                                                     "neg", "not", "shl", "shr", "sar", "sal", "adc", "sbb"):
        return {"b": 1, "w": 2, "l": 4, "q": 8}[mnemonic[-1]]
    register = source.lstrip("%")
    if re.match(r"^(r[0-9]+b|[a-d]l|[sd]il|[sb]pl)$", register):
        return 1
    if re.match(r"^(r[0-9]+w|[a-d]x|[sd]i|[sb]p)$", register):
        return 2
    if re.match(r"^(r[0-9]+d|e[a-z]+)$", register):
        return 4
    if mnemonic.startswith("set"):
        return 1
    return 8


def is_reference(t):
    return t.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)


def tracked_locals(frame):
    """The locals of every block of FRAME's function but its references
    and statics, as (key, start, end)."""
    function = frame.function().name.split("(")[0]
    found = []
    for symbol, block in all_locals(function):
        if symbol.addr_class == gdb.SYMBOL_LOC_STATIC or symbol.name.startswith("__") or is_reference(symbol.type):
            continue
        value = frame.read_var(symbol, block)
        if value.address is not None:
            start = int(value.address)
            found.append(((symbol.name, symbol.line), start, start + value.type.sizeof))
    return found


# The locals of the frames seen, by frame id (tracked_locals): a frame id
# is the same for the whole call, and its locals lie where they did.
tracked = {}


def frames_tracked(newest):
    """The frames of the functions followed and of main from NEWEST out,
    with their locals (tracked_locals)."""
    found = []
    frame = newest
    while frame is not None:
        if is_followed(frame) or is_main(frame):
            key = str(frame)
            if key not in tracked:
                tracked[key] = tracked_locals(frame)
            found.append((key, tracked[key]))
        frame = frame.older()
    return found


def enter_blocks(frame):
    """At the first instruction of a block inside FRAME's function, its
    locals are not set: they begin anew each time it is entered (a loop's
    body)."""
    pc = frame.pc()
    done = written.setdefault(str(frame), set())
    block = frame.block()
    while block is not None and block.function is None:
        if block.start == pc:
            done -= {(s.name, s.line) for s in block if s.is_variable and not s.is_argument}
        block = block.superblock


def step_noting_writes(frame):
    """Runs FRAME's instruction (step_instruction), noting the locals it
    writes, of its frame and the older ones: those its store reaches, and
    those whose bytes a call stepped over changes."""
    pc = frame.pc()
    instruction = frame.architecture().disassemble(pc)[0]["asm"]
    target = store_target(frame, instruction)
    tracked_now = frames_tracked(frame)
    before = None
    if instruction.startswith("call"):
        before = [[read_bytes(start, end) for _, start, end in places] for _, places in tracked_now]
    step_instruction(frame)
    if gdb.selected_inferior().pid == 0:
        return  # the program has ended
    for n, (owner, places) in enumerate(tracked_now):
        for i, (local, start, end) in enumerate(places):
            if target is not None and target[0] < end and start < target[1]:
                # The bytes it stored: the compiler fills a local in parts.
                stored = read_bytes(max(start, target[0]), min(end, target[1]))
                if stored is not None and stored != b"\xfe" * len(stored):
                    written.setdefault(owner, set()).add(local)
            elif before is not None:
                now = read_bytes(start, end)
                if now != before[n][i] and now is not None and now != b"\xfe" * len(now):
                    written.setdefault(owner, set()).add(local)


def read_bytes(start, end):
    """The bytes from START to END, or None where they cannot be read."""
    try:
        return bytes(gdb.selected_inferior().read_memory(start, end - start))
    except gdb.MemoryError:
        return None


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
            stack.append([line, frame_fields(waiting, line, waiting=True), "main" if is_main(waiting) else ""])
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
    main) stop: each line of the function's code, the line of its name
    included (its breakpoint stops after the prologue)."""
    found = set()
    for name in functions + ["main"]:
        symbol = gdb.lookup_global_symbol(name) or gdb.lookup_symbol(name)[0]
        block = gdb.block_for_pc(int(symbol.value().address))
        while block.function is None:
            block = block.superblock
        lines = {entry.line for entry in symbol.symtab.linetable()
                 if block.start <= entry.pc < block.end and entry.line > 0}
        for line in sorted(lines):
            breakpoint = gdb.Breakpoint("%s:%d" % (symbol.symtab.fullname(), line), internal=True)
            found |= {location.address for location in breakpoint.locations}
            breakpoint.delete()
    return found


gdb.execute("set debuginfod enabled off")
out = open(sys.argv[1], "w")
lines = sys.argv[2] == "on"
names = sys.argv[3:]
entries = [gdb.Breakpoint(name) for name in names]
# main is stepped through from its first line, to tell what it writes
# of its locals, and with line steps, to stop at its lines.
gdb.execute("starti", to_string=True)
line_stops = line_addresses(names) if lines else set()
main_entry = gdb.Breakpoint("main")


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
    values = ["%s=%s" % (name, renamed_fields(value_text(value))) for name, value in global_values()]
    if renamed:
        values = [rename(text) for text in values]
    out.write(json.dumps(dict({"kind": kind}, **more, stack=stack, objects=objects, globals=values)) + "\n")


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
    gdb.execute("continue", to_string=True)
    # Where the breakpoints are once the program is loaded where it runs.
    entry_addresses = {location.address for b in entries for location in b.locations}
    main_start = {location.address for location in main_entry.locations}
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
        if is_main(frame):
            if pc in main_start:
                written[str(frame)] = set()
            enter_blocks(frame)
            if pc in line_stops:
                register_variables(frame)
                line = frame.find_sal().line
                write("line", stack_of(frame, [line, frame_fields(frame, line), "main"]))
            stopped_by.clear()
            step_noting_writes(frame)
            continue
        if not is_followed(frame):
            stopped_by.clear()
            gdb.execute("continue", to_string=True)
            continue
        key = str(frame)  # its frame id, the same from its first instruction to its last
        if pc in entry_addresses and (key not in calls or calls[key]["left"]):
            # A call starts, before any block inside its function's outermost.
            calls[key] = {"line": None, "left": False}
            written[key] = set()
            tracked.pop(key, None)
            register_variables(frame)
            write("call", stack_of(frame, [None, frame_fields(frame, 0, outermost=True), ""]))
        call = calls.setdefault(key, {"line": None, "left": False})
        enter_blocks(frame)
        instruction = frame.architecture().disassemble(pc)[0]["asm"]
        if pc in line_stops and not call["left"]:
            register_variables(frame)
            line = frame.find_sal().line
            write("line", stack_of(frame, [line, frame_fields(frame, line), ""]))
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
        step_noting_writes(frame)
    out.close()


try:
    follow()
except Exception:  # the test fails, saying why
    traceback.print_exc()
    out.close()
    gdb.execute("kill", to_string=True)
    gdb.execute("quit 1")
