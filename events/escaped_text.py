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


ESCAPES = {"\\": 92, "n": 10, "t": 9, "r": 13}
HEX_DIGITS = "0123456789abcdefABCDEF"


def unescaped(shown):
    """The bytes that SHOWN, as escaped() writes bytes with no quote,
    stands for: \\\\, \\n, \\t, \\r and \\xNN are escapes; any other
    character (printable ASCII, as escaped() writes them), a backslash
    before anything else included, is its own byte."""
    data = bytearray()
    i = 0
    while i < len(shown):
        c = shown[i]
        following = shown[i + 1:i + 2]
        if c == "\\" and following == "x" and len(shown) >= i + 4 and all(
                d in HEX_DIGITS for d in shown[i + 2:i + 4]):
            data.append(int(shown[i + 2:i + 4], 16))
            i += 4
        elif c == "\\" and following in ESCAPES and following:
            data.append(ESCAPES[following])
            i += 2
        else:
            data += c.encode("utf-8", "surrogateescape")
            i += 1
    return bytes(data)
