"""Writes the Graphviz graph of a run's call tree (see call_tree.py): one node
per call, numbered in call order and labelled with its arguments and result,
an edge from each caller to each of its callees, the callees left to right
in call order.
  - A call of a recursive function that makes calls is a white box.
  - A base case, a call of a recursive function that makes no further
    call, is a green box.
  - A call that repeats an earlier one (call_tree.py: the same function,
    arguments and result, with the same calls and writes beneath it) is
    drawn with a thick orange border and says which call it repeats
    ("again: as #N"); a call that only has the function and arguments of
    an earlier one says which ("same arguments as #N") and keeps its
    border. In a memoised run (memoised.py), a call answered from memory
    is a blue box that says which call's result it remembers.
  - The call in which a signal ended the run (a crash) is a pink box
    with a red border that names the signal.
  - A write is a small grey note under the call that made it; a call of a
    function that does not recurse is a plain box.
  - The notes on how the run ended, if any, are a caption at the bottom,
    after what remembering saves in a memoised run.
With --cut, arguments, results and bytes written are cut short as
shortened_text.py says (the animation's frames are drawn so, and the
step-through page's captions cut texts the same way).

Usage: python3 events/tree_picture.py [--cut] [EVENTS] | dot -Tsvg
(standard input without EVENTS)"""

import sys

from call_tree import Call, CallTree
from run_events import encoded, events_or_stop, stop
from shortened_text import shortened


def dot_text(text):
    """`text` inside a DOT string, shown as it is: a backslash before
    backslashes and double quotes, and & as an entity (Graphviz reads
    entities in labels)."""
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("&", "&amp;")


def frame_attributes(frame, call):
    """How a call's box changes in an animation's frame: hidden until the
    call starts, pale yellow while it waits, a blue border for the call of
    the step."""
    if call.number > frame.started:
        return ", style=invis"
    if call.number == frame.current:
        return ', color="#1e6fd9", penwidth=4'
    if call.number in frame.waiting:
        return ', style="rounded,filled", fillcolor="#fff7d6"'
    return ""


def graph(tree, cut, frame=None):
    """The DOT text of the picture of `tree` (a CallTree), its texts cut
    short when `cut`. With a `frame` (animation_frames.py), the picture as
    it stands after one step, laid out as the whole picture is."""
    kept = shortened if cut else (lambda text: text)
    # A raster picture is drawn in a font named, so that its pixels are the
    # same wherever the font is installed.
    font = "monospace" if frame is None else "DejaVu Sans Mono"
    lines = ["digraph calls {", "    ordering=out;"]
    said = ([tree.memo_summary()] if tree.memo_summary() else []) + tree.notes
    if frame is not None:
        # The notes keep their room until the last frame shows them.
        said = [frame.caption] + [note if frame.last else " " * len(note) for note in said]
    if said:
        # Lines of a label are joined with DOT's own line break, \n.
        caption = "\\n".join(dot_text(line) for line in said)
        lines += [f'    label="{caption}";', f'    fontname="{font}";']
    lines.append(f'    node [shape=box, style="rounded,filled", fillcolor=white, fontname="{font}"];')
    for call in tree.calls:
        label = f"#{call.number}  " + dot_text(call.name + "(" + kept(call.arguments) + ")")
        if call.result:
            result = kept(call.result)
            if frame is not None and call.number not in frame.returned:
                result = "?".ljust(len(result))
            label += "\\n= " + dot_text(result)
        attributes = ""
        if not call.recursive:
            attributes = ", style=solid"
        elif call.base_case:
            label += "\\nbase case"
            attributes = ", fillcolor=palegreen"
        if call.crashed:
            label += "\\ncrashed: " + dot_text(tree.crash.signal)
            attributes = ', style="rounded,filled", fillcolor="#ffd6d6", color="#c62828", penwidth=3'
        if call.remembered:
            label += f"\\nremembered: as #{call.remembered}"
            attributes += ", fillcolor=lightblue"
        elif call.repeats:
            label += f"\\nagain: as #{call.repeats}"
            attributes += ", color=darkorange, penwidth=3"
        elif call.same_arguments:
            label += f"\\nsame arguments as #{call.same_arguments}"
        if frame is not None:
            attributes += frame_attributes(frame, call)
        lines.append(f'    c{call.number} [label="{label}"{attributes}];')
    # A write outside every call (in main) belongs to no box and gets no note.
    for write in tree.writes:
        if write.call:
            # The bytes are escaped already, as a C string shows them but
            # for the quotes, which the note puts around them.
            shown = dot_text(kept(write.shown).replace('"', '\\"'))
            hidden = ", style=invis" if frame is not None and write.number > frame.written else ""
            lines.append(f'    w{write.number} [label="writes \\"{shown}\\"", shape=note, style=filled, '
                         f"fillcolor=gray92, fontsize=10{hidden}];")
    # Edges in the order things happened, so that a call's callees and
    # writes stand left to right as they came.
    for made in tree.happenings:
        if isinstance(made, Call):
            if made.parent:
                hidden = frame is not None and made.number > frame.started
                lines.append(f"    c{made.parent} -> c{made.number}{' [style=invis]' if hidden else ''};")
        elif made.call:
            hidden = frame is not None and made.number > frame.written
            lines.append(f"    c{made.call} -> w{made.number}{' [style=invis]' if hidden else ''};")
    lines.append("}")
    return "".join(line + "\n" for line in lines)


def main():
    arguments = sys.argv[1:]
    cut = bool(arguments) and arguments[0] == "--cut"
    if cut:
        arguments.pop(0)
    if len(arguments) > 1 or arguments and arguments[0].startswith("-"):
        stop("usage: python3 events/tree_picture.py [--cut] [EVENTS]")
    tree = CallTree(events_or_stop(arguments[0] if arguments else None))
    sys.stdout.buffer.write(encoded(graph(tree, cut)))


if __name__ == "__main__":
    main()
