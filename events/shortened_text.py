"""How a long text is cut short, in the animation's frames and by the
step-through page's captions, which read these numbers from the page's
data (the page's tree boxes shorten texts their own way, in
step_page/box_text.js)."""

# A text of more than LONGEST characters is shown by its first HEAD and its
# last TAIL characters around an ellipsis: LONGEST characters in all.
LONGEST = 60
TAIL = 10
HEAD = LONGEST - 1 - TAIL
ELLIPSIS = "\u2026"


def shortened(text):
    """`text` whole up to LONGEST characters, past that its start and end
    around an ellipsis."""
    if len(text) <= LONGEST:
        return text
    return text[:HEAD] + ELLIPSIS + text[-TAIL:]
