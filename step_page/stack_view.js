// The stack of the step-through page: the calls waiting after a step, one
// frame each in #stack, the newest on top.
'use strict';

(function (stepPage) {
    // A frame is one line, framePitch pixels from the next (as the style
    // sheet sets them). The frames are in the page outermost first and
    // shown newest on top (their "order"); a deep stack shows only the
    // frames in view, with the room the others would take above and below
    // kept as padding.
    const framePitch = 31;

    // The stack view of RUN's calls. draw(chain) shows the calls CHAIN,
    // outermost first; viewChanged() follows a change of the panel's size
    // (at the start, and when the window changes size) or scroll.
    stepPage.makeStackView = function (run) {
        const calls = run.calls;
        const stackElement = document.getElementById('stack');
        const scroller = document.getElementById('stack-view');
        const shownStack = [];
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
        function draw(chain) {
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

        function viewChanged() {
            readStackView();
            drawFramesInView();
        }

        scroller.addEventListener('scroll', viewChanged, {passive: true});
        return {draw, viewChanged};
    };
})(window.stepPage = window.stepPage || {});
