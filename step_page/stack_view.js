// The stack of the step-through page: the calls waiting after a step, one
// frame each in #stack, the newest on top, main at the bottom where the run
// tells its frame, each with its line (data-line)
// and variables where the run tells them (a learner's program); at a return
// step the returning call's final values in #returned; at a crash the
// call it stopped marked as crashed.
'use strict';

(function (stepPage) {
    // The frames are in the page outermost first and shown newest on top
    // (their "order"). A frame is one line, or, when the run tells the
    // variables, its call above as many lines of them as they take, up to
    // a bound past which they scroll inside it (as the style sheet sets
    // them). A run whose stack is never deeper than allFramesUpTo has an
    // element for each frame waiting, which the browser lays out only near
    // the view; a deeper one is "windowed": its frames are linePitch or
    // variablesPitch pixels apart, whatever their variables, and only the
    // frames in view are shown, with the room the others would take above
    // and below kept as padding.
    const linePitch = 31;
    const variablesPitch = 67;
    const allFramesUpTo = 2000;
    // How far past the panel's edges a frame counts as in view, in pixels.
    const nearView = 200;

    // The stack view of RUN's calls. draw(chain, s) shows the calls CHAIN,
    // outermost first, after step s; viewChanged() follows a change of the panel's size
    // (at the start, and when the window changes size) or scroll.
    stepPage.makeStackView = function (run) {
        const calls = run.calls;
        const stackElement = document.getElementById('stack');
        const scroller = document.getElementById('stack-view');
        const shownStack = [];
        const shownFrames = [];
        const framesInView = new Set();
        const returnedElement = document.getElementById('returned');
        const withVariables = run.main.states.length > 0 ||
            calls.some((call) => call !== null && call.states.length > 0);
        const framePitch = withVariables ? variablesPitch : linePitch;
        // The deepest stack of the run, main's frame included.
        const depths = new Int32Array(calls.length);
        let deepest = 1;
        for (let n = 1; n < calls.length; n++) {
            depths[n] = calls[n].parent === 0 ? 1 : depths[calls[n].parent] + 1;
            deepest = Math.max(deepest, depths[n] + 1);
        }
        const windowed = deepest > allFramesUpTo;
        stackElement.classList.toggle('with-variables', withVariables);
        stackElement.classList.toggle('windowed', windowed);
        let step = 0;
        const arrays = stepPage.arrayCells;

        // The variables of STATE, call N's (0 for main) after the step
        // shown, each with whose variable it is when it is a reference to
        // another's (referredTo), '' otherwise.
        function variablesOf(state, n) {
            return state.variables.map((v) => Object.assign({}, v, {whose: stepPage.referredTo(run, n, v, step)}));
        }

        // One element of class variable for each of VARIABLES (variablesOf),
        // "name = value", or "name: not set yet"; one that changed is also
        // of class changed. A reference to another's variable is followed
        // by an element of class refers that names it ("is main's keys"):
        // it is that variable, not a copy. An array of call N's (0 for
        // main) is also drawn as its cells (array_cells.js), after its
        // element, which keeps its text whole but shows only its name;
        // REDRAW draws the frame again when a long array is opened.
        function variableElements(variables, n, redraw) {
            return variables.flatMap((v) => {
                const item = document.createElement('span');
                item.className = v.changed ? 'variable changed' : 'variable';
                const shown = [item];
                // Named with its call, so that the same name in two frames
                // (a reference to main's grid) tells its panels apart.
                const owned = (n === 0 ? "main's " : '#' + n + "'s ") + v.name;
                const cells = v.set ? arrays.element('f:' + n + ':' + v.name, owned, v.value, step, redraw) : null;
                if (cells === null) {
                    item.textContent = v.set ? v.name + ' = ' + v.value : v.name + ': not set yet';
                } else {
                    item.classList.add('has-cells');
                    const text = document.createElement('span');
                    text.className = 'value-text';
                    text.textContent = v.value;
                    item.append(v.name + ' = ', text);
                }
                if (cells !== null) {
                    shown.push(cells);
                }
                if (v.whose !== '') {
                    const refers = document.createElement('span');
                    refers.className = 'refers';
                    refers.textContent = 'is ' + v.whose;
                    refers.title = v.name + ' is a reference: it is ' + v.whose + ' itself, not a copy';
                    shown.push(refers);
                }
                return shown;
            });
        }

        // The part of a frame's drawn state that its arrays' cells make:
        // their changed cells, marks and whether they were opened.
        function cellsSignature(variables, n) {
            return variables.map((v) => (v.set && stepPage.arrayOf(v.value) !== null
                ? arrays.signature('f:' + n + ':' + v.name, v.value, step) : '')).join('\t');
        }

        // Shows in FRAME, the element of call n, its state after the step
        // shown, unless it shows it already: its own latest state, or a
        // value a call below it changed.
        function drawState(frame, n) {
            const state = stepPage.frameAt(run, n, step);
            const variables = state === null ? [] : variablesOf(state, n);
            const drawn = state === null ? '' : state.line + '\t' + variables.map(
                (v) => v.value + (v.changed ? '*' : '') + v.whose).join('\t') + '\n' + cellsSignature(variables, n);
            if (frame.drawnState === drawn) {
                return;
            }
            frame.drawnState = drawn;
            const shown = variableElements(variables, n, () => {
                frame.drawnState = null;
                drawState(frame, n);
                markScrollable([frame]);
                const opened = frame.variables.querySelector('.cells.opened');
                if (opened !== null) {
                    opened.focus();
                }
            });
            frame.variables.replaceChildren(...shown);
            frame.variables.scrollable = null;
            frame.title = shown.filter((item) => !item.classList.contains('cells'))
                .map((item) => item.textContent).join('\n');
            if (state === null) {
                frame.removeAttribute('data-line');
            } else {
                frame.setAttribute('data-line', String(state.line));
            }
        }

        function drawReturned() {
            const s = run.steps[step];
            const state = s.kind === 'return' ? stepPage.frameAt(run, s.call, step) : null;
            returnedElement.hidden = state === null;
            if (state === null) {
                returnedElement.replaceChildren();
                return;
            }
            const heading = document.createElement('span');
            heading.className = 'number';
            heading.textContent = '#' + s.call + ' returned';
            returnedElement.replaceChildren(heading, ...variableElements(variablesOf(state, s.call), s.call,
                drawReturned));
            returnedElement.setAttribute('data-line', String(state.line));
        }

        function frameElement(n, depth) {
            const frame = document.createElement('div');
            frame.className = 'frame out-of-view';
            frame.style.order = String(-depth);
            const number = document.createElement('span');
            number.className = 'number';
            number.textContent = n === 0 ? '' : '#' + n;
            const variables = document.createElement('span');
            variables.className = 'variables';
            frame.append(number, (n === 0 ? '' : ' ') + (n === 0 ? run.main : calls[n]).text, variables);
            frame.classList.toggle('main', n === 0);
            frame.call = n;
            frame.variables = variables;
            frame.drawnState = null;
            // A frame counts as in view, and shows its state at each step,
            // until the browser tells that it is not: a step that comes
            // before the browser tells never shows a stale frame.
            if (!windowed) {
                frame.classList.remove('out-of-view');
                framesInView.add(frame);
                inViewWatcher.observe(frame);
            }
            return frame;
        }

        // The variables of each frame in FRAMES that scroll inside it take
        // the focus, so that the keys scroll them, and are named for it;
        // the others do not, so that Tab passes them by. All are read
        // after all are written, so that the browser lays out the stack
        // once.
        function markScrollable(frames) {
            const changed = frames.filter((frame) => frame.variables.scrollable === null &&
                !frame.classList.contains('out-of-view'));
            const scrolls = changed.map((frame) => frame.variables.scrollHeight > frame.variables.clientHeight);
            changed.forEach((frame, i) => {
                const variables = frame.variables;
                variables.scrollable = scrolls[i];
                if (scrolls[i]) {
                    variables.tabIndex = 0;
                    variables.setAttribute('role', 'region');
                    variables.setAttribute('aria-label', 'Variables of ' +
                        (frame.call === 0 ? 'main' : '#' + frame.call + ' ' + calls[frame.call].name));
                } else {
                    variables.removeAttribute('tabindex');
                    variables.removeAttribute('role');
                    variables.removeAttribute('aria-label');
                }
            });
        }

        // The frames near the panel's view, as the browser tells them (for
        // a run that has an element for each frame): a frame coming into
        // view shows its state then.
        const inViewWatcher = new IntersectionObserver((entries) => {
            const drawn = [];
            for (const entry of entries) {
                const frame = entry.target;
                if (entry.isIntersecting && frame.isConnected) {
                    framesInView.add(frame);
                    drawState(frame, frame.call);
                    drawn.push(frame);
                } else {
                    framesInView.delete(frame);
                }
            }
            markScrollable(drawn);
        }, {root: scroller, rootMargin: nearView + 'px 0px'});

        // FRAME is the newest, and at a crash the call it stopped, or not.
        function markTop(frame) {
            frame.classList.add('top');
            frame.classList.toggle('crashed', run.steps[step].kind === 'crash' &&
                frame.call === run.steps[step].call);
        }

        // Only the frames that differ from those shown are replaced. main
        // is the bottom frame once the run has told its state.
        function draw(calledChain, s) {
            step = s;
            const chain = stepPage.frameAt(run, 0, s) === null ? calledChain : [0].concat(calledChain);
            let same = 0;
            while (same < chain.length && same < shownStack.length && chain[same] === shownStack[same]) {
                same++;
            }
            while (shownStack.length > same) {
                const frame = shownFrames.pop();
                if (frame !== null) {
                    if (!windowed) {
                        inViewWatcher.unobserve(frame);
                    }
                    frame.remove();
                    framesInView.delete(frame);
                }
                shownStack.pop();
            }
            if (shownFrames.length > 0 && shownFrames[shownFrames.length - 1] !== null) {
                shownFrames[shownFrames.length - 1].classList.remove('top', 'crashed');
            }
            // A stack up to allFramesUpTo deep has an element for each frame,
            // outermost first; a deeper one only for the frames that have
            // come into view (the style's "order" shows them in place).
            const added = document.createDocumentFragment();
            const made = [];
            for (let i = same; i < chain.length; i++) {
                const frame = chain.length <= allFramesUpTo ? frameElement(chain[i], i) : null;
                if (frame !== null) {
                    added.appendChild(frame);
                    made.push(frame);
                }
                shownFrames.push(frame);
                shownStack.push(chain[i]);
            }
            stackElement.appendChild(added);
            if (windowed) {
                drawFramesInView();
            }
            if (shownFrames.length > 0 && shownFrames[shownFrames.length - 1] !== null) {
                markTop(shownFrames[shownFrames.length - 1]);
            }
            // The frames just made show their state at once (those in
            // view are told later), and so do those in view.
            for (const frame of made) {
                drawState(frame, frame.call);
            }
            for (const frame of framesInView) {
                drawState(frame, frame.call);
            }
            markScrollable(made.concat(Array.from(framesInView)));
            drawReturned();
        }

        // Where the stack's panel is scrolled to and how high it is, kept
        // here so that a step reads nothing from the page.
        const stackView = {top: 0, height: 0};
        function readStackView() {
            stackView.top = scroller.scrollTop;
            stackView.height = scroller.clientHeight;
        }

        // (A windowed stack.) The newest frame is on top: frame i of n is
        // the (n - i)th from the top.
        function drawFramesInView() {
            const margin = nearView;
            const count = shownFrames.length;
            const first = Math.min(count, Math.max(0, Math.floor((stackView.top - margin) / framePitch)));
            const last = Math.min(count - 1,
                Math.ceil((stackView.top + stackView.height + margin) / framePitch));
            const inView = new Set();
            for (let fromTop = first; fromTop <= last; fromTop++) {
                const i = count - 1 - fromTop;
                if (shownFrames[i] === null) {
                    shownFrames[i] = frameElement(shownStack[i], i);
                    if (i === count - 1) {
                        markTop(shownFrames[i]);
                    }
                    stackElement.appendChild(shownFrames[i]);
                }
                inView.add(shownFrames[i]);
            }
            for (const frame of framesInView) {
                if (!inView.has(frame)) {
                    frame.classList.add('out-of-view');
                    framesInView.delete(frame);
                }
            }
            const drawn = [];
            for (const frame of inView) {
                if (!framesInView.has(frame)) {
                    frame.classList.remove('out-of-view');
                    frame.variables.scrollable = null;
                    framesInView.add(frame);
                    drawState(frame, frame.call);
                    drawn.push(frame);
                }
            }
            markScrollable(drawn);
            stackElement.style.paddingTop = first * framePitch + 'px';
            stackElement.style.paddingBottom = Math.max(0, count - 1 - last) * framePitch + 'px';
        }

        // At a change of the panel's size, the frames' variables may
        // scroll inside them where they did not, or no longer.
        function viewChanged() {
            readStackView();
            if (windowed) {
                drawFramesInView();
            }
            const frames = Array.from(framesInView);
            for (const frame of frames) {
                frame.variables.scrollable = null;
            }
            markScrollable(frames);
        }

        scroller.addEventListener('scroll', () => {
            if (windowed) {
                readStackView();
                drawFramesInView();
            }
        }, {passive: true});
        return {draw, viewChanged};
    };
})(window.stepPage = window.stepPage || {});
