# The learner's functions: those defined in the learner's file, other than
# main and those the compiler wrote itself, found in the debug information
# of the program recording/gdb_recording.sh built; the names the events give
# them, which of them are recursive, and where each is defined. Used by the
# recorder in gdb (recording/source_recorder.py).

import collections
import re
import subprocess

import gdb

from function_lines import code_lines, function_line, function_of

# A learner's function: its symbol, the name the events give it, and the
# block of its code.
Function = collections.namedtuple("Function", "symbol name block")


def artificial_functions(program):
    """The entry addresses of the functions the compiler wrote itself
    (implicit constructors, destructors and assignments, static
    initialisation), from the debug information: gdb does not tell them
    apart from the learner's own."""
    dump = subprocess.run(["readelf", "--wide", "--debug-dump=info", program],
                          capture_output=True, text=True, errors="replace", check=True).stdout
    entries = {}
    current = None
    header = re.compile(r"^\s*<\d+><([0-9a-f]+)>: Abbrev Number: \d+(?: \((\w+)\))?")
    attribute = re.compile(r"^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$")
    for line in dump.splitlines():
        match = header.match(line)
        if match:
            current = {"tag": match.group(2)}
            entries[int(match.group(1), 16)] = current
            continue
        match = attribute.match(line)
        if match and current is not None:
            current[match.group(1)] = match.group(2).strip()

    def reference(text):
        found = re.search(r"<0x([0-9a-f]+)>", text)
        return int(found.group(1), 16) if found else None

    def is_artificial(offset, seen=0):
        entry = entries.get(offset)
        if entry is None or seen > 8:
            return False
        if "DW_AT_artificial" in entry:
            # g++ marks a lambda's body as its own, but the learner wrote it.
            return not entry.get("DW_AT_name", "").endswith(": operator()")
        for link in ("DW_AT_specification", "DW_AT_abstract_origin"):
            if link in entry and is_artificial(reference(entry[link]), seen + 1):
                return True
        return False

    addresses = set()
    for offset, entry in entries.items():
        if entry.get("tag") == "DW_TAG_subprogram" and "DW_AT_low_pc" in entry:
            if is_artificial(offset):
                addresses.add(int(re.search(r"0x([0-9a-f]+)", entry["DW_AT_low_pc"]).group(1), 16))
    return addresses


def display_name(symbol):
    """A function's name as the listing shows it: without its parameters,
    and a lambda as lambda@LINE."""
    name = symbol.name
    for qualifier in (" const", " volatile", " &&", " &"):
        if name.endswith(qualifier):
            name = name[: -len(qualifier)]
    if name.endswith(")"):
        depth = 0
        for i in range(len(name) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(name[i], 0)
            if depth == 0:
                name = name[:i]
                break
    name = name.replace("(anonymous namespace)::", "")
    if name == "operator()" or name.endswith("::operator()") and "{lambda" in name:
        name = "lambda@%d" % gdb.find_pc_line(int(symbol.value().address)).line
    return name


def learner_functions():
    """The functions defined in the learner's file except main, by entry
    address."""
    main = gdb.lookup_global_symbol("main")
    if main is None or main.symtab is None:
        raise RuntimeError("no main with debug information in the program")
    symtab = main.symtab
    artificial = artificial_functions(gdb.current_progspace().filename)
    functions = {}
    for entry in symtab.linetable():
        function, block = function_of(entry.pc)
        if function is None:
            continue
        start = int(function.value().address)
        # main is named main in C, main(int, char**) and the like in C++.
        if start in functions or start in artificial or function.name == "main" or function.name.startswith("main("):
            continue
        if function.symtab is None or function.symtab.fullname() != symtab.fullname():
            continue
        functions[start] = Function(function, display_name(function), block)
    return functions


def recursive_names(functions):
    """The names of the functions that can call themselves, directly or
    through others, as the compiled code shows: those on a cycle of calls."""
    architecture = gdb.selected_inferior().architecture()
    calls = {}
    for start, function in functions.items():
        targets = set()
        for instruction in architecture.disassemble(start, function.block.end - 1):
            found = re.match(r"call\s+(0x[0-9a-f]+)", instruction["asm"])
            if found and int(found.group(1), 16) in functions:
                targets.add(int(found.group(1), 16))
        calls[start] = targets

    def reaches(start, goal):
        seen, waiting = set(), [start]
        while waiting:
            for target in calls[waiting.pop()]:
                if target == goal:
                    return True
                if target not in seen:
                    seen.add(target)
                    waiting.append(target)
        return False

    return sorted({functions[start].name for start in functions if reaches(start, start)})


def function_lines(functions, with_main=False):
    """The function event of each function, and WITH_MAIN of main, in the
    order of their definitions in the file."""
    functions = list(functions.values())
    main = gdb.lookup_global_symbol("main") if with_main else None
    if main is not None and main.symtab is not None:
        _, block = function_of(int(main.value().address))
        functions.append(Function(main, "main", block))
    if not functions:
        return []
    lines = code_lines(functions[0].symbol.symtab)
    made = [function_line(function.name, function.symbol, function.block, lines) for function in functions]
    return sorted(made, key=lambda event: (event.first, event.name, event.last))


def named_functions(names):
    """The functions NAMES of the program, each as `break NAME` finds it,
    by entry address: the project's own routines, which are not in the file
    of main. A name the program does not hold (the linker leaves out a
    routine it never calls) is passed over."""
    functions = {}
    for name in names:
        try:
            _, places = gdb.decode_line(name)
        except gdb.error:
            places = None
        for place in places or ():
            function, block = function_of(place.pc)
            if function is not None and function.symtab is not None:
                functions[int(function.value().address)] = Function(function, name, block)
    return functions
