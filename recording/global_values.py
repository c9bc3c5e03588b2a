# The values of the learner file's global variables, as the events'
# globals lines (see events/run_events.py):
#   globals[<TAB>NAME<TAB>PLACE<TAB>VALUE]...
# read as each recorded call starts and as it leaves, so that what a call
# changes outside its own frame can be told (events/memoised.py). Used by
# the recorder in gdb (recording/call_tracking.py).

import re

import gdb

import recorded_values
from frame_states import place
from recorded_values import shown
from run_events import Globals, Variable

# The ABI tag that g++ puts in some names, such as name[abi:cxx11].
ABI_TAG = re.compile(r"\[abi:\w+\]")


def learner_globals(functions):
    """The variables of the file of main that live outside every call's
    frame, as (NAME, symbol) pairs: those it defines outside every function
    (in a namespace or not, static or not), in the order of their
    definitions, then the static locals of the learner's `functions` (by
    entry address) and of main, named FUNCTION::NAME. Constants, and the variables the
    compiler wrote or a header declared, are left out."""
    main = gdb.lookup_global_symbol("main")
    if main is None or main.symtab is None:
        return []
    path = main.symtab.fullname()

    def kept(symbol):
        return (symbol.is_variable and symbol.addr_class == gdb.SYMBOL_LOC_STATIC
                and symbol.symtab is not None and symbol.symtab.fullname() == path
                and symbol.line > 0 and symbol.name and not symbol.name.startswith(("_", "std::"))
                and not str(symbol.type).startswith("const "))

    found = {}
    for block in (main.symtab.global_block(), main.symtab.static_block()):
        for symbol in block:
            if kept(symbol):
                found.setdefault(ABI_TAG.sub("", symbol.name), symbol)
    named = sorted(found.items(), key=lambda pair: (pair[1].line, pair[0]))
    owners = [(function.name, function.block) for function in functions.values()]
    block = gdb.block_for_pc(int(main.value().address))
    while block is not None and block.function is None:
        block = block.superblock
    owners += [("main", block)] if block is not None else []
    for owner, outer in owners:
        blocks = [outer]
        while blocks:
            block = blocks.pop()
            for symbol in block:
                if kept(symbol):
                    named.append(("%s::%s" % (owner, symbol.name), symbol))
            blocks += nested_blocks(block)
    return named


def nested_blocks(block):
    """The blocks directly inside `block`, found by their addresses: gdb
    tells a block's superblock but not its subblocks."""
    inner = {}
    address = block.start
    while address < block.end:
        found = gdb.block_for_pc(address)
        while found is not None and found.superblock is not None and found.superblock != block:
            found = found.superblock
        if found is not None and found.superblock == block and found.start not in inner:
            inner[found.start] = found
            address = max(address + 1, found.end)
        else:
            address += 1
    return list(inner.values())


def globals_event(named):
    """The globals event of the variables `named` (learner_globals) as they
    are now."""
    read = []
    for name, symbol in named:
        try:
            read.append((name, symbol.value()))
        except gdb.error:
            continue
    read = [(name, value, place(value)) for name, value in read]
    if recorded_values.pointer_targets is not None:
        for name, value, where in read:
            recorded_values.pointer_targets.variable_seen(name, value, where)
    return Globals([Variable(name, where, shown(value)) for name, value, where in read])
