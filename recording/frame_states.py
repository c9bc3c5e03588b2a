# The state of a recorded call's frame: the line it is at and its
# parameters and locals, as the events' frame lines (see
# events/run_events.py):
#   frame<TAB>WHOSE<TAB>LINE[<TAB>NAME<TAB>PLACE<TAB>VALUE]...
# and the places in the code where a call is about to return: where each
# return statement starts, and where the locals of the function's
# outermost block are destroyed. Used by the recorder in gdb
# (recording/call_tracking.py, recording/run_control.py).
#
# Only the frames of the call that starts or returns and of its caller are
# read, so that a stop costs the same however deep the calls are.

import re

import gdb

import recorded_values
from recorded_values import NotShown, number_texts, shown
from run_events import Frame, Variable


def frame_line(frame):
    """The line `frame` is at: for a frame that waits for a call, the line
    of that call (gdb looks just before the address it returns to)."""
    return frame.find_sal().line


# The places of the objects read so far, numbered from 1 in the order they
# were first read: the same place for the same address and type, whichever
# frame reads it, so that a reference and the object it refers to share
# one. The type tells apart objects that start at the same address: an
# array and its first element, a structure and its first field.
places = {}


def place(value):
    """The number of the place in memory of the object `value` is or refers
    to, or '' where it has none (held in a register)."""
    try:
        if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
            value = value.referenced_value()
        address = value.address
        if address is None:
            return ""
        key = (int(address), str(value.type.strip_typedefs().unqualified()))
        return str(places.setdefault(key, len(places) + 1))
    except gdb.error:
        return ""


# The arrays that pointers lead into where pointers are not followed (the
# project's routines, whose stack shows no frame that holds the array), as
# the address each pointer leads to -> the address where its array ends,
# or None where no array holds it: found once, by array_end.
array_ends = {}


def array_end(frame, address, element):
    """Where the array of numbers of type ELEMENT that ADDRESS lies in (or
    just past the end of) ends: an array or a std::vector of the frames
    that called FRAME, read once for each address; None where none holds
    it. A walk through every older frame is made once an address, so a
    stop costs the same however deep the calls are."""
    if address in array_ends:
        return array_ends[address]
    array_ends[address] = None
    size = element.sizeof
    older = frame.older()
    while older is not None and array_ends[address] is None:
        try:
            block = older.block()
        except RuntimeError:
            block = None
        while block is not None:
            for symbol in block:
                if not symbol.is_variable and not symbol.is_argument:
                    continue
                try:
                    value = older.read_var(symbol, block)
                    t = value.type.strip_typedefs()
                    if t.code == gdb.TYPE_CODE_ARRAY and value.address is not None:
                        start = int(value.address)
                        end, held = start + t.sizeof, t.target()
                    elif str(t.unqualified()).startswith("std::vector<"):
                        start = int(value["_M_impl"]["_M_start"])
                        end, held = int(value["_M_impl"]["_M_finish"]), t.template_argument(0)
                    else:
                        continue
                except (gdb.error, RuntimeError):
                    continue
                held = held.strip_typedefs()
                if (held.code == element.code and held.sizeof == size > 0
                        and start <= address <= end and (address - start) % size == 0):
                    array_ends[address] = end
            if block.function is not None:
                break
            block = block.superblock
        older = older.older()
    return array_ends[address]


def value_shown(frame, value):
    """VALUE, a variable of FRAME, as shown (recorded_values.shown) but
    for a pointer to numbers where pointers are not followed: shown as
    the numbers of the array it points into, from it to the array's end
    ({1, 2, 3}), as a text is shown from its char pointer on. Such a
    pointer into no array of an older frame keeps its address."""
    if recorded_values.pointer_targets is None:
        try:
            t = value.type.strip_typedefs()
            element = t.target().strip_typedefs() if t.code == gdb.TYPE_CODE_PTR else None
            # A char pointer is a text, shown as such.
            if (element is not None and element.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_FLT)
                    and element.unqualified().name != "char" and int(value) != 0):
                end = array_end(frame, int(value), element)
                if end is not None:
                    numbers = number_texts(element, int(value), (end - int(value)) // element.sizeof)
                    if numbers is not None:
                        return "{%s}" % ", ".join(numbers)
        except (NotShown, gdb.error):
            pass
    return shown(value)


# A local declared without a value starts with every byte 0xFE (the build
# fills it so: -ftrivial-auto-var-init=pattern), and is not set while it
# still holds them all: the program has not stored anything in it. A local
# that the program sets to those very bytes (an int of -16843010, a char
# of -2) reads as not set too.
PATTERN = 0xFE


def holds_pattern(value):
    """Whether the variable VALUE (not a reference) holds nothing but
    PATTERN bytes."""
    try:
        if value.address is None or value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF,
                                                                        gdb.TYPE_CODE_RVALUE_REF):
            return False
        size = value.type.sizeof
        if not 0 < size <= 65536:
            return False
        data = bytes(gdb.selected_inferior().read_memory(int(value.address), size))
    except (gdb.error, gdb.MemoryError):
        return False
    return data == bytes([PATTERN]) * size


# A store of a register or a constant into a local at -O0, as gdb writes
# it: the local is told by its offset from the frame's base (rbp).
FRAME_STORE = re.compile(r"^(mov|add|sub|inc|dec|and|or|xor|neg|not|sh[lr]|sa[lr])[a-z]*\s+"
                         r"(?:[^,]+,)?(-?0x[0-9a-f]+)\(%rbp\)$")
stores_before = {}  # the address of a frame's stop -> the offsets stored before it on its line


def stored_on_line_before(frame, value):
    """Whether the code of FRAME's line that lies before the address it
    stopped at (for a frame waiting on a call, the call) stores into the
    local VALUE: `for (int i = 0; ...) f(i);` has set i before it calls f,
    `int x = f(3);` sets x only after."""
    try:
        pc = frame.pc()
        if pc not in stores_before:
            row = frame.find_sal()
            block = frame.block()
            while block.function is None:
                block = block.superblock
            offsets = []
            for instruction in frame.architecture().disassemble(block.start, pc - 1):
                address = instruction["addr"]
                if address >= pc:
                    break
                found = FRAME_STORE.match(instruction["asm"].split("#")[0].strip())
                if found and gdb.find_pc_line(address).line == row.line:
                    offsets.append(int(found.group(2), 16))
            stores_before[pc] = offsets
        base = int(frame.read_register("rbp"))
        start = int(value.address)
        return any(start <= base + offset < start + value.type.sizeof for offset in stores_before[pc])
    except (gdb.error, RuntimeError):
        return False


def is_main_frame(frame):
    function = frame.function()
    return function is not None and function.name.split("(")[0] == "main"


def argument_texts(count, value):
    """main's second parameter VALUE (argv), when it is a char** and its
    first (COUNT, argc) an int: the COUNT texts it leads to, as a braced
    list; otherwise VALUE as shown."""
    try:
        t = value.type.strip_typedefs()
        if (count.type.strip_typedefs().code != gdb.TYPE_CODE_INT or t.code != gdb.TYPE_CODE_PTR
                or str(t.target().strip_typedefs().unqualified()) not in ("char *", "const char *")):
            return shown(value)
        number = int(count)
        if not 0 <= number <= recorded_values.MAX_ELEMENTS:
            return shown(value)
        return "{%s}" % ", ".join(recorded_values.c_string(value[i]) for i in range(number))
    except (NotShown, gdb.error, gdb.MemoryError):
        return shown(value)


def variables(frame, line, leaving=False, is_set=None):
    """The parameters then the locals of `frame` as Variable records (its
    name, place and value): those of the blocks the frame is in, or when `leaving` (a call
    that returns) those of its function's outermost block alone, as the
    locals of inner blocks are gone by then. At
    -O0 a local is in scope in its whole block, before its initialiser has
    run: a local declared on `line` or after it is not set yet (a frame
    waiting on the line of a declaration waits for its initialiser), its
    value empty, whatever its bytes are, unless the code of that line
    that has run stores into it (a loop on one line). `is_set`, when
    given, tells instead from the line of a local's declaration whether it
    is set. Either way, a local that holds nothing but PATTERN bytes is
    not set."""
    if is_set is None:
        waiting = frame.newer() is not None

        def is_set(declared, value):
            if declared != line:
                return declared < line
            if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
                # gdb tells no place of a reference's own: one on the
                # line a frame waits on is bound by then (a range for's).
                return waiting
            return stored_on_line_before(frame, value)
    try:
        block = frame.block()
    except RuntimeError:
        return []
    while leaving and block.function is None:
        block = block.superblock
    read = []  # (symbol, value) of each variable, parameters first
    seen = set()
    # The object a lambda is (its captures) is not the learner's; that of a
    # member function or constructor is, as `this`.
    function = frame.function()
    in_lambda = function is not None and "{lambda" in function.name
    while block is not None:
        for symbol in block:
            if not symbol.is_variable and not symbol.is_argument or symbol.name in seen:
                continue
            # The compiler's own variables (a range for's __for_range, ...)
            # are not the learner's.
            if symbol.name == "this" and in_lambda or symbol.name.startswith("__") or not symbol.name:
                continue
            if not symbol.is_argument and (symbol.addr_class == gdb.SYMBOL_LOC_STATIC):
                continue
            seen.add(symbol.name)
            read.append((symbol, frame.read_var(symbol, block)))
        if block.function is not None:
            break
        block = block.superblock
    read = [(symbol, value, place(value)) for symbol, value in read]
    # Every variable is known where it lies before any pointer is shown,
    # which may point at one of them.
    if recorded_values.pointer_targets is not None:
        for symbol, value, where in read:
            recorded_values.pointer_targets.variable_seen(symbol.name, value, where)
    parameters, locals_ = [], []
    first = next((value for symbol, value, _ in read if symbol.is_argument), None)
    for symbol, value, where in read:
        if symbol.is_argument and len(parameters) == 1 and is_main_frame(frame):
            parameters.append((symbol.line, symbol.name, where, argument_texts(first, value)))
        elif symbol.is_argument:
            parameters.append((symbol.line, symbol.name, where, value_shown(frame, value)))
        elif not is_set(symbol.line, value) or holds_pattern(value):
            locals_.append((symbol.line, symbol.name, where, ""))
        else:
            locals_.append((symbol.line, symbol.name, where, value_shown(frame, value)))
    return [Variable(name, where, value)
            for _, name, where, value in parameters + sorted(locals_, key=lambda entry: entry[0])]


def frame_event(whose, line, variables):
    return Frame(whose, line, variables)


def return_columns(text):
    """The columns (counting bytes from 1, as the line table does) of the
    keywords return in the line of source `text`, leaving out those in
    comments and in string and character literals."""
    data = text.encode("utf-8", "surrogateescape")
    columns = []
    i = 0
    while i < len(data):
        if data.startswith(b"//", i):
            break
        if data.startswith(b"/*", i):
            end = data.find(b"*/", i + 2)
            i = len(data) if end < 0 else end + 2
            continue
        if data[i:i + 1] in (b'"', b"'"):
            quote = data[i:i + 1]
            i += 1
            while i < len(data) and data[i:i + 1] != quote:
                i += 2 if data[i:i + 1] == b"\\" else 1
            i += 1
            continue
        word = re.match(rb"[A-Za-z_][A-Za-z_0-9]*", data[i:])
        if word:
            if word.group() == b"return":
                columns.append(i + 1)
            i += len(word.group())
            continue
        i += 1
    return columns


def return_addresses(functions, rows):
    """Where each return statement of the learner's `functions` (by entry
    address) starts, with its line: the lowest address of the rows of the
    line table `rows` (line_columns.line_rows) that lie on a line holding
    the keyword return, at or after its column and before the next one's.
    A condition before it on the same line (`if (done) return;`) has
    columns of its own, so that a stop there is a return that runs."""
    found = {}
    sources = {}
    for start, function in functions.items():
        path = function.symbol.symtab.fullname()
        if path not in sources:
            try:
                with open(path, errors="surrogateescape") as source:
                    sources[path] = source.read().split("\n")
            except OSError:
                sources[path] = []
        text = sources[path]
        first = {}  # (line, the column of its return) -> the lowest address
        for address, line, column in rows:
            if not function.block.start <= address < function.block.end or address == start:
                continue
            if not 0 < line <= len(text):
                continue
            keywords = return_columns(text[line - 1])
            # Without columns (column 0: the compiler told none), the
            # line's first code is taken for its first return statement.
            keywords = [c for c in keywords if c <= column] if column else keywords[:1]
            if keywords:
                key = (line, keywords[-1])
                first[key] = min(first.get(key, address), address)
        for (line, _), address in first.items():
            found[address] = line
    return found


def closing_line(function):
    """The line of the closing brace of `function` (a learner_functions
    Function): the highest line of its code, where a call that runs to its
    end leaves it."""
    return max((entry.line for entry in function.symbol.symtab.linetable()
                if function.block.start <= entry.pc < function.block.end and entry.line > 0),
               default=function.symbol.line)


# A call to a destructor, as gdb disassembles it: the mangled name of a
# complete, base or deleting destructor.
DESTRUCTOR_CALL = re.compile(r"^call\s+0x[0-9a-f]+\s+<[^>]*D[012]Ev(@plt)?>")


def destructor_calls(functions):
    """The addresses of the calls to destructors in the code of the
    learner's `functions` (by entry address), with the entry address of the
    function each lies in. Among them are the calls that destroy the
    locals of a function's outermost block, which run only as a call
    leaves (outermost_local_destroyed tells which)."""
    architecture = gdb.selected_inferior().architecture()
    found = {}
    for start, function in functions.items():
        for instruction in architecture.disassemble(start, function.block.end - 1):
            if DESTRUCTOR_CALL.match(instruction["asm"]):
                found[instruction["addr"]] = start
    return found


def outermost_local_destroyed(frame):
    """At a call to a destructor in `frame`: whether the object destroyed
    (the first argument, in rdi) is a local of the outermost block of the
    frame's function. The same call always destroys the same object of
    its frame."""
    block = frame.block()
    while block.function is None:
        block = block.superblock
    target = int(frame.read_register("rdi"))
    for symbol in block:
        if symbol.is_variable and not symbol.is_argument and symbol.addr_class != gdb.SYMBOL_LOC_STATIC:
            try:
                address = frame.read_var(symbol, block).address
            except gdb.error:
                continue
            if address is not None and int(address) == target:
                return True
    return False
