# Turns uftrace's replay of a run of recursion_demo or recursion_explore into
# the run's events (see recording/record_calls.sh): a call, a return, a character
# write. uftrace shows each text as its address and each character write as
# its byte value; this shows them as the text from that address on and as
# the character. The text comes in the environment variable TEXT, and its
# first byte is where the first outermost text routine call starts.
# Run with LC_ALL=C, so that a character is a byte.

BEGIN {
    OFS = "\t"
    text = ENVIRON["TEXT"]
    for (v = 1; v < 256; v++) {
        byte_value[sprintf("%c", v)] = v
    }
    text_start = -1
}

function number_from_hex(hex,    n, i) {
    n = 0
    hex = tolower(substr(hex, 3))
    for (i = 1; i <= length(hex); i++) {
        n = n * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
    }
    return n
}

# `bytes` with each byte kept on one line and readable: a backslash before
# \ and `quote`, \n, \t and \r, and \xNN for other control bytes and bytes
# above 126.
function escaped(bytes, quote,    shown, i, c, v) {
    shown = ""
    for (i = 1; i <= length(bytes); i++) {
        c = substr(bytes, i, 1)
        v = byte_value[c]
        if (c == "\\" || c == quote) {
            shown = shown "\\" c
        } else if (c == "\n") {
            shown = shown "\\n"
        } else if (c == "\t") {
            shown = shown "\\t"
        } else if (c == "\r") {
            shown = shown "\\r"
        } else if (v < 32 || v > 126) {
            shown = shown sprintf("\\x%02X", v)
        } else {
            shown = shown c
        }
    }
    return shown
}

{
    line = $0
    sub(/^ +/, "", line)
}

# Scheduler notes and other comments that are no part of the program's calls.
line ~ /^\/\*/ {
    next
}

# The end of a call that made calls: "} /* name */" or "} = RESULT; /* name */".
line ~ /^}/ {
    result = ""
    if (match(line, /^} = [^;]*;/)) {
        result = substr(line, 5, RLENGTH - 5)
    }
    print "return", result
    next
}

# A character write: "putchar(BYTE);", its byte value becomes the character.
match(line, /^putchar\(-?[0-9]+\)/) {
    character = sprintf("%c", substr(line, 9, RLENGTH - 9) + 0)
    print "write", "putchar('" escaped(character, "'") "')", escaped(character, "")
    next
}

# A call: "name(ARGS) {", "name(ARGS);" or "name(ARGS) = RESULT;".
match(line, /^[A-Za-z_][A-Za-z_0-9]*\(/) {
    name = substr(line, 1, RLENGTH - 1)
    rest = substr(line, RLENGTH + 1)
    close_at = index(rest, ")")
    arguments = substr(rest, 1, close_at - 1)
    tail = substr(rest, close_at + 1)
    # A text routine's address becomes the rest of the text.
    if (name ~ /^(print_forward|print_backward|text_length)$/) {
        address = number_from_hex(arguments)
        if (text_start < 0) {
            text_start = address
        }
        arguments = "\"" escaped(substr(text, address - text_start + 1), "\"") "\""
    }
    print "call", name, arguments
    if (tail == " {") {
        next
    }
    result = ""
    if (match(tail, /^ = [^;]*;$/)) {
        result = substr(tail, 4, RLENGTH - 4)
    }
    print "return", result
    next
}

{
    print "uftrace_to_events.awk: a line of the replay that no rule reads: " $0 > "/dev/stderr"
    exit 1
}
