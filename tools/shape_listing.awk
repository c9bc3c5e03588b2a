# Shapes uftrace's replay of a run into the listing that call_recording.sh
# describes. uftrace shows each text as its address and each character
# write as its byte value; this shows them as the text from that address on
# and as the character. The text comes in the environment variable TEXT, and
# its first byte is where the first outermost text routine call starts.
# Run with LC_ALL=C, so that a character is a byte.

BEGIN {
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

# `bytes` between `quote` marks, each byte kept on the line and readable.
function quoted(bytes, quote,    shown, i, c, v) {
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
    return quote shown quote
}

# A text routine's call: its address becomes the rest of the text.
match($0, /^ *(print_forward|print_backward|text_length)\(0x[0-9a-f]+\)/) {
    open_at = index($0, "(")
    close_at = index($0, ")")
    address = number_from_hex(substr($0, open_at + 1, close_at - open_at - 1))
    if (text_start < 0) {
        text_start = address
    }
    offset = address - text_start
    print substr($0, 1, open_at) quoted(substr(text, offset + 1), "\"") substr($0, close_at)
    next
}

# A character write: its byte value becomes the character.
match($0, /^ *putchar\(-?[0-9]+\)/) {
    open_at = index($0, "(")
    close_at = index($0, ")")
    character = sprintf("%c", substr($0, open_at + 1, close_at - open_at - 1) + 0)
    print substr($0, 1, open_at) quoted(character, "'") substr($0, close_at)
    next
}

{ print }
