// The text panels of the step-through page: the caption that tells what a
// step does (written with the run's data, events/captions.py), what the
// program has written so far with the notes on how the run ended, the source of the functions called with the current one
// marked, and the page's title.
'use strict';

(function (stepPage) {
    // The panels of RUN, with the title and the sources of DATA (the
    // page's data). drawStep(s) shows step s.
    stepPage.makePanels = function (run, data) {
        const element = (id) => document.getElementById(id);
        const calls = run.calls;
        const steps = run.steps;

        // --- The source -----------------------------------------------------
        //
        // One block for each excerpt, headed by its file and lines; the
        // first block of each function is the one marked while one of its
        // calls is current.

        const excerpts = new Map();
        for (const code of data.sources) {
            const block = document.createElement('div');
            block.className = 'excerpt';
            const heading = document.createElement('h3');
            const lines = code.code.split('\n');
            heading.textContent = code.file + (code.name === '' ? ''
                : ', lines ' + code.first + ' to ' + (code.first + lines.length - 1));
            const pre = document.createElement('pre');
            block.lines = new Map();
            lines.forEach((line, i) => {
                const row = document.createElement('span');
                row.className = 'source-line';
                const number = document.createElement('span');
                number.className = 'line-number';
                number.textContent = String(code.first + i);
                row.append(number, line);
                block.lines.set(code.first + i, row);
                pre.append(row, i + 1 < lines.length ? '\n' : '');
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

        // Marks the source of the function of the call step s is about, or
        // else of the innermost call waiting, and scrolls it into view.
        let activeExcerpt = null;
        function drawSource(s) {
            const n = steps[s].call || steps[s].top;
            const block = excerpts.get(n === 0 ? 'main' : calls[n].name) || null;
            if (block === activeExcerpt) {
                return;
            }
            if (activeExcerpt) {
                activeExcerpt.classList.remove('active');
            }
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

        // Marks the line the current call (or main) is at (current-line,
        // and crash-line at a crash) and the lines the calls waiting for it
        // wait at (waiting-line), with their numbers, where the run tells
        // them: the innermost WAITING_SHOWN waiting calls, so that a step
        // costs the same however deep, and main.
        const WAITING_SHOWN = 50;

        // Scrolls the source as little as it takes for ROW, the current
        // line, to be in view (a function taller than the panel, such as a
        // long main), keeping as much as it can of its function above it.
        // Measured on the screen, as the row's offsets may be taken from
        // another element than the panel.
        function keepInView(row) {
            const view = element('source');
            const panel = view.getBoundingClientRect();
            const box = row.getBoundingClientRect();
            const top = view.clientTop + panel.top;
            const bottom = top + view.clientHeight;
            if (box.top < top) {
                view.scrollTop -= top - box.top;
            } else if (box.bottom > bottom) {
                view.scrollTop += box.bottom - bottom;
            }
        }
        let markedRows = [];
        function drawLines(s) {
            for (const row of markedRows) {
                row.classList.remove('current-line', 'crash-line', 'waiting-line');
                const numbers = row.querySelector('.waiting-calls');
                if (numbers) {
                    numbers.remove();
                }
            }
            markedRows = [];
            const current = steps[s].call || steps[s].top;
            const waiting = new Map();
            // The calls from the current one out, then main (a learner's
            // program, whose main has its frame and source).
            const chain = [];
            for (let n = current; n !== 0 && chain.length <= WAITING_SHOWN; n = calls[n].parent) {
                chain.push(n);
            }
            chain.push(0);
            for (const n of chain) {
                const state = stepPage.frameAt(run, n, s);
                const block = state === null ? null : excerpts.get(n === 0 ? 'main' : calls[n].name);
                const row = block ? block.lines.get(state.line) : undefined;
                if (row === undefined) {
                    continue;
                }
                markedRows.push(row);
                if (n === current) {
                    row.classList.add('current-line');
                    row.classList.toggle('crash-line', steps[s].kind === 'crash');
                    keepInView(row);
                } else {
                    row.classList.add('waiting-line');
                    waiting.set(row, (waiting.get(row) || []).concat([n === 0 ? 'main' : '#' + n]));
                }
            }
            for (const [row, numbers] of waiting) {
                const label = document.createElement('span');
                label.className = 'waiting-calls';
                label.textContent = numbers.join(' ') + ' waiting';
                row.appendChild(label);
            }
        }

        // --- What the program has written -----------------------------------

        const decoder = new TextDecoder('utf-8');
        let shownOutputLength = -1;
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

        // --- The title: the run's outermost call, or its functions ---------

        function drawTitle() {
            const title = data.title;
            element('title').textContent = title + ': every call, step by step';
            document.title = title + ': every call, step by step';
            // The globals have a panel where the run tells them.
            element('globals-panel').hidden = run.globals.states.length === 0;
            // The key names a crash where the run has one.
            element('crash-key').hidden = !calls.some((call) => call !== null && call.crashed);
            // A memoised run says what remembering saved.
            element('memo').hidden = !data.memo;
            if (data.memo) {
                element('memo-summary').textContent =
                    data.memo.calls + ' calls instead of ' + data.memo.plain_calls;
            }
        }

        // --- The globals: the file's global variables and static locals --

        // An array is also drawn as its cells (array_cells.js), after its
        // element, which keeps its text whole but shows only its name.
        let drawnGlobals = null;
        const arrays = stepPage.arrayCells;
        function drawGlobals(s) {
            const state = stepPage.globalsAt(run, s);
            const variables = state === null ? [] : state.variables;
            const isArray = (v) => v.set && stepPage.arrayOf(v.value) !== null;
            const drawn = variables.map((v) => v.name + '\t' + v.value + (v.changed ? '*' : '') +
                (isArray(v) ? '\t' + arrays.signature('g:' + v.name, v.value, s) : '')).join('\n');
            if (drawn === drawnGlobals) {
                return;
            }
            drawnGlobals = drawn;
            element('globals').replaceChildren(...variables.flatMap((v) => {
                const item = document.createElement('span');
                item.className = v.changed ? 'variable changed' : 'variable';
                const cells = isArray(v) ? arrays.element('g:' + v.name, v.name, v.value, s, () => {
                    drawnGlobals = null;
                    drawGlobals(s);
                    const opened = element('globals').querySelector('.cells.opened');
                    if (opened !== null) {
                        opened.focus();
                    }
                }) : null;
                if (cells === null) {
                    item.textContent = v.set ? v.name + ' = ' + v.value : v.name + ': not set yet';
                    return [item];
                }
                item.classList.add('has-cells');
                const text = document.createElement('span');
                text.className = 'value-text';
                text.textContent = v.value;
                item.append(v.name + ' = ', text);
                return [item, cells];
            }));
        }

        function drawStep(s) {
            drawGlobals(s);
            drawOutput(s);
            drawSource(s);
            drawLines(s);
            element('caption').textContent = steps[s].caption;
        }

        return {drawStep, drawTitle};
    };
})(window.stepPage = window.stepPage || {});
