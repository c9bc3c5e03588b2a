// The call tree of the step-through page: Graphviz's picture of the run
// (events/events_to_dot.awk), inline in #tree, whose boxes appear as their
// calls start, and the halo around the current call's box.
//
// Graphviz names each call's box cN and each write's note wN, in <title>
// elements, and an edge after the two boxes it joins. A box's first label
// line, a <text> element, is "#N  CALL", and its second "= RESULT" for a
// call that has a result; what the box means otherwise (a base case, a
// repeat) the page reads from its data (run_model.js), not from the labels.
//
// The picture is cut into tiles, each a small picture of its own placed
// where its part of the whole lies, and the browser draws only the tiles in
// view: a picture of thousands of calls redraws about as fast as one of a
// few. The boxes of the calls go into tiles in call order, each followed by
// the notes of its writes, a new tile starting where the next box would
// make the tile too large; the edges go into tiles of their own the same
// way, under the boxes. A step changes only classes, which the style sheet
// turns into visibility and colours: a call's result is there from the
// start, hidden, with "= ?" in its place until the call returns.
'use strict';

(function (stepPage) {
    const svgNamespace = 'http://www.w3.org/2000/svg';
    const largestTile = 1200;
    const tilePadding = 6;
    const tilesPerSheet = 32;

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

    // Takes Graphviz's SVG apart into the boxes, notes and edges of RUN's
    // calls and writes, on sheets of tiles in a canvas that takes its place.
    //   boxes[n], places[n]: call n's box and where it lies (null for none);
    //   writeBoxes[w]: write w's note; edgesTo: each edge by the box it ends
    //   at (cN or wN); view and shift: the picture's viewBox and the
    //   translation of its graph.
    function readPicture(svg, run) {
        const calls = run.calls;
        const picture = {
            boxes: [null], edgesTo: new Map(), writeBoxes: [null], places: [null],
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
            picture.places.push(box ? areas.get(box) : null);
            if (!box) {
                continue;
            }
            const shape = box.querySelector('path, polygon');
            if (shape) {
                shape.classList.add('shape');
            }
            const lines = box.querySelectorAll('text');
            if (calls[n].result !== '' && lines.length > 1) {
                const result = lines[1];
                result.classList.add('result');
                const unknown = result.cloneNode(false);
                unknown.setAttribute('class', 'unknown');
                unknown.textContent = '= ?';
                box.insertBefore(unknown, result);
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

    function setClass(target, name, on) {
        if (target) {
            target.classList.toggle(name, on);
        }
    }

    // The call tree of RUN, from the picture in #tree: null when there is
    // none. draw(s) shows step s; fit() sizes the picture to its panel, at
    // the start and whenever the window changes size.
    stepPage.makeCallTree = function (run) {
        const element = (id) => document.getElementById(id);
        const treeElement = element('tree');
        const svg = treeElement.querySelector('svg');
        if (!svg) {
            return null;
        }
        const calls = run.calls;
        const steps = run.steps;
        const picture = readPicture(svg, run);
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
        function fit() {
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

        // What the picture shows now, to change only what differs at the
        // next step: each call's state, the calls started, the writes made
        // and the current call.
        const shownState = new Array(calls.length).fill('');
        let shownStarted = 0;
        let shownWritten = 0;
        let shownCurrent = 0;

        // A call's box has the class "call" once the call has started; then
        // "waiting" while a call it made runs, "returned" once it has
        // returned, "current" at the step that is about it, and "crashed"
        // at a crash in it.
        // A call that has started and not returned is on the stack: running
        // if the step is about it, waiting otherwise.
        function draw(s) {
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

            setClass(picture.boxes[shownCurrent], 'crashed', false);
            setClass(picture.boxes[step.call], 'crashed', step.kind === 'crash');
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

        treeElement.addEventListener('scroll', () => {
            readTreeView();
            drawTilesInView();
        }, {passive: true});
        return {draw, fit};
    };
})(window.stepPage = window.stepPage || {});
