# Turns a listing of calls (see call_recording.sh) into a Graphviz graph of
# the call tree: one node per call, numbered in call order and labelled with
# its arguments and result, an edge from each caller to each of its callees,
# the callees left to right in call order.
#   - A call of a recursive routine that calls itself again is a white box.
#   - A base case, a call of a recursive routine that makes no further call
#     of itself, is a green box.
#   - A call whose routine and arguments an earlier call already had is
#     drawn with a thick orange border and says which call it repeats.
#   - A character write is a small grey note; a call of rotate_left, which
#     does not recurse, a plain box.

BEGIN {
    recursive["print_forward"] = 1
    recursive["print_backward"] = 1
    recursive["text_length"] = 1
    recursive["fibonacci"] = 1
    recursive["binary_search"] = 1
    calls = 0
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

# Enters a call `call` (its routine and arguments as the listing shows
# them) made by the call on top of the stack, and returns its number.
function enter(call,    n) {
    n = ++calls
    text[n] = call
    name[n] = substr(call, 1, index(call, "(") - 1)
    parent[n] = depth > 0 ? stack[depth] : 0
    if (parent[n] > 0 && name[parent[n]] == name[n]) {
        calls_itself[parent[n]] = 1
    }
    if (name[n] != "putchar") {
        if (call in first_with) {
            repeats[n] = first_with[call]
        } else {
            first_with[call] = n
        }
    }
    return n
}

{
    line = $0
    sub(/^ +/, "", line)
}

# The end of a call that made calls: "} /* name */" or "} = RESULT; /* name */".
line ~ /^}/ {
    if (match(line, /^} = -?[0-9]+;/)) {
        result[stack[depth]] = substr(line, 5, RLENGTH - 5)
    }
    depth--
    next
}

# A call that makes calls: "name(ARGS) {".
line ~ /\) \{$/ {
    n = enter(substr(line, 1, length(line) - 2))
    stack[++depth] = n
    next
}

# A call that makes none: "name(ARGS);" or "name(ARGS) = RESULT;".
{
    if (match(line, /\) = -?[0-9]+;$/)) {
        n = enter(substr(line, 1, RSTART))
        result[n] = substr(line, RSTART + 4, RLENGTH - 5)
    } else {
        enter(substr(line, 1, length(line) - 1))
    }
}

END {
    print "digraph calls {"
    print "    ordering=out;"
    print "    node [shape=box, style=\"rounded,filled\", fillcolor=white, fontname=\"monospace\"];"
    for (n = 1; n <= calls; n++) {
        # Lines of a label are joined with DOT's own line break, \n.
        label = "#" n "  " dot_text(text[n])
        if (n in result) {
            label = label "\\n= " result[n]
        }
        attributes = ""
        if (name[n] == "putchar") {
            label = "#" n "  writes " dot_text(substr(text[n], 9, length(text[n]) - 9))
            attributes = ", shape=note, style=filled, fillcolor=gray92, fontsize=10"
        } else if (name[n] in recursive && !(n in calls_itself)) {
            label = label "\\nbase case"
            attributes = ", fillcolor=palegreen"
        } else if (!(name[n] in recursive)) {
            attributes = ", style=solid"
        }
        if (n in repeats) {
            label = label "\\nagain: as #" repeats[n]
            attributes = attributes ", color=darkorange, penwidth=3"
        }
        printf "    c%d [label=\"%s\"%s];\n", n, label, attributes
    }
    for (n = 1; n <= calls; n++) {
        if (parent[n] > 0) {
            printf "    c%d -> c%d;\n", parent[n], n
        }
    }
    print "}"
}
