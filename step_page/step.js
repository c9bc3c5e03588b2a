// Steps through one recorded run, forwards and back. The run comes as its
// events (see recording/record_calls.sh) in the element #run-data, beside the
// source of its functions; the call tree is Graphviz's picture of the same
// events (events/events_to_dot.awk), whose boxes appear as their calls start.
//
// Step 0 is before the first call; each call start, each return and each
// write is one step after it, in the order they happened.
'use strict';

(function () {
    const data = JSON.parse(document.getElementById('run-data').textContent);

    // The run: its calls, numbered from 1 in call order as the picture
    // numbers them, its writes and its steps.
    //   calls[n]: name, arguments, text (the call as a listing writes it),
    //     parent (0 for an outermost call), end (the step where it returns,
    //     Infinity for a call that never returned), result.
    //   writers[w]: the call that made write w, 0 for none.
    //   steps[s]: kind ('start', 'call', 'return', 'write'), call (the call
    //     the step is about, 0 for none), top (the innermost call waiting
    //     after the step, 0 for none), started and written (the calls
    //     started and writes made by then), outputLength (the bytes written
    //     by then), and for a write how and shown (its bytes, escaped).
    //   notes: how the run ended, each with the step it comes after.
    function readRun(events) {
        const calls = [null];
        const writers = [null];
        const steps = [{kind: 'start', call: 0, top: 0, started: 0, written: 0, outputLength: 0}];
        const notes = [];
        const bytes = [];
        const open = [];
        const topOf = () => (open.length > 0 ? open[open.length - 1] : 0);
        const addStep = (kind, call, extra) => {
            steps.push(Object.assign({kind, call, top: topOf(), started: calls.length - 1,
                written: writers.length - 1, outputLength: bytes.length}, extra));
        };
        for (const event of events) {
            if (event[0] === 'call') {
                const number = calls.length;
                calls.push({name: event[1], arguments: event[2], text: event[1] + '(' + event[2] + ')',
                    parent: topOf(), end: Infinity, result: ''});
                open.push(number);
                addStep('call', number);
            } else if (event[0] === 'return' && open.length > 0) {
                const number = open.pop();
                calls[number].end = steps.length;
                calls[number].result = event[1];
                addStep('return', number);
            } else if (event[0] === 'write') {
                writers.push(topOf());
                appendBytes(bytes, event[2]);
                addStep('write', topOf(), {how: event[1], shown: event[2]});
            } else if (event[0] === 'note') {
                notes.push({step: steps.length - 1, text: event[1]});
            }
        }
        return {calls, writers, steps, notes, output: new Uint8Array(bytes), last: steps.length - 1};
    }

    // Appends the bytes that BYTES of a write event stands for: \\ \n \t \r
    // and \xNN are escapes, any other character (printable ASCII) is itself.
    function appendBytes(bytes, shown) {
        const escapes = {'\\': 92, n: 10, t: 9, r: 13};
        for (let i = 0; i < shown.length; i++) {
            const c = shown[i];
            const next = shown[i + 1];
            if (c === '\\' && next === 'x' && /^[0-9A-Fa-f]{2}$/.test(shown.substr(i + 2, 2))) {
                bytes.push(parseInt(shown.substr(i + 2, 2), 16));
                i += 3;
            } else if (c === '\\' && next in escapes) {
                bytes.push(escapes[next]);
                i += 1;
            } else {
                bytes.push(c.charCodeAt(0));
            }
        }
    }

    const run = readRun(data.events);
    const calls = run.calls;
    const steps = run.steps;

    const element = (id) => document.getElementById(id);
    const stackElement = element('stack');
    const treeElement = element('tree');
    const slider = element('slider');
    const playButton = element('play');
    const svgNamespace = 'http://www.w3.org/2000/svg';

    // --- The picture --------------------------------------------------------
    //
    // Graphviz names each call's box cN and each write's note wN, in <title>
    // elements, and an edge after the two boxes it joins. A box's label
    // lines are <text> elements: "#N  CALL", then "= RESULT" for a call that
    // returns a value, then the marks ("base case", "again: as #N").
    //
    // The picture is cut into tiles, each a small picture of its own placed
    // where its part of the whole lies, and the browser draws only the
    // tiles in view: a picture of thousands of calls redraws about as fast
    // as one of a few. The boxes of the calls go into tiles in call order,
    // each followed by the notes of its writes, a new tile starting where
    // the next box would make the tile too large; the edges go into tiles
    // of their own the same way, under the boxes. A step changes only
    // classes, which the style sheet turns into visibility and colours: a
    // call's result is there from the start, hidden, with "= ?" in its
    // place until the call returns.
    const largestTile = 1200;
    const tilePadding = 6;

    // Pieces of the picture, in order, cut into tiles of at most
    // largestTile points each way (a larger piece makes a tile alone).
    function tilesOf(pieces) {
        const tiles = [];
        let tile = null;
        for (const piece of pieces) {
            const area = piece.area;
            if (tile !== null) {
                const left = Math.min(tile.left, area.x);
                const top = Math.min(tile.top, area.y);
                const right = Math.max(tile.right, area.x + area.width);
                const bottom = Math.max(tile.bottom, area.y + area.height);
                if (right - left <= largestTile && bottom - top <= largestTile) {
                    Object.assign(tile, {left, top, right, bottom});
                    tile.groups.push(piece.group);
                    continue;
                }
            }
            tile = {left: area.x, top: area.y, right: area.x + area.width, bottom: area.y + area.height,
                groups: [piece.group]};
            tiles.push(tile);
        }
        return tiles.map((tile) => {
            const area = {x: tile.left - tilePadding, y: tile.top - tilePadding,
                width: tile.right - tile.left + 2 * tilePadding,
                height: tile.bottom - tile.top + 2 * tilePadding};
            const tileElement = document.createElement('div');
            tileElement.className = 'tile';
            const tileSvg = document.createElementNS(svgNamespace, 'svg');
            tileSvg.setAttribute('viewBox', `${area.x} ${area.y} ${area.width} ${area.height}`);
            tileSvg.append(...tile.groups);
            tileElement.appendChild(tileSvg);
            return {element: tileElement, area};
        });
    }

    // Tiles, in order, gathered on sheets of tilesPerSheet each: the
    // browser lays out a sheet on its own ("contain" in the style sheet),
    // so that a tile coming into view is not laid out among thousands.
    const tilesPerSheet = 32;
    function sheetsOf(tiles) {
        const sheets = [];
        for (let first = 0; first < tiles.length; first += tilesPerSheet) {
            const sheetTiles = tiles.slice(first, first + tilesPerSheet);
            const left = Math.min(...sheetTiles.map((tile) => tile.area.x));
            const top = Math.min(...sheetTiles.map((tile) => tile.area.y));
            const right = Math.max(...sheetTiles.map((tile) => tile.area.x + tile.area.width));
            const bottom = Math.max(...sheetTiles.map((tile) => tile.area.y + tile.area.height));
            const element = document.createElement('div');
            element.className = 'sheet';
            element.append(...sheetTiles.map((tile) => tile.element));
            sheets.push({element, tiles: sheetTiles,
                area: {x: left, y: top, width: right - left, height: bottom - top}});
        }
        return sheets;
    }

    function readPicture(svg) {
        const picture = {
            boxes: [null], edgesTo: new Map(), writeBoxes: [null], marks: [null], places: [null],
            sheets: [], view: null, shift: {x: 0, y: 0}, halo: null,
        };
        const view = svg.viewBox.baseVal;
        picture.view = {x: view.x, y: view.y, width: view.width, height: view.height};
        const graph = svg.querySelector('g.graph');
        const translate = /translate\(\s*([-\d.e]+)[\s,]+([-\d.e]+)\s*\)/
            .exec(graph.getAttribute('transform') || '');
        if (translate) {
            picture.shift = {x: Number(translate[1]), y: Number(translate[2])};
        }
        // Where each piece lies is read first, while nothing has changed:
        // each change would make the browser lay the picture out again.
        const named = new Map();
        const areas = new Map();
        for (const group of svg.querySelectorAll('g.node, g.edge')) {
            const title = group.querySelector('title');
            if (title) {
                named.set(title.textContent, group);
                areas.set(group, group.getBBox());
            }
        }
        // A box's title, shown when the pointer rests on it, is its call in
        // full, which the box may show cut short; other titles go.
        for (const [name, group] of named) {
            const call = /^c(\d+)$/.exec(name);
            const title = group.querySelector('title');
            if (call && Number(call[1]) < calls.length) {
                title.textContent = '#' + call[1] + ' ' + calls[Number(call[1])].text;
            } else {
                title.remove();
            }
        }
        for (const [name, group] of named) {
            const edge = /^[cw]\d+->([cw]\d+)$/.exec(name);
            if (edge && group.classList.contains('edge')) {
                picture.edgesTo.set(edge[1], group);
            }
        }
        const writesOf = new Map();
        // A write made outside every call has no note in the picture.
        for (let w = 1; w < run.writers.length; w++) {
            picture.writeBoxes.push(named.get('w' + w) || null);
            const writer = run.writers[w] || 0;
            writesOf.set(writer, (writesOf.get(writer) || []).concat([w]));
        }
        const boxPieces = [];
        const edgePieces = [];
        const addPieces = (box, edge) => {
            for (const [group, pieces] of [[box, boxPieces], [edge, edgePieces]]) {
                if (group) {
                    group.classList.add('pending');
                    pieces.push({group, area: areas.get(group)});
                }
            }
        };
        for (const w of writesOf.get(0) || []) {
            addPieces(picture.writeBoxes[w], picture.edgesTo.get('w' + w));
        }
        for (let n = 1; n < calls.length; n++) {
            const box = named.get('c' + n) || null;
            picture.boxes.push(box);
            picture.marks.push([]);
            picture.places.push(box ? areas.get(box) : null);
            if (!box) {
                continue;
            }
            const lines = box.querySelectorAll('text');
            picture.marks[n] = Array.from(lines, (line) => line.textContent);
            const shape = box.querySelector('path, polygon');
            if (shape) {
                shape.classList.add('shape');
            }
            if (calls[n].result !== '' && lines.length > 1 && lines[1].textContent.startsWith('= ')) {
                lines[1].classList.add('result');
                const unknown = lines[1].cloneNode(false);
                unknown.setAttribute('class', 'unknown');
                unknown.textContent = '= ?';
                box.insertBefore(unknown, lines[1]);
            }
            addPieces(box, picture.edgesTo.get('c' + n));
            for (const w of writesOf.get(n) || []) {
                addPieces(picture.writeBoxes[w], picture.edgesTo.get('w' + w));
            }
        }
        picture.sheets = sheetsOf(tilesOf(edgePieces)).concat(sheetsOf(tilesOf(boxPieces)));
        const canvas = document.createElement('div');
        canvas.className = 'canvas';
        picture.halo = document.createElementNS(svgNamespace, 'svg');
        picture.halo.setAttribute('class', 'halo');
        canvas.appendChild(picture.halo);
        for (const sheet of picture.sheets) {
            canvas.appendChild(sheet.element);
        }
        picture.canvas = canvas;
        svg.replaceWith(canvas);
        return picture;
    }

    const source = treeElement.querySelector('svg');
    const picture = source ? readPicture(source) : null;
    const isBaseCase = (n) => picture !== null && picture.marks[n].includes('base case');
    let scale = 1;

    // Where an area of the picture (in Graphviz's units, points) lies on
    // the page, in pixels from the picture's top left corner.
    function placeOf(area) {
        const pixels = scale * 4 / 3;
        return {
            left: (area.x + picture.shift.x - picture.view.x) * pixels,
            top: (area.y + picture.shift.y - picture.view.y) * pixels,
            width: area.width * pixels,
            height: area.height * pixels,
        };
    }

    function setPlace(target, area) {
        const place = placeOf(area);
        target.style.left = place.left + 'px';
        target.style.top = place.top + 'px';
        target.style.width = place.width + 'px';
        target.style.height = place.height + 'px';
    }

    // Shows the picture as large as its panel allows, from 60% of its size
    // (smaller is hard to read: the panel scrolls instead) up to its size.
    // The source below it keeps the room it needs, up to 45% of the column.
    function fitTree() {
        if (picture === null) {
            return;
        }
        const width = picture.view.width * 4 / 3;
        const height = picture.view.height * 4 / 3;
        const scrollbar = 16;
        const right = element('right');
        const panel = element('tree-panel');
        const sourcePanel = element('source-panel');
        const code = element('source');
        const treeChrome = panel.offsetHeight - treeElement.offsetHeight;
        const sourceNeeds = sourcePanel.offsetHeight - code.clientHeight + code.scrollHeight;
        const room = right.clientHeight - parseFloat(getComputedStyle(right).rowGap || '0');
        const roomWidth = treeElement.clientWidth;
        let roomHeight = room - treeChrome - sourceNeeds;
        if (roomHeight < Math.min(height, 0.6 * (room - treeChrome))) {
            roomHeight = room - treeChrome - Math.min(sourceNeeds, 0.45 * room);
        }
        scale = Math.min(1, Math.max(0.6, Math.min(roomWidth / width, roomHeight / height)));
        picture.canvas.style.width = width * scale + 'px';
        picture.canvas.style.height = height * scale + 'px';
        for (const sheet of picture.sheets) {
            sheet.place = placeOf(sheet.area);
            setPlace(sheet.element, sheet.area);
            for (const tile of sheet.tiles) {
                tile.place = placeOf(tile.area);
                tile.element.style.left = tile.place.left - sheet.place.left + 'px';
                tile.element.style.top = tile.place.top - sheet.place.top + 'px';
                tile.element.style.width = tile.place.width + 'px';
                tile.element.style.height = tile.place.height + 'px';
            }
        }
        // The panel's size is set, not taken from the picture: see "contain"
        // in the style sheet.
        const scrolls = width * scale > roomWidth;
        const shown = height * scale + (scrolls ? scrollbar : 0);
        treeElement.style.height = Math.max(100, Math.min(roomHeight, shown)) + 'px';
        if (shownCurrent !== 0) {
            drawHalo(shownCurrent);
        }
        readTreeView();
        drawTilesInView();
    }

    // Where the picture's panel is scrolled to and how large it is, kept
    // here so that a step reads nothing from the page: a read between the
    // changes of a step would make the browser lay the page out twice.
    const treeView = {left: 0, top: 0, width: 0, height: 0};
    function readTreeView() {
        treeView.left = treeElement.scrollLeft;
        treeView.top = treeElement.scrollTop;
        treeView.width = treeElement.clientWidth;
        treeView.height = treeElement.clientHeight;
    }

    // Only the tiles in view, or nearly, are drawn; the others are not
    // displayed.
    function drawTilesInView() {
        const margin = 300;
        const left = treeView.left - margin;
        const top = treeView.top - margin;
        const right = treeView.left + treeView.width + margin;
        const bottom = treeView.top + treeView.height + margin;
        const isInView = (place) => place.left < right && place.left + place.width > left &&
            place.top < bottom && place.top + place.height > top;
        const mark = (part, inView) => {
            if (inView !== part.inView) {
                part.element.classList.toggle('out-of-view', !inView);
                part.inView = inView;
            }
        };
        for (const sheet of picture.sheets) {
            const inView = isInView(sheet.place);
            mark(sheet, inView);
            if (inView) {
                for (const tile of sheet.tiles) {
                    mark(tile, isInView(tile.place));
                }
            }
        }
    }

    // The current call's box stands out with a blue halo, drawn under it.
    function drawHalo(n) {
        const halo = picture.halo;
        const shape = picture.boxes[n] ? picture.boxes[n].querySelector('.shape') : null;
        halo.replaceChildren();
        if (!shape) {
            halo.style.display = 'none';
            return;
        }
        const box = picture.places[n];
        const area = {x: box.x - 10, y: box.y - 10, width: box.width + 20, height: box.height + 20};
        halo.setAttribute('viewBox', `${area.x} ${area.y} ${area.width} ${area.height}`);
        setPlace(halo, area);
        halo.appendChild(shape.cloneNode(false));
        halo.style.display = '';
    }

    // Scrolls the picture so that call n's box is in view, a quarter of the
    // view or more from its edges where it fits: moving on step by step, the
    // picture scrolls a little at a time, and what comes into view is drawn
    // a little at a time. A box far out of view comes to the middle.
    function keepInView(n) {
        const place = placeOf(picture.places[n]);
        const canvasWidth = picture.view.width * scale * 4 / 3;
        const canvasHeight = picture.view.height * scale * 4 / 3;
        const follow = (position, start, size, room, whole) => {
            const margin = Math.max(0, Math.min(room / 4, (room - size) / 2));
            let wanted = position;
            if (start + size < position || start > position + room) {
                wanted = start + size / 2 - room / 2;
            } else if (start < position + margin) {
                wanted = start - margin;
            } else if (start + size > position + room - margin) {
                wanted = start + size + margin - room;
            }
            return Math.max(0, Math.min(whole - room, wanted));
        };
        const left = follow(treeView.left, place.left, place.width, treeView.width, canvasWidth);
        const top = follow(treeView.top, place.top, place.height, treeView.height, canvasHeight);
        if (left !== treeView.left || top !== treeView.top) {
            treeView.left = left;
            treeView.top = top;
            treeElement.scrollTo(left, top);
            drawTilesInView();
        }
    }

    // --- The source ---------------------------------------------------------

    const excerpts = new Map();
    for (const code of data.sources) {
        const block = document.createElement('div');
        block.className = 'excerpt';
        const heading = document.createElement('h3');
        const lines = code.code.split('\n');
        heading.textContent = code.file + (code.name === '' ? ''
            : ', lines ' + code.first + ' to ' + (code.first + lines.length - 1));
        const pre = document.createElement('pre');
        lines.forEach((line, i) => {
            const number = document.createElement('span');
            number.className = 'line-number';
            number.textContent = String(code.first + i);
            pre.append(number, line + (i + 1 < lines.length ? '\n' : ''));
        });
        block.append(heading, pre);
        element('source').appendChild(block);
        if (code.name !== '' && !excerpts.has(code.name)) {
            excerpts.set(code.name, block);
        }
    }
    if (data.sources.length === 0) {
        element('source').textContent = 'The source of the functions called was not found.';
    }

    // --- Captions -----------------------------------------------------------

    // A text of more than 60 characters is shown by its start and end,
    // as in the picture (events_to_dot.awk).
    const shortened = (text) => (text.length > 60 ? text.slice(0, 49) + '\u2026' + text.slice(-10) : text);
    const callText = (n) => calls[n].name + '(' + shortened(calls[n].arguments) + ')';
    const callName = (n) => 'call ' + n + ', ' + callText(n) + ',';
    const capitalised = (text) => text.charAt(0).toUpperCase() + text.slice(1);

    function caption(s) {
        const step = steps[s];
        const n = step.call;
        const call = calls[n];
        const result = call && call.result !== '' ? ' ' + shortened(call.result) : '';
        let text;
        if (step.kind === 'start') {
            text = run.last === 0 ? 'The recording holds no call.'
                : 'Before the first call: nothing has been called yet. Press Next or the Right arrow key.';
        } else if (step.kind === 'call') {
            text = capitalised(callName(n)) + ' starts' +
                (call.parent === 0 ? '.' : ': call ' + call.parent + ' calls it and waits for it.');
            if (isBaseCase(n)) {
                text += ' ' + callText(n) + ' is a base case: it ' +
                    (call.end === s + 1 ? 'returns' + result + ' at once.' : 'makes no further call.');
            }
        } else if (step.kind === 'return') {
            text = capitalised(callName(n)) + ' returns' + result +
                (call.parent === 0 ? ' to the program.' : ' to call ' + call.parent + '.');
        } else {
            const by = n === 0 ? 'The program' : capitalised(callName(n));
            // A recording that knows the call that wrote names it, as in
            // putchar('a'); one that only saw the bytes says "writes".
            const how = step.how.startsWith('writes ') ? '' : ' with ' + shortened(step.how);
            text = by + ' writes "' + shortened(step.shown) + '"' + how + '.';
        }
        if (s === run.last && s > 0) {
            const waiting = stackAt(s).length;
            text += waiting === 0 ? ' The run is over.'
                : ' The recording ends here, with ' + waiting + (waiting === 1 ? ' call' : ' calls') +
                    ' still waiting.';
        }
        return text;
    }

    // The calls waiting after step s, outermost first.
    function stackAt(s) {
        const chain = [];
        for (let n = steps[s].top; n !== 0; n = calls[n].parent) {
            chain.push(n);
        }
        return chain.reverse();
    }

    // --- Drawing one step ---------------------------------------------------

    let shown = -1;
    const shownStack = [];
    const shownState = new Array(calls.length).fill('');
    let shownStarted = 0;
    let shownWritten = 0;
    let shownCurrent = 0;
    let shownOutputLength = -1;
    const decoder = new TextDecoder('utf-8');

    // A frame is one line, framePitch pixels from the next (as the style
    // sheet sets them). The frames are in the page outermost first and
    // shown newest on top (their "order"); a deep stack shows only the
    // frames in view, with the room the others would take above and below
    // kept as padding.
    const framePitch = 31;
    const shownFrames = [];
    const framesInView = new Set();

    function frameElement(n, depth) {
        const frame = document.createElement('div');
        frame.className = 'frame out-of-view';
        frame.style.order = String(-depth);
        const number = document.createElement('span');
        number.className = 'number';
        number.textContent = '#' + n;
        frame.append(number, ' ' + calls[n].text);
        return frame;
    }

    // Only the frames that differ from those shown are replaced.
    function drawStack(chain) {
        let same = 0;
        while (same < chain.length && same < shownStack.length && chain[same] === shownStack[same]) {
            same++;
        }
        while (shownStack.length > same) {
            const frame = shownFrames.pop();
            frame.remove();
            framesInView.delete(frame);
            shownStack.pop();
        }
        if (shownFrames.length > 0) {
            shownFrames[shownFrames.length - 1].classList.remove('top');
        }
        const added = document.createDocumentFragment();
        for (let i = same; i < chain.length; i++) {
            const frame = frameElement(chain[i], i);
            added.appendChild(frame);
            shownFrames.push(frame);
            shownStack.push(chain[i]);
        }
        stackElement.appendChild(added);
        if (shownFrames.length > 0) {
            shownFrames[shownFrames.length - 1].classList.add('top');
        }
        drawFramesInView();
    }

    const stackScroller = element('stack-view');
    const stackView = {top: 0, height: 0};
    function readStackView() {
        stackView.top = stackScroller.scrollTop;
        stackView.height = stackScroller.clientHeight;
    }

    // The newest frame is on top: frame i of n is the (n - i)th from the top.
    function drawFramesInView() {
        const margin = 200;
        const count = shownFrames.length;
        const first = Math.min(count, Math.max(0, Math.floor((stackView.top - margin) / framePitch)));
        const last = Math.min(count - 1,
            Math.ceil((stackView.top + stackView.height + margin) / framePitch));
        const inView = new Set();
        for (let fromTop = first; fromTop <= last; fromTop++) {
            inView.add(shownFrames[count - 1 - fromTop]);
        }
        for (const frame of framesInView) {
            if (!inView.has(frame)) {
                frame.classList.add('out-of-view');
                framesInView.delete(frame);
            }
        }
        for (const frame of inView) {
            if (!framesInView.has(frame)) {
                frame.classList.remove('out-of-view');
                framesInView.add(frame);
            }
        }
        stackElement.style.paddingTop = first * framePitch + 'px';
        stackElement.style.paddingBottom = Math.max(0, count - 1 - last) * framePitch + 'px';
    }

    function setClass(target, name, on) {
        if (target) {
            target.classList.toggle(name, on);
        }
    }

    // A call's box has the class "call" once the call has started; then
    // "waiting" while a call it made runs, "returned" once it has
    // returned, and "current" at the step that is about it.
    // A call that has started and not returned is on the stack: running
    // if the step is about it, waiting otherwise.
    function drawTree(s) {
        const step = steps[s];
        const last = Math.max(step.started, shownStarted);
        for (let n = 1; n <= last; n++) {
            let state = '';
            if (n <= step.started) {
                state = calls[n].end <= s ? 'returned' : n === step.call ? 'running' : 'waiting';
            }
            if (state === shownState[n]) {
                continue;
            }
            const box = picture.boxes[n];
            setClass(box, 'call', state !== '');
            setClass(box, 'pending', state === '');
            setClass(box, 'waiting', state === 'waiting');
            setClass(box, 'returned', state === 'returned');
            setClass(picture.edgesTo.get('c' + n), 'pending', state === '');
            shownState[n] = state;
        }
        shownStarted = step.started;
        const from = Math.min(step.written, shownWritten) + 1;
        const to = Math.min(Math.max(step.written, shownWritten), picture.writeBoxes.length - 1);
        for (let w = from; w <= to; w++) {
            setClass(picture.writeBoxes[w], 'pending', w > step.written);
            setClass(picture.edgesTo.get('w' + w), 'pending', w > step.written);
        }
        shownWritten = step.written;

        if (shownCurrent !== step.call) {
            setClass(picture.boxes[shownCurrent], 'current', false);
            setClass(picture.boxes[step.call], 'current', true);
            drawHalo(step.call);
            shownCurrent = step.call;
        }
        if (picture.places[step.call]) {
            keepInView(step.call);
        }
    }

    function drawOutput(s) {
        const length = steps[s].outputLength;
        if (length !== shownOutputLength) {
            element('output').textContent = decoder.decode(run.output.subarray(0, length));
            shownOutputLength = length;
        }
        const notes = element('notes');
        const due = run.notes.filter((note) => note.step <= s);
        if (notes.childElementCount !== due.length) {
            notes.replaceChildren(...due.map((note) => {
                const line = document.createElement('p');
                line.className = 'note';
                line.textContent = note.text;
                return line;
            }));
        }
    }

    let activeExcerpt = null;
    function drawSource(s) {
        const n = steps[s].call || steps[s].top;
        const block = n === 0 ? null : excerpts.get(calls[n].name) || null;
        if (block === activeExcerpt) {
            return;
        }
        setClass(activeExcerpt, 'active', false);
        activeExcerpt = block;
        if (block) {
            block.classList.add('active');
            const view = element('source');
            const top = block.offsetTop - view.offsetTop;
            if (top < view.scrollTop || top + block.offsetHeight > view.scrollTop + view.clientHeight) {
                view.scrollTop = top;
            }
        }
    }

    function show(s) {
        s = Math.max(0, Math.min(run.last, s));
        if (s === shown) {
            return;
        }
        shown = s;
        const chain = stackAt(s);
        drawStack(chain);
        if (picture !== null) {
            drawTree(s);
        }
        drawOutput(s);
        drawSource(s);
        element('caption').textContent = caption(s);
        element('position').textContent = s + ' / ' + run.last;
        slider.value = String(s);
        element('previous').disabled = s === 0;
        element('next').disabled = s === run.last;
        followInFragment();
        if (s === run.last) {
            pause();
        }
    }

    // --- The address: #step=N opens the page at step N and follows it ----

    function stepInFragment() {
        const match = /^#step=(\d+)$/.exec(location.hash);
        return match ? Math.min(run.last, Number(match[1])) : 0;
    }

    // Browsers limit how often a page may rewrite its address, and on a
    // large page a rewrite takes some milliseconds: a fast run of steps
    // writes it at most four times a second, the last step last.
    let fragmentTimer = 0;
    let fragmentWritten = -Infinity;
    function followInFragment() {
        if (fragmentTimer !== 0) {
            return;
        }
        const wait = Math.max(0, fragmentWritten + 250 - performance.now());
        fragmentTimer = setTimeout(() => {
            fragmentTimer = 0;
            fragmentWritten = performance.now();
            const fragment = '#step=' + shown;
            if (location.hash !== fragment) {
                history.replaceState(null, '', fragment);
            }
        }, wait);
    }

    window.addEventListener('hashchange', () => show(stepInFragment()));

    // --- Moving -------------------------------------------------------------

    let playTimer = 0;
    function pause() {
        if (playTimer !== 0) {
            clearInterval(playTimer);
            playTimer = 0;
        }
        playButton.textContent = 'Play';
    }

    function play() {
        pause();
        if (shown === run.last) {
            show(0);
        }
        playTimer = setInterval(() => show(shown + 1), 1000 / Number(element('speed').value));
        playButton.textContent = 'Pause';
    }

    element('previous').addEventListener('click', () => show(shown - 1));
    element('next').addEventListener('click', () => show(shown + 1));
    playButton.addEventListener('click', () => (playTimer !== 0 ? pause() : play()));
    element('speed').addEventListener('change', () => {
        if (playTimer !== 0) {
            play();
        }
    });
    slider.addEventListener('input', () => show(Number(slider.value)));

    // The keys move through the run wherever the focus is (on the slider
    // too, in its place), except on the list of speeds, which they choose in.
    document.addEventListener('keydown', (event) => {
        if (event.altKey || event.ctrlKey || event.metaKey || event.target.tagName === 'SELECT') {
            return;
        }
        const moves = {
            ArrowRight: () => shown + 1,
            ArrowLeft: () => shown - 1,
            Home: () => 0,
            End: () => run.last,
        };
        if (event.key in moves) {
            event.preventDefault();
            show(moves[event.key]());
        }
    });

    // --- Starting -----------------------------------------------------------

    const outermost = calls.filter((call) => call !== null && call.parent === 0);
    const title = outermost.length === 0 ? 'The run'
        : outermost.length === 1 ? callText(calls.indexOf(outermost[0]))
            : Array.from(new Set(outermost.map((call) => call.name))).join(', ');
    element('title').textContent = title + ': every call, step by step';
    document.title = title + ': every call, step by step';
    slider.max = String(run.last);
    fitTree();
    readStackView();
    window.addEventListener('resize', () => {
        fitTree();
        readStackView();
        drawFramesInView();
    });
    if (picture !== null) {
        treeElement.addEventListener('scroll', () => {
            readTreeView();
            drawTilesInView();
        }, {passive: true});
    }
    stackScroller.addEventListener('scroll', () => {
        readStackView();
        drawFramesInView();
    }, {passive: true});
    show(stepInFragment());
})();
