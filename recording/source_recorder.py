# Records one run of a learner's program in gdb and writes the run's events
# (see recording/record_calls.sh). Run by recording/gdb_recording.sh as
#   gdb -nx -batch -x source_recorder.py --args PROGRAM ARGS...
# with the program built from one file with debug information and with
# recording/source_recorder_hooks.cpp, whose hooks count every call of the file's
# functions and stop in source_recorder_call_started for each.
#
# Settings come in the environment, which the program does not get:
#   SOURCE_RECORDER_DIR        where to write events, summary and gdb's logs
#   SOURCE_RECORDER_MAX_CALLS  how many calls to record; later calls are
#                              only counted
#   SOURCE_RECORDER_SECONDS    how long the run may take
#   SOURCE_RECORDER_CALLER_SHELL, _LINES, _COLUMNS
#                              the caller's SHELL, LINES and COLUMNS, where
#                              set, given back to the program: gdb starts it
#                              through /bin/sh and sets LINES and COLUMNS
# gdb's own standard output and error go to its logs; the program gets
# gdb's standard input, file descriptor 3 as its standard output (a file
# that is read after each stop, so that writes fall among the calls) and
# file descriptor 4 as its standard error.
#
# What it writes in SOURCE_RECORDER_DIR:
#   events    the events of the recorded calls, with notes on how the run
#             ended
#   summary   "calls N", "depth N" and "recorded N" lines: the calls the
#             run made, how deeply they nested, how many were recorded

import glob
import os
import re
import signal
import struct
import subprocess
import sys
import threading

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "events"))
from escaped_text import escaped  # noqa: E402

RECORDING_DIR = os.environ["SOURCE_RECORDER_DIR"]
MAX_CALLS = int(os.environ["SOURCE_RECORDER_MAX_CALLS"])
MAX_SECONDS = float(os.environ["SOURCE_RECORDER_SECONDS"])

# The most bytes of a text and elements of a container a value shows.
MAX_TEXT = 4096
MAX_ELEMENTS = 1000


# --- Values --------------------------------------------------------------

class NotShown(Exception):
    """A value that cannot be shown for certain; the message says why."""


def not_shown(reason):
    return "<not shown: %s>" % reason


def type_label(t):
    """The name of a type without its template arguments, to say what was
    not shown."""
    name = str(t.strip_typedefs().unqualified())
    return name.split("<", 1)[0]


def read_bytes(address, length):
    try:
        return bytes(gdb.selected_inferior().read_memory(address, length))
    except gdb.MemoryError:
        raise NotShown("unreadable address 0x%x" % address)


def c_string(pointer):
    """The text a char pointer points at, up to its terminator."""
    address = int(pointer)
    if address == 0:
        return "nullptr"
    data = b""
    while len(data) < MAX_TEXT:
        chunk_start = address + len(data)
        # Read up to the end of the page, which is readable if its first
        # byte is.
        chunk = read_bytes(chunk_start, min(4096 - chunk_start % 4096, MAX_TEXT - len(data)))
        end = chunk.find(b"\0")
        if end >= 0:
            return '"%s"' % escaped(data + chunk[:end], '"')
        data += chunk
    return '"%s"...' % escaped(data, '"')


def shortest_float(number):
    """The shortest decimal form that reads back as the same 32-bit float."""
    if number != number or number in (float("inf"), float("-inf")):
        return repr(number)
    single = struct.unpack("f", struct.pack("f", number))[0]
    for digits in range(1, 10):
        text = "%.*g" % (digits, number)
        if struct.unpack("f", struct.pack("f", float(text)))[0] == single:
            break
    if not re.search(r"[.en]", text):
        text += ".0"
    return text


def char_literal(code):
    return "'%s'" % escaped(bytes([code % 256]), "'")


# The types of the standard library whose values are shown: texts, and the
# containers whose elements libstdc++'s pretty printers list.
SHOWN_STANDARD_TYPE = re.compile(
    r"^std::(__cxx11::|__debug::)?(basic_string|basic_string_view|vector|deque|list|forward_list"
    r"|(unordered_)?(multi)?(set|map)|array|pair)<")


def is_std(t):
    return str(t.strip_typedefs().unqualified()).startswith(("std::", "__gnu_cxx::"))


def shown_elements(items):
    """Elements as a braced list, the first MAX_ELEMENTS of them."""
    shown = []
    count = 0
    for item in items:
        count += 1
        if count > MAX_ELEMENTS:
            shown.append("...")
            break
        shown.append(item)
    return "{%s}" % ", ".join(shown)


def from_printer(printer, value, depth):
    """A value of the standard library through libstdc++'s pretty printer:
    texts, sequences and maps."""
    hint = printer.display_hint() if hasattr(printer, "display_hint") else None
    if hint == "string":
        text = printer.to_string()
        if hasattr(text, "address") and hasattr(text, "length"):  # a gdb.LazyString
            if text.type.target().sizeof != 1:
                raise NotShown(type_label(value.type))
            length = text.length
            shown = read_bytes(int(text.address), min(length, MAX_TEXT)) if length > 0 else b""
            return '"%s"%s' % (escaped(shown, '"'), "..." if length > MAX_TEXT else "")
        raise NotShown(type_label(value.type))
    if hint in ("array", None) and hasattr(printer, "children"):
        return shown_elements(shown_value(child, depth + 1) for _, child in printer.children())
    if hint == "map" and hasattr(printer, "children"):
        def pairs(children):
            for (_, key), (_, mapped) in zip(children, children):
                yield "{%s, %s}" % (shown_value(key, depth + 1), shown_value(mapped, depth + 1))
        return shown_elements(pairs(iter(printer.children())))
    raise NotShown(type_label(value.type))


def shown_value(value, depth=0):
    """`value` as the listing shows it: numbers, characters, truth values,
    texts, and the elements of arrays, containers and structures. Raises
    NotShown for anything whose value cannot be told for certain."""
    if isinstance(value, bool):  # the elements of a std::vector<bool>
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if depth > 20:
        raise NotShown("nested too deeply")
    if value.is_optimized_out:
        raise NotShown("optimised out")
    t = value.type.strip_typedefs()
    code = t.code
    if code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        return shown_value(value.referenced_value(), depth + 1)
    if code == gdb.TYPE_CODE_BOOL:
        number = int(value)
        if number not in (0, 1):
            raise NotShown("a bool holding %d" % number)
        return "true" if number else "false"
    if code == gdb.TYPE_CODE_INT:
        if t.unqualified().name == "char":
            return char_literal(int(value))
        return str(int(value))
    if code == gdb.TYPE_CODE_CHAR:
        return str(int(value))
    if code == gdb.TYPE_CODE_FLT:
        if t.sizeof == 4:
            return shortest_float(float(value))
        if t.sizeof == 8:
            return repr(float(value))
        return value.format_string(raw=True)
    if code == gdb.TYPE_CODE_ENUM:
        return value.format_string(raw=True)
    if code == gdb.TYPE_CODE_PTR:
        target = t.target().strip_typedefs().unqualified()
        if target.code == gdb.TYPE_CODE_INT and target.name == "char":
            return c_string(value)
        address = int(value)
        return "nullptr" if address == 0 else "0x%x" % address
    if code == gdb.TYPE_CODE_ARRAY:
        low, high = t.range()
        return shown_elements(shown_value(value[i], depth + 1) for i in range(low, high + 1))
    if code == gdb.TYPE_CODE_STRUCT:
        if is_std(t):
            name = str(t.unqualified())
            if not SHOWN_STANDARD_TYPE.match(name):
                raise NotShown(type_label(t))
            printer = gdb.default_visualizer(value)
            if printer is not None:
                return from_printer(printer, value, depth)
            if name.startswith("std::array<"):
                return shown_value(value["_M_elems"], depth + 1)
            if not name.startswith("std::pair<"):
                raise NotShown(type_label(t))
        fields = []
        for field in t.fields():
            if field.artificial or not hasattr(field, "bitpos"):
                continue  # the virtual table pointer, static members
            if field.is_base_class:
                fields.append(shown_value(value.cast(field.type), depth + 1))
            else:
                fields.append("%s = %s" % (field.name, shown_value(value[field], depth + 1)))
        return "{%s}" % ", ".join(fields)
    if code == gdb.TYPE_CODE_UNION:
        raise NotShown("a union, whose member in use is not known")
    raise NotShown(type_label(t))


def shown(value):
    try:
        return shown_value(value)
    except NotShown as reason:
        return not_shown(str(reason))
    except gdb.MemoryError:
        return not_shown("unreadable memory")
    except gdb.error:
        return not_shown("the debugger cannot read it")


# --- The learner's functions ----------------------------------------------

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
    """The functions defined in the learner's file except main: entry
    address -> (symbol, name, end address)."""
    main = gdb.lookup_global_symbol("main")
    if main is None or main.symtab is None:
        raise RuntimeError("no main with debug information in the program")
    symtab = main.symtab
    artificial = artificial_functions(gdb.current_progspace().filename)
    functions = {}
    for entry in symtab.linetable():
        block = gdb.block_for_pc(entry.pc)
        while block is not None and block.function is None:
            block = block.superblock
        if block is None:
            continue
        function = block.function
        start = int(function.value().address)
        if start in functions or start in artificial or function.name.startswith("main("):
            continue
        if function.symtab is None or function.symtab.fullname() != symtab.fullname():
            continue
        functions[start] = (function, display_name(function), block.end)
    return functions


def recursive_names(functions):
    """The names of the functions that can call themselves, directly or
    through others, as the compiled code shows: those on a cycle of calls."""
    architecture = gdb.selected_inferior().architecture()
    calls = {}
    for start, (_, _, end) in functions.items():
        targets = set()
        for instruction in architecture.disassemble(start, end - 1):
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

    return sorted({functions[start][1] for start in functions if reaches(start, start)})


# --- The run --------------------------------------------------------------

# The result of a call that an exception ended, which returned nothing.
LEFT_BY_EXCEPTION = "<no result: ended by an exception>"


def plural(count, one, more=None):
    number = "%g" % count if isinstance(count, float) else str(count)
    return "%s %s" % (number, one if count == 1 else more or one + "s")


class ReturnBreakpoint(gdb.FinishBreakpoint):
    """Stops where a recorded call returns, with its result."""

    def stop(self):
        return True

    def out_of_scope(self):
        pass


class Recorder:
    """Follows one run from its first instruction to its end: records the
    first MAX_CALLS calls with their arguments, results and writes, then
    only lets the hooks count, and notes how the run ended."""

    def __init__(self, functions):
        self.functions = functions
        self.events = []
        self.open_calls = []  # ReturnBreakpoint of each recorded call not yet returned
        self.recorded = 0
        self.cut = False
        self.output = open(os.path.join(RECORDING_DIR, "output"), "rb")
        self.calls = self.depth = self.max_depth = 0
        self.ending = None  # a note on how the run ended
        self.signal = None
        self.exit_code = None
        self.timed_out = False
        self.last_stop = None

    def event(self, *fields):
        self.events.append("\t".join(fields))

    def take_output(self):
        """Writes the bytes the program wrote since the last stop as one
        write, where it is in the calls."""
        data = self.output.read()
        if data and not self.cut:
            self.event("write", 'writes "%s"' % escaped(data, '"'), escaped(data, ""))

    def read_counts(self):
        self.calls = int(gdb.parse_and_eval("source_recorder_calls"))
        self.depth = int(gdb.parse_and_eval("source_recorder_depth"))
        self.max_depth = int(gdb.parse_and_eval("source_recorder_max_depth"))

    def innermost_function(self):
        """The name of the learner's function running deepest now."""
        frame = gdb.newest_frame()
        while frame is not None:
            function = frame.function()
            if function is not None:
                start = int(function.value().address)
                if start in self.functions:
                    return self.functions[start][1]
            frame = frame.older()
        return None

    def call_started(self):
        self.take_output()
        self.read_counts()
        while len(self.open_calls) > self.depth - 1:
            self.finish(self.open_calls.pop(), LEFT_BY_EXCEPTION)
        if self.recorded == MAX_CALLS:
            self.stop_recording()
            return
        frame = gdb.newest_frame().older().older()  # the hook, then the call
        function = frame.function()
        start = int(function.value().address)
        block = frame.block()
        while block.function is None:
            block = block.superblock
        arguments = []
        for symbol in block:
            # The object of a member function or a lambda is not shown.
            if symbol.is_argument and symbol.name not in ("this", "__closure"):
                value = shown(frame.read_var(symbol))
                arguments.append("%s = %s" % (symbol.name, value) if symbol.name else value)
        self.event("call", self.functions[start][1], ", ".join(arguments))
        self.recorded += 1
        returns_nothing = function.type.target().code == gdb.TYPE_CODE_VOID
        breakpoint = ReturnBreakpoint(frame, internal=True)
        breakpoint.returns_nothing = returns_nothing
        self.open_calls.append(breakpoint)

    def finish(self, breakpoint, result):
        self.event("return", result)
        if breakpoint.is_valid():
            breakpoint.delete()

    def call_returned(self):
        """A recorded call has returned: the innermost of those still open
        beyond the nesting the hooks count now. Several return breakpoints
        of a recursion stop at the same place; the one of this call has its
        result."""
        self.take_output()
        self.read_counts()
        while len(self.open_calls) > self.depth + 1:
            self.finish(self.open_calls.pop(), LEFT_BY_EXCEPTION)
        if len(self.open_calls) != self.depth + 1:
            return
        breakpoint = self.open_calls.pop()
        if breakpoint.returns_nothing:
            result = ""
        elif breakpoint.return_value is None:
            result = not_shown("the debugger cannot read this result")
        else:
            result = shown(breakpoint.return_value)
        self.finish(breakpoint, result)

    def stop_recording(self):
        """From the call after the last one recorded on, the hooks only
        count."""
        self.cut = True
        self.call_breakpoint.delete()
        for breakpoint in self.open_calls:
            if breakpoint.is_valid():
                breakpoint.delete()
        self.open_calls = []

    def on_stop(self, event):
        self.last_stop = event

    def on_exit(self, event):
        if hasattr(event, "exit_code"):
            self.exit_code = event.exit_code

    def stack_overflowed(self):
        """Whether a segmentation fault hit just below the stack."""
        try:
            fault = int(gdb.parse_and_eval("$_siginfo._sifields._sigfault.si_addr"))
            pointer = int(gdb.parse_and_eval("$sp"))
        except gdb.error:
            return False
        return pointer - (1 << 20) <= fault <= pointer + (1 << 16)

    def run(self):
        inferior = gdb.selected_inferior()
        self.write_function_table()
        self.call_breakpoint = gdb.Breakpoint("source_recorder_call_started", internal=True)
        self.stack_breakpoint = gdb.Breakpoint("source_recorder_stack_used_up", internal=True)
        # The last stop before the program ends, however it exits, where its
        # counts can still be read. (A catchpoint on the exit system call
        # would stop the program at every system call.)
        gdb.Breakpoint("_exit", internal=True)
        gdb.events.stop.connect(self.on_stop)
        gdb.events.exited.connect(self.on_exit)
        timer = threading.Timer(MAX_SECONDS, self.time_up, [inferior.pid])
        timer.daemon = True
        timer.start()
        try:
            self.follow(inferior)
        finally:
            timer.cancel()

    def time_up(self, pid):
        self.timed_out = True
        try:
            os.kill(pid, signal.SIGINT)
        except OSError:
            pass

    def follow(self, inferior):
        """Lets the program run from stop to stop until it ends or is
        stopped, and notes how it ended."""
        while True:
            self.last_stop = None
            gdb.execute("continue", to_string=True)
            if inferior.pid == 0:
                self.ending = self.how_it_ended()
                return
            event = self.last_stop
            hit = event.breakpoints if isinstance(event, gdb.BreakpointEvent) else []
            if any(b is self.call_breakpoint for b in hit if b.is_valid()):
                self.call_started()
            elif any(isinstance(b, ReturnBreakpoint) for b in hit):
                self.call_returned()
            elif any(b is self.stack_breakpoint for b in hit):
                self.take_output()
                self.read_counts()
                used = int(gdb.parse_and_eval("source_recorder_stack_used"))
                self.stop_program(
                    "the program was stopped after %d nested calls, in %s: they had used %d MiB"
                    " of its 8 MiB of stack, and a stack overflow would soon have crashed it"
                    % (self.depth, self.innermost_function(), used >> 20))
                return
            elif isinstance(event, gdb.SignalEvent):
                self.take_output()
                self.read_counts()
                if self.timed_out and event.stop_signal == "SIGINT":
                    place = ("%s, %d calls deep" % (self.innermost_function(), self.depth)
                             if self.depth > 0 else "main")
                    self.stop_program(
                        "the program was stopped after %s, the longest a run may take, in %s"
                        % (plural(MAX_SECONDS, "second"), place))
                    return
                if event.stop_signal == "SIGSEGV" and self.stack_overflowed():
                    self.stop_program(
                        "the program was stopped by a stack overflow after %d nested calls, in %s"
                        % (self.depth, self.innermost_function()))
                    return
                # The program gets the signal when it goes on, and may
                # handle it.
                self.signal = event.stop_signal
            else:
                # The program is about to exit, or stopped for a reason of
                # no concern here.
                self.take_output()
                self.read_counts()

    def how_it_ended(self):
        """A note on how the program ended, or None for exit status 0 with
        no call left running."""
        if self.exit_code is None and self.signal is not None:
            try:
                name = " (%s)" % signal.strsignal(signal.Signals[self.signal])
            except (KeyError, ValueError):
                name = ""
            ending = "the program was killed by signal %s%s" % (self.signal, name)
        elif self.exit_code:
            ending = "the program exited with status %d" % self.exit_code
        else:
            ending = "the program exited"
        if self.depth > 0:
            return "%s while %s still running" % (
                ending, plural(self.depth, "call was", "calls were"))
        return ending if ending != "the program exited" else None

    def stop_program(self, note):
        self.ending = note
        gdb.execute("kill", to_string=True)

    def write_function_table(self):
        addresses = sorted(self.functions)
        capacity = int(gdb.parse_and_eval("sizeof(source_recorder_functions) / sizeof(void*)"))
        if len(addresses) > capacity:
            raise RuntimeError("more than %d functions in the file" % capacity)
        inferior = gdb.selected_inferior()
        table = int(gdb.parse_and_eval("&source_recorder_functions").cast(
            gdb.lookup_type("unsigned long")))
        inferior.write_memory(table, struct.pack("<%dQ" % len(addresses), *addresses))
        gdb.parse_and_eval("source_recorder_function_count = %d" % len(addresses))

    def write_results(self, recursive):
        lines = ["recursive\t%s" % name for name in recursive] + self.events
        if self.cut:
            lines.append("note\t... and %s more, not shown: %s in all, nested at most %d deep"
                         % (self.calls - self.recorded, plural(self.calls, "call"), self.max_depth))
        if self.ending is not None:
            lines.append("note\t" + self.ending)
        with open(os.path.join(RECORDING_DIR, "events"), "w") as events:
            events.write("".join(line + "\n" for line in lines))
        with open(os.path.join(RECORDING_DIR, "summary"), "w") as summary:
            summary.write("calls %d\ndepth %d\nrecorded %d\n"
                          % (self.calls, self.max_depth, self.recorded))


def load_printers():
    """libstdc++'s pretty printers, which know where a std::string keeps its
    text and a std::vector its elements."""
    for folder in sorted(glob.glob("/usr/share/gcc*/python")):
        if folder not in sys.path:
            sys.path.insert(0, folder)
    try:
        from libstdcxx.v6 import register_libstdcxx_printers
    except ImportError:
        return  # std::string and std::vector are then not shown
    register_libstdcxx_printers(None)


def start_program():
    """Starts the program with its own standard streams and stops it before
    its first instruction. gdb's streams are swapped for the program's
    while gdb starts it, and swapped back once it has been forked."""
    saved = [os.dup(1), os.dup(2)]

    def give_back(event=None):
        if saved:
            os.dup2(saved[0], 1)
            os.dup2(saved[1], 2)
            os.close(saved[0])
            os.close(saved[1])
            saved.clear()

    gdb.events.new_thread.connect(give_back)
    os.dup2(3, 1)
    os.dup2(4, 2)
    os.close(3)
    os.close(4)
    try:
        gdb.execute("starti", to_string=True)
    finally:
        give_back()
        gdb.events.new_thread.disconnect(give_back)


def main():
    for setting in ("pagination off", "confirm off", "print inferior-events off",
                    "print thread-events off", "startup-with-shell on", "disable-randomization on"):
        gdb.execute("set " + setting)
    try:
        # Debug information for the system's libraries is not needed, and
        # never fetched from the network.
        gdb.execute("set debuginfod enabled off")
    except gdb.error:
        pass
    for name in ("SHELL", "LINES", "COLUMNS"):
        value = os.environ.get("SOURCE_RECORDER_CALLER_" + name)
        if value is None:
            gdb.execute("unset environment " + name)
        else:
            gdb.execute("set environment %s %s" % (name, value))
    for name in list(os.environ):
        if name.startswith("SOURCE_RECORDER_"):
            gdb.execute("unset environment " + name)
    load_printers()
    functions = learner_functions()
    recursive = recursive_names(functions)
    start_program()
    recorder = Recorder(functions)
    recorder.run()
    recorder.write_results(recursive)


try:
    main()
except Exception as problem:  # reported through the missing summary
    with open(os.path.join(RECORDING_DIR, "failure"), "w") as failure:
        failure.write("source_recorder.py: %s: %s\n" % (type(problem).__name__, problem))
    raise
