# What the pointers of a learner's run lead to, as the events' object,
# freed and value lines (see events/run_events.py):
#   object<TAB>ID<TAB>TYPE[<TAB>NAME<TAB>PLACE<TAB>VALUE]...
#   freed<TAB>ID<TAB>TYPE
#   value<TAB>NAME<TAB>PLACE<TAB>VALUE
# A pointer is shown by what it points at: an element of an array that a
# frame or a global holds (→ values[2]), such a variable itself (→ total),
# a field of an object (→ @3.left), or else an object of its own (→ @3),
# whose fields the object events tell. Used by the recorder in gdb
# (recording/recorded_values.py shows a pointer through pointer_text;
# recording/call_tracking.py and recording/line_steps.py add the object
# events of each step).
#
# An object's state is told when it is first reached and again whenever its
# bytes have changed since it was last told, so that a step costs little
# more than its frames however many objects the run has made: the objects
# known are read at each step, those that lie near each other in one read,
# and only those whose bytes differ are read field by field. A program
# whose variables cannot hold such a pointer is not followed at all
# (uses_pointers).

import re
from bisect import bisect_right, insort

import gdb

import recorded_values
from frame_states import place
from run_events import Freed, Object, Value, Variable

# The most objects a run follows; a pointer to one more is shown by its
# address, with a note that it was not followed.
MOST_OBJECTS = 200
# Objects at most this many bytes apart are read in one read.
CLUSTER_GAP = 4096
ARROW = "\u2192"


def is_plain_struct(t):
    """Whether T (stripped of typedefs) is a structure or class of the
    learner's, whose fields an object shows one by one."""
    name = str(t.unqualified())
    return t.code == gdb.TYPE_CODE_STRUCT and not name.startswith(("std::", "__gnu_cxx::"))


def is_text(t):
    """Whether T is a pointer to char: a pointer to it (main's argv, say)
    leads to texts whose number it does not tell, and is shown by its
    address."""
    if t.code != gdb.TYPE_CODE_PTR:
        return False
    target = t.target().strip_typedefs().unqualified()
    return target.code == gdb.TYPE_CODE_INT and target.name == "char"


def may_lead_somewhere(t, seen=None):
    """Whether a value of type T may hold a pointer that this module
    follows: a pointer to anything but a char pointer (which leads to
    texts whose number it does not tell), in it, in its elements or fields,
    or in those of a standard container's elements (told by its name)."""
    seen = set() if seen is None else seen
    t = t.strip_typedefs()
    if t.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF, gdb.TYPE_CODE_ARRAY):
        return may_lead_somewhere(t.target(), seen)
    if t.code == gdb.TYPE_CODE_PTR:
        # A char pointer is shown as its text, but may lead into an array
        # of a frame that waits, whose change through it must be told.
        return not is_text(t.target().strip_typedefs().unqualified())
    if t.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        return False
    name = str(t.unqualified())
    if name.startswith(("std::", "__gnu_cxx::")):
        return "*" in name.replace("char*", "").replace("char *", "")
    if name in seen:
        return False
    seen.add(name)
    return any(may_lead_somewhere(field.type, seen) for field in t.fields() if hasattr(field, "bitpos"))


def uses_pointers(functions, global_symbols, nested_blocks):
    """Whether a variable of the learner's FUNCTIONS (learner_functions),
    of main or one of GLOBAL_SYMBOLS ((name, symbol) pairs) may hold a
    pointer this module follows; NESTED_BLOCKS(block) gives the blocks
    inside a block. A run whose code has none is not followed at all,
    which would cost each step its time for nothing."""
    blocks = [function.block for function in functions.values()]
    main = gdb.lookup_global_symbol("main")
    if main is not None:
        block = gdb.block_for_pc(int(main.value().address))
        while block is not None and block.function is None:
            block = block.superblock
        blocks += [block] if block is not None else []
    symbols = [symbol for _, symbol in global_symbols]
    while blocks:
        block = blocks.pop()
        symbols += [symbol for symbol in block if symbol.is_variable or symbol.is_argument]
        blocks += nested_blocks(block)
    seen = set()
    return any(may_lead_somewhere(symbol.type, seen) for symbol in symbols
               if not (symbol.name == "argv" and symbol.is_argument))


class PointedVariable:
    """A variable of a frame or a global, by where it lies: an array's
    elements can be pointed at one by one. Once a pointer leads to it, its
    bytes as last told are kept, so that a change made through the pointer
    is told as it is seen."""

    def __init__(self, name, start, value_type, element_size, place_number):
        self.name = name
        self.start = start
        self.type = value_type
        self.size = value_type.sizeof
        self.element_size = element_size  # 0 for anything but an array
        self.type_name = str(value_type.unqualified())
        self.place = place_number
        self.told_bytes = None
        # A standard container or text keeps its elements elsewhere, so
        # its own bytes do not tell a change of them: its shown value does.
        # So does a char pointer, shown as the text it leads to.
        self.owns_elsewhere = recorded_values.is_std(value_type) or is_text(value_type)


class HeapWatch(gdb.Breakpoint):
    """A breakpoint in the allocator that notes what it does (NOTE()) and
    lets the program go on, unless NOTE() returns true."""

    def __init__(self, spec, note):
        super().__init__(spec, internal=True)
        self.note = note

    def stop(self):
        return bool(self.note())


def register(name):
    return int(gdb.parse_and_eval("$" + name))


# A call of the learner's code to the allocator, as gdb disassembles it,
# and how the size of the block it asks for is told: malloc's, new's and
# new[]'s first argument, calloc's two multiplied, realloc's second
# (realloc gives back its first argument's block).
ALLOCATOR_CALL = re.compile(r"^call\s+0x[0-9a-f]+\s+<(malloc|calloc|realloc|_Znam|_Znwm)(@plt)?>")
BLOCK_SIZE = {"malloc": lambda: register("rdi"), "_Znam": lambda: register("rdi"),
              "_Znwm": lambda: register("rdi"), "calloc": lambda: register("rdi") * register("rsi"),
              "realloc": lambda: register("rsi")}


class AllocatorCall(gdb.Breakpoint):
    """A breakpoint on a call of the learner's code to the allocator
    (ALLOCATOR_CALL), and one on the instruction after it, which note the
    size asked for and the block handed out in OBJECTS' blocks (and a block
    realloc gave back as freed), and let the program go on."""

    def __init__(self, call, after, kind, objects):
        super().__init__("*0x%x" % call, internal=True)
        self.kind, self.objects, self.asked, self.given = kind, objects, None, 0
        HeapWatch("*0x%x" % after, self.handed_out)

    def stop(self):
        self.asked = BLOCK_SIZE[self.kind]()
        self.given = register("rdi") if self.kind == "realloc" else 0
        return False

    def handed_out(self):
        address = register("rax")
        if address and self.asked is not None:
            if self.given:
                # The block given back, which the new one replaces.
                self.objects.blocks.pop(self.given, None)
                if self.given != address:
                    self.objects.heap.append(("free", self.given))
            self.objects.blocks[address] = (self.asked, self.kind == "_Znwm")
        self.asked = None
        return False


class Objects:
    """The objects a run's pointers lead to, each numbered from 1 in the
    order it was first reached and told as @N, and the variables of the
    frames and globals read so far, which a pointer may point into. Once
    there are objects, what the allocator gives back (free) and hands out
    (malloc, which operator new calls) is noted: an object whose memory
    was given back is told deleted, and a pointer that still leads there
    leads to it, until that memory is handed out again."""

    def __init__(self):
        self.ids = {}  # (address, type name) -> number, of the objects not deleted
        self.deleted_at = {}  # (address, type name) -> number, of those deleted
        self.deleted = []  # the numbers deleted, not yet told
        self.told_freed = set()  # the numbers told deleted
        self.heap = []  # ("free" or "new", address) since the last stop dealt with
        self.given_back = set()  # the addresses freed and not handed out again since
        self.allocation = None  # the breakpoint on malloc, once there are objects
        self.handed_out = {}  # the address malloc returns to -> its breakpoint
        self.known = []  # for number n at index n - 1: (address, gdb.Type)
        self.told_bytes = {}  # number -> its bytes as last told
        self.clustered = (None, [])  # the numbers last clustered, and their clusters
        self.cluster_bytes = {}  # (start, end) -> the bytes last read there
        self.told_fields = {}  # number -> its fields as last told
        self.reached = []  # numbers first reached since the last events
        self.variables = {}  # start address -> [PointedVariable, ...], the latest first
        self.starts = []  # the keys of variables, in order
        self.watched = []  # the Variables that pointers have led to
        # start -> (size, made by new for one object), of the blocks the
        # learner's code asked the allocator for
        self.blocks = {}

    def watch_blocks(self, code):
        """Notes, from now on, the blocks that the calls to the allocator in
        CODE (a list of (start, end) addresses: the learner's functions and
        main) ask for, so that a pointer into one that holds more than one
        element is shown as into an array."""
        architecture = gdb.selected_inferior().architecture()
        for start, end in code:
            instructions = architecture.disassemble(start, end - 1)
            for instruction, following in zip(instructions, instructions[1:]):
                found = ALLOCATOR_CALL.match(instruction["asm"])
                if found:
                    AllocatorCall(instruction["addr"], following["addr"], found.group(1), self)

    def block_array(self, address, target):
        """The array of TARGET elements that ADDRESS lies in (or just past
        the end of) inside a block the learner's code asked for, as (its
        start, its gdb.Type), when the block is a whole number of them,
        more than one; else None. A pointer to a pointer never leads into
        an array of pointers: in a block that holds a structure it leads to
        a field (`struct node **link = &n->next`), and the block cannot
        tell which it holds. Nor does a block that new made for one object
        hold an array."""
        size = target.sizeof
        if size == 0 or target.code in (gdb.TYPE_CODE_VOID, gdb.TYPE_CODE_FUNC, gdb.TYPE_CODE_PTR):
            return None
        for start, (length, single) in self.blocks.items():
            if (not single and start <= address <= start + length and start not in self.given_back
                    and length % size == 0 and length // size > 1 and (address - start) % size == 0):
                return start, target.unqualified().array(length // size - 1)
        return None

    def variable_seen(self, name, value, place_number):
        """A variable NAME of a frame or a global, as read now, at the place
        PLACE_NUMBER: a pointer to it, or into it when it is an array, is
        shown by its name."""
        try:
            address = value.address
            if address is None:
                return
            t = value.type.strip_typedefs()
            if t.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
                return  # the variable it refers to is known by its own name
            element = t.target().strip_typedefs().sizeof if t.code == gdb.TYPE_CODE_ARRAY else 0
            found = PointedVariable(name, int(address), t, element, place_number)
        except gdb.error:
            return
        if found.start not in self.variables:
            insort(self.starts, found.start)
        same = self.variables.setdefault(found.start, [])
        kept = next((v for v in same if v.type_name == found.type_name and v.name == found.name), None)
        if kept is not None:
            found.told_bytes = kept.told_bytes
            if kept in self.watched:
                self.watched[self.watched.index(kept)] = found
        same[:] = [found] + [v for v in same if v.type_name != found.type_name]
        if is_text(t) and kept is None:
            # Its text may change through another pointer while its frame
            # waits: it is read again at each step.
            self.watch(found, name)

    def named_target(self, address, target):
        """The variable (or the element of an array variable) at ADDRESS
        whose type is TARGET, as "name" or "name[i]", or else the end of an
        array variable that ends there (name[n], where a loop over it
        stops); None when none is known there."""
        size = target.sizeof
        name = str(target.unqualified())
        # The variables that start nearest below ADDRESS or at it, and
        # those before them: those of one frame or global do not overlap.
        count = bisect_right(self.starts, address)
        near = [self.variables[start] for start in self.starts[max(0, count - 2):count]]
        for variable in near[-1] if near else []:
            offset = address - variable.start
            if offset == 0 and variable.type_name == name:
                return self.watch(variable, variable.name)
            if variable.element_size == size > 0 and offset < variable.size and offset % size == 0:
                return self.watch(variable, "%s[%d]" % (variable.name, offset // size))
        for variable in [v for same in reversed(near) for v in same]:
            if variable.element_size == size > 0 and address - variable.start == variable.size:
                return self.watch(variable, "%s[%d]" % (variable.name, variable.size // size))
        return None

    def watch(self, variable, text):
        """From now on, a change of VARIABLE's bytes is told. Returns
        TEXT."""
        if variable not in self.watched and len(self.watched) < MOST_OBJECTS:
            self.watched.append(variable)
        return text

    def pointer_text(self, address, target):
        """A non-null pointer to ADDRESS of type TARGET* (TARGET stripped of
        typedefs), as a value shows it."""
        named = self.named_target(address, target)
        if named is not None:
            return "%s %s" % (ARROW, named)
        if target.code in (gdb.TYPE_CODE_VOID, gdb.TYPE_CODE_FUNC) or target.sizeof == 0 or is_text(target):
            return "0x%x" % address
        array = self.block_array(address, target)
        if array is not None:
            first, array_type = array
            number = self.object_number(first, array_type)
            if not isinstance(number, int):
                return number
            return "%s @%d[%d]" % (ARROW, number, (address - first) // target.sizeof)
        number = self.object_number(address, target)
        return "%s @%d" % (ARROW, number) if isinstance(number, int) else number

    def object_number(self, address, target):
        """The number of the object of type TARGET at ADDRESS, numbered
        anew when first reached; or, for the field of an object or past the
        most objects followed, the text that shows the pointer."""
        key = (address, str(target.unqualified()))
        number = self.ids.get(key, self.deleted_at.get(key))
        if number is None:
            field = self.object_field(address, key[1])
            if field is not None:
                return "%s %s" % (ARROW, field)
            if len(self.known) == MOST_OBJECTS:
                return "0x%x (not followed: more than %d objects)" % (address, MOST_OBJECTS)
            self.watch_heap()
            self.known.append((address, target))
            number = len(self.known)
            if address in self.given_back:  # a pointer left dangling
                self.deleted_at[key] = number
                self.deleted.append(number)
            else:
                self.ids[key] = number
                self.reached.append(number)
        return number

    def object_field(self, address, type_name):
        """The field of type TYPE_NAME at ADDRESS of an object of the
        learner's structures not deleted (a Node** that walks a tree
        points at a node's left or right), as "@N.name"; None when none
        is known there."""
        for (start, _), number in self.ids.items():
            target = self.known[number - 1][1]
            if not start <= address < start + target.sizeof or not is_plain_struct(target):
                continue
            for field in target.fields():
                if (not field.artificial and not field.is_base_class and hasattr(field, "bitpos")
                        and start + field.bitpos // 8 == address
                        and str(field.type.strip_typedefs().unqualified()) == type_name):
                    return "@%d.%s" % (number, field.name)
        return None

    # --- What the allocator does -------------------------------------------

    def watch_heap(self):
        """Notes, from now on, each free and each malloc's result."""
        if self.allocation is not None:
            return
        try:
            HeapWatch("free", lambda: self.heap.append(("free", register("rdi"))))
            self.allocation = HeapWatch("malloc", self.allocation_starts)
        except gdb.error:
            self.allocation = False  # a program without them: nothing is deleted

    def allocation_starts(self):
        """At malloc's start: whether the place it returns to has no
        breakpoint yet, which heap_stop then sets (a breakpoint may not be
        set while gdb decides whether to stop)."""
        return int(gdb.parse_and_eval("*(unsigned long *)$rsp")) not in self.handed_out

    def heap_stop(self, hit):
        """At a stop with the breakpoints HIT: when it is malloc's, which
        stops only where it will return to a place not watched yet, that
        place is watched, and the stop is dealt with. Returns whether it
        was."""
        if self.allocation in hit:
            back = int(gdb.parse_and_eval("*(unsigned long *)$rsp"))
            self.handed_out[back] = HeapWatch("*0x%x" % back, lambda: self.heap.append(("new", register("rax"))))
            return True
        return False

    def heap_changed(self):
        """What the allocator did since the last stop dealt with: objects
        deleted, and memory handed out again."""
        for kind, address in self.heap:
            if kind == "free":
                self.given_back.add(address)
                for key in [key for key in self.ids if key[0] == address]:
                    number = self.deleted_at[key] = self.ids.pop(key)
                    self.deleted.append(number)
            else:
                self.given_back.discard(address)
                for key in [key for key in self.deleted_at if key[0] == address]:
                    del self.deleted_at[key]
        self.heap.clear()

    def fields(self, number, shown):
        """The fields of object NUMBER as it is now (Variable records), its
        values as SHOWN (recorded_values.shown) writes them: a structure's
        fields, or else one field "*" for the value pointed at."""
        address, target = self.known[number - 1]
        value = gdb.Value(address).cast(target.pointer()).dereference()
        if not is_plain_struct(target):
            return [Variable("*", place(value), shown(value))]
        fields = []
        for field in target.fields():
            if field.artificial or not hasattr(field, "bitpos"):
                continue  # the virtual table pointer, static members
            part = value.cast(field.type) if field.is_base_class else value[field]
            fields.append(Variable(str(field.type) if field.is_base_class else field.name, place(part), shown(part)))
        return fields

    def changed(self, number, data=b""):
        """Whether object NUMBER's bytes (DATA, when read already) differ
        from those last told, or cannot be read."""
        address, target = self.known[number - 1]
        if data == b"":
            try:
                data = bytes(gdb.selected_inferior().read_memory(address, target.sizeof))
            except gdb.MemoryError:
                data = None
        if self.told_bytes.get(number, b"") == data:
            return False
        self.told_bytes[number] = data
        return True

    def clusters(self, numbers):
        """The objects of NUMBERS in clusters, each (start, end, [(begin,
        finish, number), ...]): objects made one after another lie near
        each other, and those within CLUSTER_GAP bytes of the next are read
        in one read."""
        key = tuple(numbers)
        if self.clustered[0] != key:
            spans = sorted((self.known[n - 1][0], self.known[n - 1][0] + self.known[n - 1][1].sizeof, n)
                           for n in numbers)
            found = []
            for span in spans:
                if found and span[0] - found[-1][1] <= CLUSTER_GAP:
                    found[-1][1] = max(found[-1][1], span[1])
                    found[-1][2].append(span)
                else:
                    found.append([span[0], span[1], [span]])
            self.clustered = (key, found)
        return self.clustered[1]

    def changed_among(self, numbers):
        """The objects of NUMBERS whose bytes have changed since they were
        last told, a cluster (clusters) whose bytes are those read last
        time having none."""
        # A standard container keeps its elements elsewhere: its fields are
        # read again at each step, and told when they differ.
        found = [n for n in numbers if recorded_values.is_std(self.known[n - 1][1])]
        numbers = [n for n in numbers if n not in found]
        for cluster in self.clusters(numbers):
            start, end, spans = cluster
            try:
                block = bytes(gdb.selected_inferior().read_memory(start, end - start))
            except gdb.MemoryError:
                block = None  # each read alone, to tell which cannot be read
            if block is not None and self.cluster_bytes.get((start, end)) == block:
                continue
            self.cluster_bytes[(start, end)] = block
            for begin, finish, number in spans:
                data = block[begin - start:finish - start] if block is not None else b""
                if self.changed(number, data):
                    found.append(number)
        return sorted(found)

    def value_events(self, shown):
        """The value events of the variables that pointers lead to whose
        bytes have changed since they were last told or read: a change made
        through a pointer, which their frame's events do not tell until
        the frame is read again."""
        told = []
        for variable in self.watched:
            try:
                data = bytes(gdb.selected_inferior().read_memory(variable.start, variable.size))
            except gdb.MemoryError:
                continue  # a frame that is gone
            value = None
            if variable.owns_elsewhere:
                value = shown(gdb.Value(variable.start).cast(variable.type.pointer()).dereference())
                data = value.encode("utf-8", "surrogateescape")
            if variable.told_bytes is not None and data != variable.told_bytes and variable.place:
                if value is None:
                    value = shown(gdb.Value(variable.start).cast(variable.type.pointer()).dereference())
                told.append(Value(Variable(variable.name, variable.place, value)))
            variable.told_bytes = data
        return told

    def freed_event(self, number):
        self.told_freed.add(number)
        return Freed("@%d" % number, str(self.known[number - 1][1].unqualified()))

    def events(self, shown):
        """The value events (value_events), then the object events of the
        objects first reached since the last events, and those reached
        from them, and of the objects told before whose bytes have
        changed: each once, when its fields differ from those last told."""
        told = self.value_events(shown)
        told += [self.freed_event(n) for n in self.deleted]
        self.deleted.clear()
        gone = self.told_freed.union(self.deleted_at.values())
        todo = [n for n in range(1, len(self.known) + 1)
                if n not in self.reached and n in self.told_fields and n not in gone]
        todo = self.changed_among(todo)
        while self.reached or todo:
            number = self.reached.pop(0) if self.reached else todo.pop(0)
            if number in gone:
                # First reached through a pointer left dangling.
                if number not in self.told_freed:
                    told.append(self.freed_event(number))
                continue
            if number not in self.told_fields:
                self.changed(number)  # its bytes as told
            fields = self.fields(number, shown)
            if self.told_fields.get(number) != fields:
                self.told_fields[number] = fields
                told.append(Object("@%d" % number, str(self.known[number - 1][1].unqualified()), fields))
        return told


def object_events():
    """The object events of the step just read (Objects.events), none when
    the run's pointers are not followed."""
    targets = recorded_values.pointer_targets
    return [] if targets is None else targets.events(recorded_values.shown)
