# Plans the recording of a learner's program with uftrace
# (recording/call_level_recording.sh), in gdb, without running it:
#   gdb -nx -batch -ex 'set write on' -ex 'file PROGRAM' \
#       -ex 'set $call_level_max_calls = N' -ex 'set $call_level_stack_limit = BYTES' \
#       -x recording/call_level_plan.py
# PROGRAM is built from the learner's file with recording/call_level_hooks.cpp
# and recording/call_level_marks.cpp; the plan writes into it the entry
# addresses of the learner's functions, how many calls to record and how
# much stack the calls may take (call_level_hooks.cpp).
#
# It prints lines of fields separated by tabs:
#   gdb<TAB>WHY        uftrace cannot record this program exactly: WHY,
#                      such as: parameter `word` of `first` is a
#                      std::string (the recording is then made in gdb)
# or else:
#   event<TAB>EVENT    the events that come before the calls: which
#                      functions are recursive, where each is defined
#   traced<TAB>START<TAB>END<TAB>NAME<TAB>RESULT[<TAB>PARAMETER<TAB>KIND]...
#                      a learner's function, its code from address START
#                      to END (hexadecimal), NAME as the events name it,
#                      the KIND of its result (empty for void) and of each
#                      parameter, in order
#   option<TAB>OPTION  an option of uftrace record: which arguments and
#                      results to read
# where a KIND is bool, char (shown as a character), or iBITS or uBITS, a
# signed or unsigned whole number of BITS bits, as the gdb recording shows
# them (recording/recorded_values.py).
#
# The functions are those the gdb recording follows (learner_functions.py);
# uftrace reads a value by its type alone, so a function is recorded here
# only when each of its parameters and its result is a whole number, a
# truth value or a character, with its arguments in the registers, and
# when uftrace can tell it by its name alone.

import os
import re
import struct
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "events")]

import gdb  # noqa: E402

from learner_functions import function_lines, learner_functions, recursive_names  # noqa: E402
from run_events import Recursive, event_line  # noqa: E402

# The registers that hold the first whole-number arguments (x86-64).
REGISTER_ARGUMENTS = 6

# What a program may call that uftrace does not follow as the gdb recording
# does: exceptions caught, jumps out of calls, threads.
UNFOLLOWED = {
    "__cxa_begin_catch": "the program catches exceptions",
    "__cxa_throw": "the program throws exceptions",
    "_setjmp": "the program jumps out of calls (setjmp)",
    "setjmp": "the program jumps out of calls (setjmp)",
    "__sigsetjmp": "the program jumps out of calls (setjmp)",
    "longjmp": "the program jumps out of calls (longjmp)",
    "_longjmp": "the program jumps out of calls (longjmp)",
    "siglongjmp": "the program jumps out of calls (longjmp)",
    "pthread_create": "the program starts threads",
    "fork": "the program starts processes",
    "vfork": "the program starts processes",
    "clone": "the program starts processes",
}


class Unrecordable(Exception):
    """Why uftrace cannot record the program exactly."""


def kind_of(value_type, what):
    """The KIND of a value of `value_type`, or Unrecordable naming `what`."""
    t = value_type.strip_typedefs()
    if t.code == gdb.TYPE_CODE_BOOL and t.sizeof == 1:
        return "bool"
    if t.code == gdb.TYPE_CODE_INT and t.unqualified().name == "char":
        return "char"
    if t.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR) and t.sizeof in (1, 2, 4, 8):
        return "%s%d" % ("i" if t.is_signed else "u", 8 * t.sizeof)
    raise Unrecordable("%s is a %s" % (what, value_type))


def called_names(program):
    """The undefined symbols of the program, which the C library or the
    C++ library define."""
    listed = subprocess.run(["nm", "--undefined-only", "--dynamic", program],
                            capture_output=True, text=True, errors="replace", check=True).stdout
    return {line.split()[-1].split("@")[0] for line in listed.splitlines() if line.split()}


def traced_lines(functions):
    """The traced and option lines of `functions`, by entry address."""
    lines, options = [], []
    names = [function.name for function in functions.values()]
    for start in sorted(functions):
        function = functions[start]
        name = function.name
        if not re.fullmatch(r"[A-Za-z_][A-Za-z_0-9]*", name):
            raise Unrecordable("`%s` is not a plain function" % name)
        if names.count(name) > 1:
            raise Unrecordable("two functions are named `%s`" % name)
        block = function.block
        while block.function is None:
            block = block.superblock
        fields = []
        for symbol in block:
            if not symbol.is_argument:
                continue
            if symbol.name in ("this", "__closure") or not symbol.name:
                raise Unrecordable("`%s` has a parameter without a name" % name)
            fields += [symbol.name, kind_of(symbol.type, "parameter `%s` of `%s`" % (symbol.name, name))]
        if len(fields) // 2 > REGISTER_ARGUMENTS:
            raise Unrecordable("`%s` has more than %d parameters" % (name, REGISTER_ARGUMENTS))
        result_type = function.symbol.type.target()
        result = "" if result_type.code == gdb.TYPE_CODE_VOID else kind_of(
            result_type, "the result of `%s`" % name)
        lines.append("\t".join(["traced", "%x" % start, "%x" % block.end, name, result] + fields))
        kinds = fields[1::2]
        # uftrace names a function of a namespace without a name as the
        # compiler does.
        pattern = "^%s%s$" % ("_GLOBAL__N_1::" if function.symbol.name.startswith("(anonymous namespace)::")
                               else "", name)
        if kinds:
            options.append("-A%s@%s" % (pattern, ",".join(
                "arg%d/%s" % (i + 1, "u8" if kind == "bool" else "i8" if kind == "char" else kind)
                for i, kind in enumerate(kinds))))
        if result:
            options.append("-R%s@retval/%s" % (pattern, "u8" if result == "bool" else
                                                  "i8" if result == "char" else result))
    return lines, options


def write_settings(functions):
    """Writes into the program file the table of the hooks."""
    inferior = gdb.selected_inferior()

    def address_of(name):
        return int(gdb.parse_and_eval("&" + name).cast(gdb.lookup_type("unsigned long")))

    addresses = sorted(functions)
    capacity = int(gdb.parse_and_eval("sizeof(call_level_functions) / sizeof(call_level_functions[0])"))
    if len(addresses) > capacity:
        raise Unrecordable("more than %d functions in the file" % capacity)
    inferior.write_memory(address_of("call_level_functions"),
                          struct.pack("<%dQ" % len(addresses), *addresses))
    for name, value in (("call_level_function_count", len(addresses)),
                        ("call_level_max_calls", int(gdb.parse_and_eval("$call_level_max_calls"))),
                        ("call_level_stack_limit", int(gdb.parse_and_eval("$call_level_stack_limit")))):
        inferior.write_memory(address_of(name), struct.pack("<Q", value))


def plan():
    functions = learner_functions()
    called = called_names(gdb.current_progspace().filename)
    for name, why in UNFOLLOWED.items():
        if name in called:
            raise Unrecordable(why)
    lines, options = traced_lines(functions)
    write_settings(functions)
    head = [Recursive(name) for name in recursive_names(functions)]
    head += function_lines(functions, with_main=True)
    return ["event\t" + event_line(event) for event in head] + lines + ["option\t" + option for option in options]


try:
    gdb.execute("set pagination off")
    planned = plan()
except Unrecordable as why:
    planned = ["gdb\t%s" % why]
sys.stdout.write("".join(line + "\n" for line in planned))
