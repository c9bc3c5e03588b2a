"""How a run's events write a text or a byte: on one line and readable."""


def escaped(data, quote):
    """`data` (bytes) kept on one line and readable, as the listing shows
    texts: a backslash before \\ and `quote`, \\n, \\t and \\r, and \\xNN
    for other control bytes and bytes above 126."""
    shown = []
    for byte in data:
        c = chr(byte)
        if c == "\\" or c == quote:
            shown.append("\\" + c)
        elif c == "\n":
            shown.append("\\n")
        elif c == "\t":
            shown.append("\\t")
        elif c == "\r":
            shown.append("\\r")
        elif byte < 32 or byte > 126:
            shown.append("\\x%02X" % byte)
        else:
            shown.append(c)
    return "".join(shown)
