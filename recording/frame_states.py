# The state of a recorded call's frame: the line it is at and its
# parameters and locals, as the events' frame lines (see
# recording/record_calls.sh):
#   frame<TAB>WHOSE<TAB>LINE[<TAB>NAME<TAB>PLACE<TAB>VALUE]...
# and the breakpoints on the lines where a call returns. Used by the
# recorder in gdb (recording/call_tracking.py, recording/run_control.py).
#
# Only the frames of the call that starts or returns and of its caller are
# read, so that a stop costs the same however deep the calls are.

import re

import gdb

from recorded_values import shown


def frame_line(frame):
    """The line `frame` is at: for a frame that waits for a call, the line
    of that call (gdb looks just before the address it returns to)."""
    return frame.find_sal().line


# The places of the objects read so far, numbered from 1 in the order they
# were first read: the same place for the same address, whichever frame
# reads it, so that a reference and the object it refers to share one.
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
        return str(places.setdefault(int(address), len(places) + 1))
    except gdb.error:
        return ""


def variables(frame, line):
    """The parameters then the locals of `frame` as NAME, PLACE, VALUE
    fields. At
    -O0 a local is in scope in its whole block, before its initialiser has
    run: a local declared on `line` or after it is not set yet (a frame
    waiting on the line of a declaration waits for its initialiser), its
    VALUE empty, whatever its bytes are."""
    try:
        block = frame.block()
    except RuntimeError:
        return []
    parameters, locals_ = [], []
    seen = set()
    while block is not None:
        for symbol in block:
            if not symbol.is_variable and not symbol.is_argument or symbol.name in seen:
                continue
            if symbol.name in ("this", "__closure") or not symbol.name:
                continue
            if not symbol.is_argument and (symbol.addr_class == gdb.SYMBOL_LOC_STATIC):
                continue
            seen.add(symbol.name)
            value = frame.read_var(symbol, block)
            if symbol.is_argument:
                parameters.append((symbol.line, symbol.name, place(value), shown(value)))
            elif symbol.line >= line:
                locals_.append((symbol.line, symbol.name, place(value), ""))
            else:
                locals_.append((symbol.line, symbol.name, place(value), shown(value)))
        if block.function is not None:
            break
        block = block.superblock
    fields = []
    for _, name, where, value in parameters + sorted(locals_, key=lambda entry: entry[0]):
        fields += [name, where, value]
    return fields


def frame_event(whose, line, fields):
    return ["frame", whose, str(line)] + fields


def return_addresses(functions):
    """The first address of each line of the learner's `functions` (by
    entry address) that holds the word return, with its line: where a call
    is about to return, before its locals are destroyed."""
    found = {}
    sources = {}
    for start, function in functions.items():
        symtab = function.symbol.symtab
        path = symtab.fullname()
        if path not in sources:
            try:
                with open(path, errors="replace") as source:
                    sources[path] = source.read().split("\n")
            except OSError:
                sources[path] = []
        text = sources[path]
        firsts = {}
        for entry in symtab.linetable():
            if entry.line > 0 and function.block.start <= entry.pc < function.block.end:
                if entry.line not in firsts or entry.pc < firsts[entry.line]:
                    firsts[entry.line] = entry.pc
        for line, address in firsts.items():
            # A return on the line of the function's name is left to the
            # call's end: its first address is hit before the call starts.
            if address != start and line <= len(text) and re.search(r"\breturn\b", text[line - 1]):
                found[address] = line
    return found
