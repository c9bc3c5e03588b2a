# What a signal that ends a learner's program did, in plain words: the
# sentence of a crash event (see events/run_events.py), read where the
# program stopped on the signal, before it dies of it. Used by the recorder
# in gdb (recording/run_control.py).
#
# A segmentation fault where the faulting instruction of the learner's
# code reads through a register that holds an address below NULL_PAGE is a
# null pointer followed; which pointer is told from the instructions that
# load that register, at -O0 a load of a variable of the frame
# (`mov -0x18(%rbp),%rax`) or of a field of what a variable points at
# (`mov 0x8(%rax),%rax` after it). A fault in a function of a library is
# taken for a null pointer followed when its address is below NULL_PAGE,
# and named when one pointer variable of the frame is null.

import re
import signal

import gdb

# Addresses this low are never the program's: the first page.
NULL_PAGE = 4096

# The register a memory operand reads through, and an instruction that
# loads a register from memory, in gdb's AT&T syntax.
OPERAND = re.compile(r"(-?0x[0-9a-f]+)?\((%[a-z0-9]+)\)")
LOAD = re.compile(r"^mov[a-z]*\s+(-?0x[0-9a-f]+)?\((%[a-z0-9]+)\),(%[a-z0-9]+)$")


def signal_words(name):
    """The signal NAME with the system's description of it, such as
    SIGSEGV (Segmentation fault)."""
    try:
        return "%s (%s)" % (name, signal.strsignal(signal.Signals[name]))
    except (KeyError, ValueError):
        return name


def pointer_variables(frame):
    """The pointer variables of `frame` that are set, as (name, value)."""
    found = []
    try:
        block = frame.block()
    except RuntimeError:
        return found
    while block is not None:
        for symbol in block:
            if (symbol.is_variable or symbol.is_argument) and symbol.name:
                try:
                    value = frame.read_var(symbol, block)
                except gdb.error:
                    continue
                if value.type.strip_typedefs().code == gdb.TYPE_CODE_PTR:
                    found.append((symbol.name, value))
        if block.function is not None:
            break
        block = block.superblock
    return found


def instructions_before(frame):
    """The instructions of `frame`'s function up to the one it stopped at,
    the last first, as gdb's disassembly texts."""
    pc = frame.pc()
    block = frame.block()
    while block.function is None:
        block = block.superblock
    listed = frame.architecture().disassemble(block.start, pc)
    return [(entry["addr"], entry["asm"].split("#")[0].strip()) for entry in reversed(listed)]


def loaded_from(frame, register, before):
    """What the register `register` holds at the instruction `before`
    (counted back from the one `frame` stopped at, 0) as a name: VARIABLE
    for a load of a variable of `frame`, VARIABLE->FIELD for a load of a
    field through one; None where it cannot be told. Only the instructions
    of the function before are looked at, as -O0 keeps every value in the
    frame between statements."""
    earlier = instructions_before(frame)
    frame_pointer = int(frame.read_register("rbp"))
    for index in range(before, len(earlier)):
        text = earlier[index][1]
        if not text.endswith("," + register):
            continue
        load = LOAD.match(text)
        if load is None:
            return None
        offset = int(load.group(1), 16) if load.group(1) else 0
        if load.group(2) == "%rbp":
            for name, value in pointer_variables(frame):
                if value.address is not None and int(value.address) == frame_pointer + offset:
                    return name
            return None
        through = loaded_from(frame, load.group(2), index + 1)
        if through is None:
            return None
        return field_of(frame, through, offset)
    return None


def field_of(frame, pointer_name, offset):
    """POINTER->FIELD for the field at `offset` of what the pointer variable
    `pointer_name` of `frame` points at, or None."""
    for name, value in pointer_variables(frame):
        if name == pointer_name:
            target = value.type.strip_typedefs().target().strip_typedefs()
            if target.code != gdb.TYPE_CODE_STRUCT:
                return None
            for field in target.fields():
                if hasattr(field, "bitpos") and field.bitpos == offset * 8 and field.name:
                    return "%s->%s" % (name, field.name)
    return None


def null_pointer(frame, fault):
    """Whether the segmentation fault at the address `fault` (None where
    unknown) came from a null pointer followed in `frame` (the learner's
    innermost call, or None), and its name where it can be told, or
    None."""
    if frame is not None and frame.pc() == gdb.newest_frame().pc():
        text = frame.architecture().disassemble(frame.pc())[0]["asm"].split("#")[0]
        operand = OPERAND.search(text.split(None, 1)[-1])
        if operand is not None:
            base = operand.group(2)
            displacement = int(operand.group(1), 16) if operand.group(1) else 0
            address = int(frame.read_register(base[1:])) + displacement
            if not 0 <= address < NULL_PAGE:
                return False, None
            return True, loaded_from(frame, base, 1)
    if fault is None or fault >= NULL_PAGE:
        return False, None
    nulls = [name for name, value in pointer_variables(frame) if int(value) == 0] if frame else []
    return True, nulls[0] if len(nulls) == 1 else None


def in_code(address):
    """Whether ADDRESS lies in the code of a function, of the program or of
    a library, as gdb's symbols tell."""
    try:
        return not gdb.execute("info symbol 0x%x" % address, to_string=True).startswith("No symbol")
    except gdb.error:
        return False


def lost_return(newest):
    """Whether the program stopped as it returned to a place its stack no
    longer held: at a return instruction that faults (the address it
    returns to is not one), or at code that is no function's."""
    try:
        pc = newest.pc()
        return not in_code(pc) or newest.architecture().disassemble(pc)[0]["asm"].startswith("ret")
    except (gdb.error, gdb.MemoryError):
        return True


def crash_sentence(name, frame):
    """What the signal NAME did to the program, stopped in `frame` (the
    learner's innermost call, or None), in plain words that follow
    "crashes: "."""
    words = signal_words(name)
    if name == "SIGSEGV":
        try:
            fault = int(gdb.parse_and_eval("$_siginfo._sifields._sigfault.si_addr"))
        except gdb.error:
            fault = None
        if lost_return(gdb.newest_frame()):
            return ("it returns to a place that its stack no longer holds (an array written past its"
                    " end wrote over it), and the system stops the program with signal %s" % words)
        followed_null, pointer = null_pointer(frame, fault)
        if followed_null:
            followed = "%s, a null pointer" % pointer if pointer else "a null pointer"
            return "it follows %s, and the system stops the program with signal %s" % (followed, words)
        return ("it reaches memory that is not the program's, and the system stops the program with"
                " signal %s" % words)
    if name == "SIGFPE":
        return ("it makes an arithmetic error, such as a division by zero, and the system stops the"
                " program with signal %s" % words)
    if name == "SIGABRT":
        return ("the program aborts itself with signal %s, as a failed assert or an exception that"
                " nothing catches does" % words)
    return "the program is stopped by signal %s" % words
