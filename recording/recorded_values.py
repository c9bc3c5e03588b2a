# The values of a recorded call's arguments and results as a listing shows
# them (see events/run_events.py): numbers, characters, truth values,
# texts, and the elements of arrays, standard containers and structures.
# A value that cannot be told for certain is shown as <not shown: WHY>.
# Used by the recorder in gdb (recording/source_recorder.py).

import glob
import re
import struct
import sys

import gdb

from escaped_text import escaped

# The most bytes of a text and elements of a container a value shows.
MAX_TEXT = 4096
MAX_ELEMENTS = 1000

# What the run's pointers lead to (a pointed_objects.Objects), when the
# recorder follows them; a pointer is otherwise shown by its address.
pointer_targets = None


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
    """The text a char pointer points at, up to its terminator: of a text
    longer than MAX_TEXT bytes, its first MAX_TEXT bytes and "..."."""
    address = int(pointer)
    if address == 0:
        return "nullptr"
    data = b""
    # The byte after the first MAX_TEXT tells whether the text ends there.
    while len(data) <= MAX_TEXT:
        chunk_start = address + len(data)
        # Read up to the end of the page, which is readable if its first
        # byte is.
        try:
            chunk = read_bytes(chunk_start,
                               min(4096 - chunk_start % 4096, MAX_TEXT + 1 - len(data)))
        except NotShown:
            if len(data) < MAX_TEXT:
                raise
            break
        end = chunk.find(b"\0")
        if end >= 0:
            return '"%s"' % escaped(data + chunk[:end], '"')
        data += chunk
    return '"%s"...' % escaped(data[:MAX_TEXT], '"')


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
# containers whose elements libstdc++'s pretty printers list (a queue's or
# a stack's from the front or the bottom).
SHOWN_STANDARD_TYPE = re.compile(
    r"^std::(__cxx11::|__debug::)?(basic_string|basic_string_view|vector|deque|list|forward_list"
    r"|(unordered_)?(multi)?(set|map)|array|pair|queue|priority_queue|stack)<")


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


def number_texts(element_type, address, count):
    """The texts of the COUNT numbers of ELEMENT_TYPE at ADDRESS, as
    shown_value writes them, read from memory at once (the first
    MAX_ELEMENTS of them); None when the elements are not plain numbers
    (a bool must be checked one by one). A vector of a few thousand numbers
    is read at every step of a run: one by one, that would cost more than
    the step."""
    t = element_type.strip_typedefs()
    size = t.sizeof
    if t.code == gdb.TYPE_CODE_INT and size in (1, 2, 4, 8):
        form = {1: "b", 2: "h", 4: "i", 8: "q"}[size]
        form = form if t.is_signed else form.upper()
        text = char_literal if t.unqualified().name == "char" else str
    elif t.code == gdb.TYPE_CODE_CHAR and size in (1, 2, 4):
        form = {1: "b", 2: "h", 4: "i"}[size]
        form, text = form if t.is_signed else form.upper(), str
    elif t.code == gdb.TYPE_CODE_FLT and size == 4:
        form, text = "f", shortest_float
    elif t.code == gdb.TYPE_CODE_FLT and size == 8:
        form, text = "d", repr
    else:
        return None
    shown = min(count, MAX_ELEMENTS)
    numbers = struct.unpack("<%d%s" % (shown, form), read_bytes(address, shown * size)) if shown else ()
    return [text(number) for number in numbers] + (["..."] if count > MAX_ELEMENTS else [])


def vector_of_numbers(value, t):
    """The elements of the std::vector VALUE, of type T, as texts, when
    they are plain numbers; None otherwise."""
    try:
        element = t.template_argument(0)
        if element.strip_typedefs().code == gdb.TYPE_CODE_BOOL or element.sizeof == 0:
            return None
        start = int(value["_M_impl"]["_M_start"])
        finish = int(value["_M_impl"]["_M_finish"])
    except (gdb.error, RuntimeError):
        return None  # not laid out as this library's vector: the printer tells
    if finish < start or (finish - start) % element.sizeof:
        return None
    return number_texts(element, start, (finish - start) // element.sizeof)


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
            if pointer_targets is not None and int(value):
                # The array it leads into is watched, so that a change of
                # it through this pointer shows in the frame that holds it.
                pointer_targets.named_target(int(value), target)
            return c_string(value)
        address = int(value)
        if address == 0:
            return "nullptr"
        if pointer_targets is not None:
            return pointer_targets.pointer_text(address, t.target().strip_typedefs())
        return "0x%x" % address
    if code == gdb.TYPE_CODE_ARRAY:
        low, high = t.range()
        if value.address is not None and high >= low:
            numbers = number_texts(t.target(), int(value.address), high - low + 1)
            if numbers is not None:
                return "{%s}" % ", ".join(numbers)
        return shown_elements(shown_value(value[i], depth + 1) for i in range(low, high + 1))
    if code == gdb.TYPE_CODE_STRUCT:
        if is_std(t):
            name = str(t.unqualified())
            if not SHOWN_STANDARD_TYPE.match(name):
                raise NotShown(type_label(t))
            if name.startswith("std::vector<"):
                numbers = vector_of_numbers(value, t)
                if numbers is not None:
                    return "{%s}" % ", ".join(numbers)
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
    """`value` as the listing shows it, or <not shown: WHY>."""
    try:
        return shown_value(value)
    except NotShown as reason:
        return not_shown(str(reason))
    except gdb.MemoryError:
        return not_shown("unreadable memory")
    except gdb.error:
        return not_shown("the debugger cannot read it")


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
