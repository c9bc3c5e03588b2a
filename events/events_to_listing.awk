# Turns the events of a run (see recording/record_calls.sh) into its listing: one
# line per call, indented by two spaces for each level of nesting.
#   name(ARGS) {                          a call that makes calls or writes
#   name(ARGS);  name(ARGS) = RESULT;     a call that makes none
#   } /* name */  } = RESULT; /* name */  the end of a call that made some
#   putchar('c');                         a write, as the call that made it
# A note (how a run ended early) is a line of its own, not indented.

BEGIN {
    FS = "\t"
    depth = 0
    pending = 0
}

function indent(    s, i) {
    s = ""
    for (i = 0; i < depth; i++) {
        s = s "  "
    }
    return s
}

# The call read last opens a block: what came after it is not its return.
function open_pending() {
    if (pending) {
        print indent() pending_call " {"
        stack[++depth] = pending_name
        pending = 0
    }
}

$1 == "call" {
    open_pending()
    pending = 1
    pending_name = $2
    pending_call = $2 "(" $3 ")"
    next
}

$1 == "return" {
    if (pending) {
        print indent() pending_call ($2 == "" ? "" : " = " $2) ";"
        pending = 0
    } else {
        name = stack[depth--]
        print indent() "}" ($2 == "" ? "" : " = " $2 ";") " /* " name " */"
    }
    next
}

$1 == "write" {
    open_pending()
    print indent() $2 ";"
    next
}

$1 == "note" {
    open_pending()
    print $2
    next
}

END {
    open_pending()
}
