// The stack of the step-through page: the calls waiting after a step, one
// frame each in #stack, the newest on top, main at the bottom where the run
// tells its frame, each with its line (data-line)
// and variables where the run tells them (a learner's program); at a return
// step the returning call's final values in #returned; at a crash the
// call it stopped marked as crashed.
'use strict';

(function (stepPage) {
    // A frame is one line, framePitch pixels from the next, or three with
    // its variables on two lines below its call when the run tells them (as the style
    // sheet sets them). The frames are in the page outermost first and
    // shown newest on top (their "order"); a deep stack shows only the
    // frames in view, with the room the others would take above and below
    // kept as padding.
    const linePitch = 31;
    const variablesPitch = 67;
    const allFramesUpTo = 2000;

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
        stackElement.classList.toggle('with-variables', withVariables);
        let step = 0;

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
        // it is that variable, not a copy.
        function variableElements(variables) {
            return variables.flatMap((v) => {
                const item = document.createElement('span');
                item.className = v.changed ? 'variable changed' : 'variable';
                item.textContent = v.set ? v.name + ' = ' + v.value : v.name + ': not set yet';
                if (v.whose === '') {
                    return [item];
                }
                const refers = document.createElement('span');
                refers.className = 'refers';
                refers.textContent = 'is ' + v.whose;
                refers.title = v.name + ' is a reference: it is ' + v.whose + ' itself, not a copy';
                return [item, refers];
            });
        }

        // Shows in FRAME, the element of call n, its state after the step
        // shown, unless it shows it already: its own latest state, or a
        // value a call below it changed.
        function drawState(frame, n) {
            const state = stepPage.frameAt(run, n, step);
            const variables = state === null ? [] : variablesOf(state, n);
            const drawn = state === null ? '' : state.line + '\t' + variables.map(
                (v) => v.value + (v.changed ? '*' : '') + v.whose).join('\t');
            if (frame.drawnState === drawn) {
                return;
            }
            frame.drawnState = drawn;
            const shown = variableElements(variables);
            frame.querySelector('.variables').replaceChildren(...shown);
            frame.title = shown.map((item) => item.textContent).join('\n');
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
            returnedElement.replaceChildren(heading, ...variableElements(variablesOf(state, s.call)));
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
            frame.drawnState = null;
            return frame;
        }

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
            for (let i = same; i < chain.length; i++) {
                const frame = chain.length <= allFramesUpTo ? frameElement(chain[i], i) : null;
                if (frame !== null) {
                    added.appendChild(frame);
                }
                shownFrames.push(frame);
                shownStack.push(chain[i]);
            }
            stackElement.appendChild(added);
            drawFramesInView();
            if (shownFrames.length > 0 && shownFrames[shownFrames.length - 1] !== null) {
                markTop(shownFrames[shownFrames.length - 1]);
            }
            for (const frame of framesInView) {
                drawState(frame, frame.call);
            }
            drawReturned();
        }

        // Where the stack's panel is scrolled to and how high it is, kept
        // here so that a step reads nothing from the page.
        const stackView = {top: 0, height: 0};
        function readStackView() {
            stackView.top = scroller.scrollTop;
            stackView.height = scroller.clientHeight;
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
            for (const frame of inView) {
                if (!framesInView.has(frame)) {
                    frame.classList.remove('out-of-view');
                    framesInView.add(frame);
                    drawState(frame, frame.call);
                }
            }
            stackElement.style.paddingTop = first * framePitch + 'px';
            stackElement.style.paddingBottom = Math.max(0, count - 1 - last) * framePitch + 'px';
        }

        function viewChanged() {
            readStackView();
            drawFramesInView();
        }

        scroller.addEventListener('scroll', viewChanged, {passive: true});
        return {draw, viewChanged};
    };
})(window.stepPage = window.stepPage || {});
