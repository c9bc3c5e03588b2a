# The rows of a program's line table with their columns: which line and
# which column of the source each piece of code comes from. gdb tells the
# line of an address but not its column, which alone tells apart the code
# of a return statement from the condition before it on the same line
# (`if (hi - lo <= 1) return;`). Used by the recorder in gdb
# (recording/run_control.py, for frame_states.return_addresses), from
# readelf's dump of the line programs.
#
# g++ tells columns by default (-gcolumn-info), in the debug information
# recording/gdb_recording.sh and the trace preset build with.

import re
import subprocess

ADDRESS = re.compile(r" to (0x[0-9a-f]+)")
LINE = re.compile(r"Line by -?\d+ to (\d+)")
COLUMN = re.compile(r"Set column to (\d+)")


def line_rows(program):
    """The rows of the line tables of `program` as (address, line, column)
    triples, in the order of the line programs; column 0 where the
    compiler told none. Each line program is a state machine that readelf
    walks through, saying at each opcode the address and line it comes to;
    a row is added by a special opcode and by Copy."""
    dump = subprocess.run(["readelf", "--wide", "--debug-dump=rawline", program],
                          capture_output=True, text=True, errors="replace", check=True).stdout
    rows = []
    address, line, column = 0, 1, 0
    for text in dump.splitlines():
        opcode = text.split("]", 1)[1].strip() if text.lstrip().startswith("[0x") else ""
        if not opcode:
            continue
        if "End of Sequence" in opcode:
            address, line, column = 0, 1, 0
            continue
        found = COLUMN.match(opcode)
        if found:
            column = int(found.group(1))
            continue
        found = ADDRESS.search(opcode)
        if found:
            address = int(found.group(1), 16)
        found = LINE.search(opcode)
        if found:
            line = int(found.group(1))
        if opcode.startswith(("Special opcode", "Copy")):
            rows.append((address, line, column))
    return rows
