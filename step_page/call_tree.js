// The call tree of the step-through page, drawn by the page itself: one box
// per call, placed by tree_layout.js, labelled as box_text.js says, shown
// once its call has started. The tree zooms to fit its panel where it can
// be read whole, else shows the part around the current call and its
// caller, and says so (#tree-note); the wheel zooms, a drag pans, + - 0 and
// Ctrl with the arrow keys do the same, and a click on a finished call
// folds its subtree into one mark (another click unfolds it). Tab reaches
// the boxes, the arrow keys move among them, and Enter or Space folds or
// unfolds. Stepping keeps the current call in view, with its caller where
// both fit.
//
// Only the boxes in view are drawn: a run of up to ALL_BOXES_UP_TO calls
// has a box element for every call in call order (hidden out of view), a
// larger one only the boxes in view, made as they come into view. A step
// changes the classes of the boxes drawn and nothing else, so that it costs
// the same at 100,000 calls as at 10.
'use strict';

(function (stepPage) {
    const svgNamespace = 'http://www.w3.org/2000/svg';
    // The box's text, as the style sheet sets it (#tree .box).
    const FONT = '13px system-ui, sans-serif';
    const FONT_SIZE = 13;
    const LINE = 16;
    const PADDING_X = 6;
    const PADDING_Y = 3;
    const BORDER = 2;
    const GAP_X = 12;
    // Between a result and its mark (#tree .mark's margin).
    const MARK_GAP = 8;
    const GAP_Y = 20;
    const MARGIN = 10;
    const ALL_BOXES_UP_TO = 2000;
    const MOST_DRAWN = 4000;
    // The smallest zoom at which a box's text is 10 pixels high.
    const READABLE = 10 / FONT_SIZE;
    const LARGEST_ZOOM = 2;
    const SMALLEST_ZOOM = 0.04;

    // The width of a text in FONT: the sum of its characters' widths, each
    // measured once, and a little more for the pairs of letters a font
    // draws closer or further apart (measuring each text would take a
    // second at 100,000 calls).
    function textMeasurer() {
        const context = document.createElement('canvas').getContext('2d');
        context.font = FONT;
        const known = new Map();
        return (text) => {
            let width = 0;
            for (const c of text) {
                let w = known.get(c);
                if (w === undefined) {
                    w = context.measureText(c).width;
                    known.set(c, w);
                }
                width += w;
            }
            return width * 1.03 + 1;
        };
    }

    // The call tree of RUN in #tree. draw(s) shows step s; fit() sizes the
    // tree to its panel, at the start and whenever the window changes size.
    stepPage.makeCallTree = function (run) {
        const element = (id) => document.getElementById(id);
        const treeElement = element('tree');
        const calls = run.calls;
        const steps = run.steps;
        const count = calls.length;
        const crash = steps.find((step) => step.kind === 'crash');

        // --- What each box says, and its size ------------------------------

        const labels = new Array(count);
        const results = new Array(count);
        const marks = new Array(count);
        const widths = new Float64Array(count);
        const parents = new Int32Array(count);
        const measure = textMeasurer();
        let lines = 1;
        for (let n = 1; n < count; n++) {
            const call = calls[n];
            parents[n] = call.parent;
            labels[n] = '#' + n + ' ' + call.name + '(' + stepPage.boxArguments(call.arguments) + ')';
            results[n] = call.result === '' ? '' : '= ' + stepPage.boxResult(call.result);
            marks[n] = stepPage.boxMark(call, crash ? crash.signal : '');
            const markWidth = marks[n] === '' ? 0 : measure(marks[n]) + MARK_GAP;
            if (results[n] !== '' || marks[n] !== '') {
                lines = 2;
            }
            widths[n] = Math.ceil(Math.max(measure(labels[n]),
                Math.max(measure(results[n]), measure('= ?')) + markWidth)) + 2 * (PADDING_X + BORDER) + 2;
        }
        const boxHeight = lines * LINE + 2 * (PADDING_Y + BORDER);
        const rowPitch = boxHeight + GAP_Y;

        // --- The layout, again after each fold -----------------------------

        const folded = new Uint8Array(count);
        const foldedCalls = new Set();
        let placed = null;
        let rows = [];
        let widest = 0;
        for (let n = 1; n < count; n++) {
            widest = Math.max(widest, widths[n]);
        }
        function lay() {
            placed = stepPage.treeLayout(parents, widths, folded, GAP_X);
            // Each row's calls, left to right (call order).
            rows = Array.from({length: placed.rows}, () => []);
            for (let n = 1; n < count; n++) {
                rows[placed.depth[n]].push(n);
            }
        }
        lay();
        const treeHeight = () => Math.max(0, placed.rows * rowPitch - GAP_Y);

        // --- The view: zoom and pan ----------------------------------------

        const canvas = document.createElement('div');
        canvas.className = 'canvas';
        const edges = document.createElementNS(svgNamespace, 'svg');
        edges.setAttribute('class', 'edges');
        const edgePath = document.createElementNS(svgNamespace, 'path');
        edges.appendChild(edgePath);
        canvas.appendChild(edges);
        treeElement.replaceChildren(canvas);

        // Zoom, then the shift of the tree's top left corner, in pixels;
        // the panel's size, read when it changes only, so that a step reads
        // nothing from the page.
        const view = {zoom: 1, left: 0, top: 0, width: 0, height: 0, chosen: false};

        function fitZoom() {
            return Math.min((view.width - 2 * MARGIN) / Math.max(1, placed.width),
                (view.height - 2 * MARGIN) / Math.max(1, treeHeight()));
        }

        // A tree smaller than the panel is centred in it; a larger one is
        // kept from leaving it.
        function keepTreeInPanel() {
            const w = placed.width * view.zoom;
            const h = treeHeight() * view.zoom;
            view.left = w + 2 * MARGIN <= view.width ? (view.width - w) / 2
                : Math.min(MARGIN, Math.max(view.width - MARGIN - w, view.left));
            view.top = h + 2 * MARGIN <= view.height ? MARGIN
                : Math.min(MARGIN, Math.max(view.height - MARGIN - h, view.top));
        }

        function setZoom(zoom, x, y) {
            const smallest = Math.min(1, Math.max(SMALLEST_ZOOM, fitZoom()));
            const next = Math.max(smallest, Math.min(LARGEST_ZOOM, zoom));
            view.left = x - (x - view.left) * next / view.zoom;
            view.top = y - (y - view.top) * next / view.zoom;
            view.zoom = next;
            view.chosen = true;
            note.hidden = true;
            keepTreeInPanel();
            render();
        }

        // The whole tree where it fits readably; else, at the smallest zoom
        // that reads, the part around the current call (or the innermost
        // call waiting, or the first) with its caller, and a line that says so.
        const note = element('tree-note');
        function showWhole() {
            const fit = fitZoom();
            const whole = fit >= READABLE || count <= 1;
            view.zoom = whole ? Math.min(1.25, fit) : READABLE;
            view.left = MARGIN;
            view.top = MARGIN;
            keepTreeInPanel();
            if (!whole) {
                const step = steps[shownStep];
                const n = step.call || step.top || (step.started > 0 ? 1 : 0);
                if (n !== 0 && !placed.hidden[n]) {
                    placeAround(n);
                }
            }
            note.hidden = whole;
            note.textContent = whole ? '' : 'Too large to read whole here: shown around the current call' +
                ' and its caller (drag, or zoom out with -, for more).';
            note.title = note.textContent;
        }

        // The place of call n's box in the panel at the zoom shown, before
        // the shift: left, right, top and bottom.
        function boxPlace(n) {
            const zoom = view.zoom;
            const left = (placed.x[n] - widths[n] / 2) * zoom;
            const top = placed.depth[n] * rowPitch * zoom;
            return {left, right: left + widths[n] * zoom, top, bottom: top + boxHeight * zoom};
        }

        // Shifts the view so that call n's box and its caller's are in the
        // middle of the panel where both fit; else n's box is at the edge
        // of the panel nearest its caller.
        function placeAround(n) {
            const own = boxPlace(n);
            const p = parents[n];
            const both = p === 0 || placed.hidden[p] ? own : boxPlace(p);
            const span = (from, to, ownFrom, ownTo, size) => {
                const low = Math.min(from, ownFrom);
                const high = Math.max(to, ownTo);
                if (high - low <= size - 2 * MARGIN) {
                    return size / 2 - (low + high) / 2;
                }
                return low < ownFrom ? size - MARGIN - ownTo : MARGIN - ownFrom;
            };
            view.left = span(both.left, both.right, own.left, own.right, view.width);
            view.top = span(both.top, both.bottom, own.top, own.bottom, view.height);
            keepTreeInPanel();
        }

        // Whether call n's box is wholly in the panel.
        function inPanel(n) {
            const place = boxPlace(n);
            return place.left + view.left >= 0 && place.right + view.left <= view.width &&
                place.top + view.top >= 0 && place.bottom + view.top <= view.height;
        }

        function pan(dx, dy) {
            note.hidden = true;
            view.left += dx;
            view.top += dy;
            keepTreeInPanel();
            render();
        }

        // Moves the view so that call n's box is in it, with its caller's
        // where both fit (placeAround), when it was not.
        function bringIntoView(n) {
            const p = parents[n];
            if (inPanel(n) && (p === 0 || placed.hidden[p] || inPanel(p))) {
                return;
            }
            placeAround(n);
        }

        // --- Drawing the boxes in view --------------------------------------

        const boxes = new Map();
        const allBoxes = count - 1 <= ALL_BOXES_UP_TO;
        let shownStep = 0;

        function makeBox(n) {
            const box = document.createElement('div');
            box.title = '#' + n + ' ' + calls[n].text;
            box.setAttribute('role', 'button');
            box.tabIndex = -1;
            // Which call it is and which called it, for a test or a
            // style sheet.
            box.dataset.call = String(n);
            box.dataset.caller = String(parents[n]);
            const label = document.createElement('div');
            label.className = 'label';
            label.textContent = labels[n];
            box.appendChild(label);
            if (lines > 1) {
                // The result, "= ?" until the call returns, then what
                // remembering or a repeat says.
                const second = document.createElement('div');
                second.className = 'second';
                const result = document.createElement('span');
                result.className = 'result';
                const mark = document.createElement('span');
                mark.className = 'mark';
                mark.textContent = marks[n];
                second.append(result, mark);
                box.appendChild(second);
                box.result = result;
            }
            box.style.width = widths[n] + 'px';
            box.style.height = boxHeight + 'px';
            box.call = n;
            box.drawn = '';
            box.place = '';
            return box;
        }

        if (allBoxes) {
            const all = document.createDocumentFragment();
            for (let n = 1; n < count; n++) {
                const box = makeBox(n);
                boxes.set(n, box);
                all.appendChild(box);
            }
            canvas.appendChild(all);
        }

        // What call n's box shows at step s: its classes and second line.
        function drawBox(box, s) {
            const n = box.call;
            const step = steps[s];
            const call = calls[n];
            const started = n <= step.started;
            const returned = call.end <= s;
            let classes = 'box';
            if (started) {
                classes += ' call ' + (returned ? 'returned' : n === step.call ? 'running' : 'waiting');
            } else {
                classes += ' pending';
            }
            if (call.recursive && !call.baseCase) {
                classes += ' recursive';
            } else if (call.baseCase) {
                classes += ' base';
            } else {
                classes += ' plain';
            }
            if (call.remembered) {
                classes += ' remembered';
            } else if (call.repeats) {
                classes += ' repeat';
            } else if (call.sameArguments) {
                classes += ' same-arguments';
            }
            if (n === step.call) {
                classes += ' current';
            }
            if (n === step.call && step.kind === 'crash') {
                classes += ' crashed';
            }
            if (folded[n]) {
                classes += ' folded';
            }
            if (placed.hidden[n] || !box.inView) {
                classes += ' out-of-view';
            }
            if (box.className !== classes) {
                box.className = classes;
            }
            // One box takes Tab (keyCall); a finished call with callees
            // says whether it is folded.
            const tabbable = n === keyCall ? 0 : -1;
            if (box.tabIndex !== tabbable) {
                box.tabIndex = tabbable;
            }
            const expanded = returned && placed.size[n] > 1 ? String(!folded[n]) : null;
            if (box.expanded !== expanded) {
                box.expanded = expanded;
                if (expanded === null) {
                    box.removeAttribute('aria-expanded');
                } else {
                    box.setAttribute('aria-expanded', expanded);
                }
            }
            if (lines > 1) {
                const result = returned || results[n] === '' ? results[n] : '= ?';
                if (box.drawn !== result) {
                    box.result.textContent = result;
                    box.drawn = result;
                }
            }
            const place = placed.x[n] + ' ' + placed.depth[n];
            if (box.place !== place) {
                box.style.left = placed.x[n] - widths[n] / 2 + 'px';
                box.style.top = placed.depth[n] * rowPitch + 'px';
                box.dataset.folded = folded[n] ? '+' + (placed.size[n] - 1) : '';
                box.place = place;
            }
        }

        // The calls in view after step s (started, not folded away), row by
        // row: a row's calls stand left to right, so a binary search finds
        // the first in view.
        function callsInView(s) {
            const zoom = view.zoom;
            const x0 = -view.left / zoom - widest;
            const x1 = (view.width - view.left) / zoom + widest;
            const y0 = -view.top / zoom;
            const y1 = (view.height - view.top) / zoom;
            const firstRow = Math.max(0, Math.floor(y0 / rowPitch) - 1);
            const lastRow = Math.min(rows.length - 1, Math.ceil(y1 / rowPitch) + 1);
            const started = steps[s].started;
            const inView = [];
            for (let r = firstRow; r <= lastRow && inView.length < MOST_DRAWN; r++) {
                const row = rows[r];
                let low = 0;
                let high = row.length;
                while (low < high) {
                    const mid = (low + high) >> 1;
                    if (placed.x[row[mid]] < x0) {
                        low = mid + 1;
                    } else {
                        high = mid;
                    }
                }
                for (let i = low; i < row.length && placed.x[row[i]] <= x1 && inView.length < MOST_DRAWN; i++) {
                    const n = row[i];
                    // A row is in call order: past the calls started, none is.
                    if (n > started) {
                        break;
                    }
                    if (!placed.hidden[n]) {
                        inView.push(n);
                    }
                }
            }
            return inView;
        }

        function render() {
            const s = shownStep;
            canvas.style.transform = `translate(${view.left}px, ${view.top}px) scale(${view.zoom})`;
            keyCall = tabbableCall(s);
            const inView = callsInView(s);
            const wanted = new Set(inView);
            // The box with the keys is kept, so that they stay with it.
            if (focusedCall !== 0 && boxes.has(focusedCall) && !placed.hidden[focusedCall] &&
                focusedCall <= steps[s].started) {
                wanted.add(focusedCall);
            }
            for (const [n, box] of boxes) {
                const now = wanted.has(n);
                if (!allBoxes && !now) {
                    box.remove();
                    boxes.delete(n);
                    continue;
                }
                box.inView = now;
            }
            const added = document.createDocumentFragment();
            if (keyCall !== 0 && !boxes.has(keyCall)) {
                inView.push(keyCall);
            }
            for (const n of inView) {
                if (!boxes.has(n)) {
                    const box = makeBox(n);
                    box.inView = true;
                    boxes.set(n, box);
                    added.appendChild(box);
                }
            }
            canvas.appendChild(added);
            for (const box of boxes.values()) {
                drawBox(box, s);
            }
            // The edges from each caller in view to its callees in view.
            let d = '';
            for (const n of inView) {
                const p = parents[n];
                if (p !== 0) {
                    const top = placed.depth[n] * rowPitch;
                    d += `M${placed.x[p]} ${top - GAP_Y}L${placed.x[n]} ${top}`;
                }
            }
            edgePath.setAttribute('d', d);
        }

        // --- Folding --------------------------------------------------------

        function setFolded(n, on) {
            if (Boolean(folded[n]) === on) {
                return;
            }
            folded[n] = on ? 1 : 0;
            if (on) {
                foldedCalls.add(n);
            } else {
                foldedCalls.delete(n);
            }
            lay();
        }

        // A fold holds a finished call's subtree: one that holds the step's
        // call, or whose call has not returned by then, is unfolded.
        function unfoldFor(s) {
            const current = steps[s].call;
            for (const n of Array.from(foldedCalls)) {
                if (calls[n].end > s || (current > n && current < n + placed.size[n])) {
                    setFolded(n, false);
                }
            }
        }

        function toggleFold(n) {
            if (folded[n]) {
                setFolded(n, false);
            } else if (calls[n].end <= shownStep && placed.size[n] > 1) {
                setFolded(n, true);
            } else {
                return;
            }
            keepTreeInPanel();
            render();
        }

        // --- The keys among the boxes ---------------------------------------
        //
        // One box takes Tab: the one that had the keys last, while it is
        // shown, else the current call's, else the innermost call waiting,
        // else the first. The arrow keys move the keys to the box beside
        // (left, right, in the same row), to the caller (up) or to the
        // first callee (down), bringing it into view.

        let focusedCall = 0;
        let keyCall = 0;
        const shownAt = (n, s) => n > 0 && n < count && n <= steps[s].started && !placed.hidden[n];
        function tabbableCall(s) {
            for (const n of [focusedCall, steps[s].call, steps[s].top, 1]) {
                if (shownAt(n, s)) {
                    return n;
                }
            }
            return 0;
        }

        // The call the arrow KEY leads to from call n, or 0 for none.
        function callFrom(n, key) {
            const s = shownStep;
            if (key === 'ArrowUp') {
                return shownAt(parents[n], s) ? parents[n] : 0;
            }
            if (key === 'ArrowDown') {
                // Callees come straight after their caller in call order.
                return n + 1 < count && parents[n + 1] === n && shownAt(n + 1, s) ? n + 1 : 0;
            }
            const row = rows[placed.depth[n]];
            let low = 0;
            let high = row.length;
            while (low < high) {
                const mid = (low + high) >> 1;
                if (row[mid] < n) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            const by = key === 'ArrowRight' ? 1 : -1;
            for (let i = low + by; i >= 0 && i < row.length; i += by) {
                if (shownAt(row[i], s)) {
                    return row[i];
                }
            }
            return 0;
        }

        // Gives the keys to call n's box, brought into view.
        function focusCall(n) {
            focusedCall = n;
            bringIntoView(n);
            render();
            const box = boxes.get(n);
            if (box !== undefined) {
                box.focus({preventScroll: true});
            }
        }

        treeElement.addEventListener('keydown', (event) => {
            const box = event.target.closest('.box');
            if (box === null || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) {
                return;
            }
            if (event.key === 'Enter' || event.key === ' ') {
                event.preventDefault();
                event.stopPropagation();
                toggleFold(box.call);
            } else if (['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(event.key)) {
                // The arrows move among the boxes here, not through the run.
                event.preventDefault();
                event.stopPropagation();
                const next = callFrom(box.call, event.key);
                if (next !== 0) {
                    focusCall(next);
                }
            }
        });
        // A box that takes the keys from Tab is brought into view by the
        // tree's own shift (the panel itself never scrolls); one clicked
        // stays where it is, under the pointer.
        treeElement.addEventListener('focusin', (event) => {
            const box = event.target.closest('.box');
            if (box === null || box.call === focusedCall) {
                return;
            }
            focusedCall = box.call;
            if (drag === null && !inPanel(box.call)) {
                placeAround(box.call);
            }
            render();
        });
        treeElement.addEventListener('scroll', () => {
            treeElement.scrollTop = 0;
            treeElement.scrollLeft = 0;
        });

        // --- Steps, size and input ------------------------------------------

        function draw(s) {
            shownStep = s;
            if (foldedCalls.size > 0) {
                unfoldFor(s);
            }
            const n = steps[s].call;
            if (n !== 0 && !placed.hidden[n]) {
                bringIntoView(n);
            }
            render();
        }

        function fit() {
            view.width = treeElement.clientWidth;
            view.height = treeElement.clientHeight;
            if (view.chosen) {
                keepTreeInPanel();
            } else {
                showWhole();
                const n = steps[shownStep].call;
                if (n !== 0) {
                    bringIntoView(n);
                }
            }
            render();
        }

        const zoomStep = 1.25;
        const middle = () => [view.width / 2, view.height / 2];
        element('zoom-in').addEventListener('click', () => setZoom(view.zoom * zoomStep, ...middle()));
        element('zoom-out').addEventListener('click', () => setZoom(view.zoom / zoomStep, ...middle()));
        element('zoom-fit').addEventListener('click', () => {
            view.chosen = false;
            showWhole();
            render();
        });

        treeElement.addEventListener('wheel', (event) => {
            event.preventDefault();
            const where = treeElement.getBoundingClientRect();
            // A wheel that counts in lines or pages moves about 16 pixels a line.
            const pixels = event.deltaY * (event.deltaMode === 0 ? 1 : event.deltaMode === 1 ? 16 : view.height);
            setZoom(view.zoom * Math.pow(1.0015, -pixels),
                event.clientX - where.left, event.clientY - where.top);
        }, {passive: false});

        // A drag pans; a click that did not move folds or unfolds the box.
        let drag = null;
        treeElement.addEventListener('pointerdown', (event) => {
            if (event.button !== 0) {
                return;
            }
            drag = {x: event.clientX, y: event.clientY, moved: false, id: event.pointerId};
        });
        treeElement.addEventListener('pointermove', (event) => {
            if (drag === null || event.pointerId !== drag.id) {
                return;
            }
            const dx = event.clientX - drag.x;
            const dy = event.clientY - drag.y;
            if (!drag.moved && Math.abs(dx) + Math.abs(dy) < 4) {
                return;
            }
            if (!drag.moved) {
                treeElement.setPointerCapture(event.pointerId);
            }
            drag.moved = true;
            drag.x = event.clientX;
            drag.y = event.clientY;
            view.chosen = true;
            pan(dx, dy);
        });
        treeElement.addEventListener('pointerup', (event) => {
            if (drag !== null && !drag.moved) {
                const box = event.target.closest('.box');
                if (box !== null) {
                    toggleFold(box.call);
                }
            }
            drag = null;
        });
        treeElement.addEventListener('pointercancel', () => {
            drag = null;
        });

        // + and - zoom, 0 shows the whole tree, Ctrl with an arrow pans
        // (Shift with an arrow moves to the next call, controls.js), but
        // in a panel that scrolls, where it scrolls that panel.
        document.addEventListener('keydown', (event) => {
            if (event.altKey || event.metaKey || event.target.tagName === 'SELECT' ||
                event.target.tagName === 'INPUT' && event.target.type !== 'range') {
                return;
            }
            const step = 80;
            const moves = {
                '+': () => setZoom(view.zoom * zoomStep, ...middle()),
                '=': () => setZoom(view.zoom * zoomStep, ...middle()),
                '-': () => setZoom(view.zoom / zoomStep, ...middle()),
                '0': () => element('zoom-fit').click(),
            };
            const pans = {ArrowLeft: [step, 0], ArrowRight: [-step, 0], ArrowUp: [0, step], ArrowDown: [0, -step]};
            if (event.key in moves && !event.ctrlKey) {
                event.preventDefault();
                moves[event.key]();
            } else if (event.ctrlKey && !event.shiftKey && event.key in pans) {
                event.preventDefault();
                // In a panel that scrolls and has the keys (whose left and
                // right keys step), Ctrl with an arrow scrolls it, sideways too.
                const region = event.target.closest && event.target.closest('[role=region]');
                if (region) {
                    const [dx, dy] = pans[event.key];
                    region.scrollBy(-dx, -dy);
                    return;
                }
                view.chosen = true;
                pan(...pans[event.key]);
            }
        });

        return {draw, fit};
    };
})(window.stepPage = window.stepPage || {});
