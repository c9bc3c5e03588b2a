// The controls of the step-through page, and its start: reads the run from
// the element #run-data (run_model.js), sets up the call tree
// (call_tree.js), the stack (stack_view.js), the memory panel
// (memory_view.js) and the text panels (panels.js), and moves through the steps with the buttons, the keys, the
// slider, Play and the address (#step=N).
'use strict';

(function (stepPage) {
    const element = (id) => document.getElementById(id);
    const data = JSON.parse(element('run-data').textContent);
    const run = stepPage.readRun(data);
    stepPage.arrayCells = stepPage.makeArrayCells(run);
    const tree = stepPage.makeCallTree(run);
    const stack = stepPage.makeStackView(run);
    const memory = stepPage.makeMemoryView(run);
    const panels = stepPage.makePanels(run, data);
    const slider = element('slider');
    const playButton = element('play');

    // --- Showing one step ---------------------------------------------------

    let shown = -1;
    function show(s) {
        s = Math.max(0, Math.min(run.last, s));
        if (s === shown) {
            return;
        }
        shown = s;
        stack.draw(stepPage.stackAt(run, s), s);
        tree.draw(s);
        memory.draw(s);
        panels.drawStep(s);
        element('position').textContent = s + ' / ' + run.last;
        slider.value = String(s);
        element('previous').disabled = s === 0;
        element('next').disabled = s === run.last;
        element('previous-call').disabled = s === 0;
        element('next-call').disabled = s === run.last;
        followInFragment();
        if (s === run.last) {
            pause();
        }
    }

    // --- The address: #step=N opens the page at step N and follows it ----

    function stepInFragment(hash) {
        const match = /^#step=(\d+)$/.exec(hash);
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

    // The step of the address moved to, which a rewrite of the step shown
    // before may have replaced by the time the event comes.
    window.addEventListener('hashchange', (event) => show(stepInFragment(new URL(event.newURL).hash)));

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
    element('previous-call').addEventListener('click', () => show(stepPage.callStepFrom(run, shown, -1)));
    element('next-call').addEventListener('click', () => show(stepPage.callStepFrom(run, shown, 1)));
    playButton.addEventListener('click', () => (playTimer !== 0 ? pause() : play()));
    element('speed').addEventListener('change', () => {
        if (playTimer !== 0) {
            play();
        }
    });
    slider.addEventListener('input', () => show(Number(slider.value)));

    // The keys move through the run wherever the focus is (on the slider
    // too, in its place), except on the list of speeds, which they choose in;
    // Shift with an arrow moves to the next or previous call or return, and
    // Ctrl with an arrow moves the call tree (call_tree.js).
    document.addEventListener('keydown', (event) => {
        if (event.altKey || event.ctrlKey || event.metaKey || event.target.tagName === 'SELECT') {
            return;
        }
        const moves = event.shiftKey ? {
            ArrowRight: () => stepPage.callStepFrom(run, shown, 1),
            ArrowLeft: () => stepPage.callStepFrom(run, shown, -1),
        } : {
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

    // A page framed in another (the studio's) tells it the letter keys
    // pressed here that this page does not use, with no modifier, so that
    // the page around it takes its own keys while this one has them (the
    // studio's E folds its editor away).
    if (window.parent !== window) {
        document.addEventListener('keydown', (event) => {
            if (/^[a-z]$/i.test(event.key) && !event.altKey && !event.ctrlKey && !event.metaKey &&
                !['INPUT', 'SELECT', 'TEXTAREA'].includes(event.target.tagName)) {
                window.parent.postMessage({key: event.key.toLowerCase()}, '*');
            }
        });
    }

    // --- Starting -----------------------------------------------------------

    // The panels are sized to the window, at the start and when it changes.
    function fit() {
        tree.fit();
        stack.viewChanged();
        memory.viewChanged();
        if (shown >= 0) {
            memory.draw(shown);
        }
    }

    panels.drawTitle();
    // A run stepped line by line can also be moved through a call at a time.
    element('previous-call').hidden = element('next-call').hidden = !run.lines;
    slider.max = String(run.last);
    fit();
    window.addEventListener('resize', fit);
    show(stepInFragment(location.hash));
})(window.stepPage);
