# Turns the events of a run (see recording/record_calls.sh) into a Graphviz graph of
# the call tree: one node per call, numbered in call order and labelled with
# its arguments and result, an edge from each caller to each of its callees,
# the callees left to right in call order.
#   - A call of a recursive function that makes calls is a white box. A
#     function is recursive when the recording says so, or when one of its
#     calls starts while another of its calls is still waiting (directly,
#     or through other functions, as in mutual recursion).
#   - A base case, a call of a recursive function that makes no further
#     call, is a green box.
#   - A call whose function and arguments an earlier call already had is
#     drawn with a thick orange border and says which call it repeats.
#   - A write is a small grey note under the call that made it; a call of a
#     function that does not recurse is a plain box.
#   - The notes on how the run ended, if any, are a caption at the bottom.
# With -v longest=N, arguments, results and bytes written longer than N
# characters are shown by their start and end around an ellipsis, "\xE2\x80\xA6"
# in UTF-8 (the step-through page draws runs of up to 2000 calls, whose
# texts can be as long).

BEGIN {
    FS = "\t"
    calls = 0
    writes = 0
    depth = 0
}

# The text of a DOT string: backslashes and double quotes escaped.
function dot_text(s,    escaped, i, c) {
    escaped = ""
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        escaped = escaped (c == "\\" || c == "\"" ? "\\" : "") c
    }
    return escaped
}

function shortened(s) {
    if (longest > 0 && length(s) > longest) {
        return substr(s, 1, longest - 11) "\342\200\246" substr(s, length(s) - 9)
    }
    return s
}

$1 == "recursive" {
    recursive[$2] = 1
    next
}

$1 == "call" {
    n = ++calls
    name[n] = $2
    text[n] = $2 "(" $3 ")"
    shown[n] = $2 "(" shortened($3) ")"
    parent[n] = depth > 0 ? stack[depth] : 0
    if (parent[n] > 0) {
        makes_calls[parent[n]] = 1
        edge[++edges] = "c" parent[n] " -> c" n
    }
    if (open[$2] > 0) {
        recursive[$2] = 1
    }
    open[$2]++
    if (text[n] in first_with) {
        repeats[n] = first_with[text[n]]
    } else {
        first_with[text[n]] = n
    }
    stack[++depth] = n
    next
}

$1 == "return" {
    n = stack[depth--]
    open[name[n]]--
    if ($2 != "") {
        result[n] = shortened($2)
    }
    next
}

# Writes are numbered in the order they came, all of them, as the
# step-through page numbers them; a write outside every call (in main)
# belongs to no box and gets no note.
$1 == "write" && depth == 0 {
    ++writes
    outside[writes] = 1
    next
}

$1 == "write" {
    w = ++writes
    # The bytes are escaped already; only the quote around them is new.
    written[w] = shortened($3)
    gsub(/"/, "\\\"", written[w])
    if (depth > 0) {
        edge[++edges] = "c" stack[depth] " -> w" w
    }
    next
}

$1 == "note" {
    caption = caption (caption == "" ? "" : "\\n") dot_text($2)
    next
}

END {
    print "digraph calls {"
    print "    ordering=out;"
    if (caption != "") {
        printf "    label=\"%s\";\n    fontname=\"monospace\";\n", caption
    }
    print "    node [shape=box, style=\"rounded,filled\", fillcolor=white, fontname=\"monospace\"];"
    for (n = 1; n <= calls; n++) {
        # Lines of a label are joined with DOT's own line break, \n.
        label = "#" n "  " dot_text(shown[n])
        if (n in result) {
            label = label "\\n= " dot_text(result[n])
        }
        attributes = ""
        if (!(name[n] in recursive)) {
            attributes = ", style=solid"
        } else if (!(n in makes_calls)) {
            label = label "\\nbase case"
            attributes = ", fillcolor=palegreen"
        }
        if (n in repeats) {
            label = label "\\nagain: as #" repeats[n]
            attributes = attributes ", color=darkorange, penwidth=3"
        }
        printf "    c%d [label=\"%s\"%s];\n", n, label, attributes
    }
    for (w = 1; w <= writes; w++) {
        if (w in outside) {
            continue
        }
        printf "    w%d [label=\"writes \\\"%s\\\"\", shape=note, style=filled, fillcolor=gray92, fontsize=10];\n",
            w, dot_text(written[w])
    }
    # Edges in the order things happened, so that a call's callees and
    # writes stand left to right as they came.
    for (i = 1; i <= edges; i++) {
        print "    " edge[i] ";"
    }
    print "}"
}
