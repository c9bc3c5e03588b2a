"""Scripts that read what a step-through page shows, for the tests that
open one alone (tests/step_page/step_page_test.py) and framed in the studio
(tests/studio/page_test.py)."""

# What the tree shows, as a script's function stepPageTree(): the boxes
# drawn (displayed) that overlap another, the boxes drawn that are not
# wholly in the tree's panel, the smallest text of a box drawn in pixels
# (its font size times the zoom), and the boxes drawn.
TREE_FACTS = """
function stepPageTree() {
    const panel = document.getElementById('tree').getBoundingClientRect();
    const boxes = Array.from(document.querySelectorAll('#tree .box'))
        .filter((box) => getComputedStyle(box).display !== 'none');
    const places = boxes.map((box) => box.getBoundingClientRect());
    const canvas = document.querySelector('#tree .canvas');
    const zoom = new DOMMatrixReadOnly(getComputedStyle(canvas).transform).a;
    const overlaps = [];
    places.forEach((a, i) => places.forEach((b, j) => {
        if (i < j && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
            overlaps.push([boxes[i].title, boxes[j].title]);
        }
    }));
    return {
        overlaps,
        outside: boxes.filter((box, i) => places[i].left < panel.left - 0.5 || places[i].right > panel.right + 0.5 ||
            places[i].top < panel.top - 0.5 || places[i].bottom > panel.bottom + 0.5).map((box) => box.title),
        smallestText: Math.min(...boxes.map((box) => parseFloat(getComputedStyle(box).fontSize) * zoom)),
        drawn: boxes.length,
        elements: document.querySelectorAll('#tree .box').length,
        zoom,
        // The whole tree is in the panel: the canvas's drawn size within it.
        fits: (() => {
            const all = Array.from(document.querySelectorAll('#tree .box')).map((box) => {
                const style = getComputedStyle(box);
                return [parseFloat(style.left), parseFloat(style.top), parseFloat(style.width),
                    parseFloat(style.height)];
            });
            const area = canvas.getBoundingClientRect();
            return all.every(([x, y, w, h]) => area.left + x * zoom >= panel.left - 0.5 &&
                area.left + (x + w) * zoom <= panel.right + 0.5 && area.top + y * zoom >= panel.top - 0.5 &&
                area.top + (y + h) * zoom <= panel.bottom + 0.5);
        })(),
    };
}
"""

# The page's title, step counter and controls (and the ids given as its
# argument), each as whether it is wholly in the window and not hidden
# under anything else (the element found at its middle is itself or
# inside it).
HEADER_SHOWN = """
return ['title', 'previous', 'play', 'next', 'speed', 'slider', 'position', 'zoom-in', 'zoom-out',
        'zoom-fit'].concat(arguments[0] || []).map((id) => {
    const item = document.getElementById(id);
    const place = item.getBoundingClientRect();
    const middle = document.elementFromPoint((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    return [id, place.width > 0 && place.left >= 0 && place.top >= 0 && place.right <= innerWidth &&
        place.bottom <= innerHeight && middle !== null && (middle === item || item.contains(middle))];
});
"""
