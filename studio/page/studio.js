// The recursion studio's page: edits a program and its arguments and
// standard input (kept in localStorage),
// runs it through POST /api/runs, tells what the run is doing while it
// works (GET /api/progress/TOKEN) and shows what came back. At a run's own
// address, /runs/ID, it shows that run (GET /api/runs/ID), and keeps the
// visitor's own program as it was until they change the run's. A studio
// that answers it is busy is asked again after the time it says. The code
// folds away (E, or Hide code) to give the steps the page's width.
"use strict";

// The editor's input is its lines themselves (contenteditable), not a
// hidden textarea beside them: a screen reader reads the code, and the
// region that scrolls holds what takes the keys, so that the keys scroll
// it as they move the cursor.
const editor = CodeMirror(document.getElementById("editor"), {
    lineNumbers: true,
    mode: "text/x-c++src",
    indentUnit: 4,
    inputStyle: "contenteditable",
    tabindex: 0,
    screenReaderLabel: "The program's code",
    value: localStorage.getItem("studio.source") || "",
});
editor.getInputField().setAttribute("role", "textbox");
editor.getInputField().setAttribute("aria-multiline", "true");
// Escape, then Tab (or Shift+Tab), leaves the editor, where Tab indents:
// after Escape, a key map where Tab is no key of the editor's, so that it
// does what it does anywhere else, until another key or leaving it.
const leavingKeys = {"Tab": false, "Shift-Tab": false};
function stayInEditor() {
    editor.removeKeyMap(leavingKeys);
}
editor.setOption("extraKeys", {
    "Ctrl-Enter": () => runButton.click(),
    "Cmd-Enter": () => runButton.click(),
    "Esc": cm => {
        stayInEditor();
        cm.addKeyMap(leavingKeys);
    },
});
editor.on("keydown", (cm, event) => {
    if (!["Escape", "Tab", "Shift"].includes(event.key)) stayInEditor();
});
editor.on("blur", stayInEditor);
const argumentsInput = document.getElementById("arguments");
argumentsInput.value = localStorage.getItem("studio.arguments") || "";
const inputBox = document.getElementById("input");
inputBox.value = localStorage.getItem("studio.input") || "";
const memoBox = document.getElementById("memo");
memoBox.checked = localStorage.getItem("studio.memo") === "true";
// Line by line is on unless the visitor turned it off.
const linesBox = document.getElementById("lines");
linesBox.checked = localStorage.getItem("studio.lines") !== "false";
const examples = document.getElementById("examples");
// The language of the code, C++ unless the visitor chose C: it is compiled
// as that language, and coloured as it.
const languageChoice = document.getElementById("language");
function setLanguage(language) {
    languageChoice.value = language === "c" ? "c" : "c++";
    editor.setOption("mode", languageChoice.value === "c" ? "text/x-csrc" : "text/x-c++src");
}
setLanguage(localStorage.getItem("studio.language"));
// The run shown at a run's address, /runs/ID.
const runAddress = location.pathname.match(/^\/runs\/([0-9a-f]{32})$/);
const runButton = document.getElementById("run");
const messages = document.getElementById("messages");

// --- A busy studio ---------------------------------------------------------
//
// A studio with too many runs in line (503) or too many of this visitor's
// (429) says how long to wait (Retry-After): the page waits that long,
// counting the seconds down in the messages, and asks again, at most
// MOST_TRIES times in all.
const MOST_TRIES = 5;
const LONGEST_WAIT_SECONDS = 60;

// The seconds a busy answer RESPONSE asks to wait, from 1 to
// LONGEST_WAIT_SECONDS, or null for an answer that is not one.
function busyWait(response) {
    if (response.status !== 503 && response.status !== 429) return null;
    const value = response.headers.get("Retry-After");
    if (value === null) return null;
    // Seconds, or a date (HTTP allows both).
    const seconds = /^\s*\d+\s*$/.test(value) ? Number(value) : (Date.parse(value) - Date.now()) / 1000;
    if (!Number.isFinite(seconds)) return null;
    return Math.min(LONGEST_WAIT_SECONDS, Math.max(1, Math.ceil(seconds)));
}

const pause = milliseconds => new Promise(resolve => setTimeout(resolve, milliseconds));

// The answer to fetch(ADDRESS, OPTIONS), asked again while the studio is
// busy, after the time it asks; null once GIVE_UP() is true while it waits.
// The last busy answer is given back after MOST_TRIES (isBusy tells it).
async function fetchUnlessBusy(address, options, giveUp = () => false) {
    for (let tries = 1; ; tries++) {
        const response = await fetch(address, options);
        const wait = busyWait(response);
        if (wait === null || tries === MOST_TRIES) return response;
        for (let left = wait; left > 0; left--) {
            show("The studio is busy: trying again in " + left + " s", false);
            await pause(1000);
            if (giveUp()) return null;
        }
        show("The studio is busy: trying again now ...", false);
    }
}

// Whether RESPONSE is a busy answer, and the line that says the page gave up.
const isBusy = response => busyWait(response) !== null;
const BUSY_GIVEN_UP = "The studio is still busy after " + MOST_TRIES + " tries: try again in a minute or two.";

// --- Folding the code away -------------------------------------------------
//
// E (outside the fields that take text, in the step-through page too, which
// tells its keys to this page) or the button Hide code folds the editor,
// the input box and the results away, and gives the steps the page's
// width; the same brings them back.
const mainElement = document.querySelector("main");
const codeSection = document.getElementById("code");
const foldButton = document.getElementById("fold-code");
function foldCode(folded) {
    const hadFocus = codeSection.contains(document.activeElement);
    codeSection.hidden = folded;
    mainElement.classList.toggle("code-folded", folded);
    foldButton.setAttribute("aria-expanded", String(!folded));
    foldButton.textContent = folded ? "Show code" : "Hide code";
    if (folded && hadFocus) foldButton.focus();
    // The editor measures itself again once it is shown.
    if (!folded) editor.refresh();
}
foldButton.addEventListener("click", () => foldCode(!codeSection.hidden));
const takesText = target => Boolean(target.closest && target.closest(".CodeMirror"))
    || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
document.addEventListener("keydown", event => {
    if (event.key.toLowerCase() === "e" && !event.altKey && !event.ctrlKey && !event.metaKey
        && !takesText(event.target)) {
        event.preventDefault();
        foldCode(!codeSection.hidden);
    }
});
window.addEventListener("message", event => {
    if (event.source === document.getElementById("steps").contentWindow && event.data
        && event.data.key === "e") {
        foldCode(!codeSection.hidden);
    }
});

// --- The menu More ---------------------------------------------------------
//
// Where the header has no room for them, the options and the run's page and
// address are in a menu below the button More, open until Escape, a click
// elsewhere or the keys leaving it.
const more = document.getElementById("more");
const moreButton = document.getElementById("more-button");
function openMore(open) {
    more.classList.toggle("open", open);
    moreButton.setAttribute("aria-expanded", String(open));
}
moreButton.addEventListener("click", () => openMore(!more.classList.contains("open")));
more.addEventListener("keydown", event => {
    if (event.key === "Escape" && more.classList.contains("open")) {
        openMore(false);
        moreButton.focus();
    }
});
more.addEventListener("focusout", event => {
    if (!more.contains(event.relatedTarget)) openMore(false);
});
document.addEventListener("click", event => {
    if (!more.contains(event.target)) openMore(false);
});

// Keeps the program, its arguments, memo and lines as they are shown, to be
// shown again at the next visit: each change the visitor makes.
function keepDraft() {
    localStorage.setItem("studio.source", editor.getValue());
    localStorage.setItem("studio.arguments", argumentsInput.value);
    localStorage.setItem("studio.memo", memoBox.checked);
    localStorage.setItem("studio.lines", linesBox.checked);
    localStorage.setItem("studio.input", inputBox.value);
    localStorage.setItem("studio.language", languageChoice.value);
}
// True while a run opened by its address is put in the editor: that is
// not the visitor's change, and is not kept in place of their own.
let showingOpenedRun = false;
editor.on("change", () => {
    if (!showingOpenedRun) keepDraft();
    nameTheCode();
});
argumentsInput.addEventListener("input", keepDraft);
argumentsInput.addEventListener("keydown", event => {
    if (event.key === "Enter") {
        event.preventDefault();
        runButton.click();
    }
});
memoBox.addEventListener("change", keepDraft);
languageChoice.addEventListener("change", () => {
    setLanguage(languageChoice.value);
    keepDraft();
});
linesBox.addEventListener("change", keepDraft);
inputBox.addEventListener("input", keepDraft);
// Ctrl+Enter or Cmd+Enter in the input runs, where Enter makes a new line.
inputBox.addEventListener("keydown", event => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        runButton.click();
    }
});

// The arguments typed, split at spaces; double quotes keep spaces inside
// one argument, and a backslash keeps the next character as it is.
function splitArguments(text) {
    const words = [];
    let word = null;
    let quoted = false;
    for (let i = 0; i < text.length; i++) {
        const c = text[i];
        if (c === "\\" && i + 1 < text.length) {
            word = (word || "") + text[++i];
        } else if (c === '"') {
            quoted = !quoted;
            word = word || "";
        } else if (c === " " && !quoted) {
            if (word !== null) words.push(word);
            word = null;
        } else {
            word = (word || "") + c;
        }
    }
    if (word !== null) words.push(word);
    return words;
}

// The arguments as typed, which splitArguments splits into WORDS again.
function typedArguments(words) {
    return words.map(word => {
        const escaped = word.replace(/[\\"]/g, "\\$&");
        return word === "" || word.includes(" ") ? '"' + escaped + '"' : escaped;
    }).join(" ");
}

// The examples as GET /api/examples gives them: name, source, language and
// the arguments each needs, as typed. The menu names the example the editor
// holds, or "your own code" once it holds anything else.
let exampleList = [];
// The code the visitor last wrote themselves, which choosing "your own
// code" puts back.
let ownCode = "";

function exampleShown() {
    return exampleList.findIndex(example => example.source === editor.getValue());
}

function nameTheCode() {
    const shown = exampleShown();
    examples.value = shown >= 0 ? String(shown) : "";
    if (shown < 0 && editor.getValue().trim() !== "") ownCode = editor.getValue();
}

// Puts the example numbered INDEX in the editor, with its arguments. The
// change is one the editor can undo, which the message says when it
// replaces code of the visitor's own.
function chooseExample(index) {
    const example = exampleList[index];
    const replacing = exampleShown() < 0 && editor.getValue().trim() !== "";
    setLanguage(example.language);
    editor.setValue(example.source);
    argumentsInput.value = example.arguments;
    keepDraft();
    show(replacing ? "Your own code was replaced by " + example.name + ": press Ctrl+Z"
         + " (Cmd+Z on a Mac) in the editor to have it back." : "", false);
}

fetchUnlessBusy("/api/examples").then(response => {
    if (isBusy(response)) {
        show(BUSY_GIVEN_UP, true);
        return [];
    }
    return response.json();
}).then(list => {
    exampleList = list;
    list.forEach((example, index) => {
        const option = document.createElement("option");
        option.value = String(index);
        option.textContent = example.name;
        examples.appendChild(option);
    });
    // A first visit starts with the first example, ready to run.
    if (!runAddress && !editor.getValue() && list.length > 0) {
        chooseExample(0);
        editor.clearHistory();
    }
    nameTheCode();
});
examples.addEventListener("change", () => {
    if (examples.value !== "") {
        chooseExample(Number(examples.value));
    } else if (ownCode !== "" && exampleShown() >= 0) {
        editor.setValue(ownCode);
        show("", false);
    }
    nameTheCode();
});

function show(text, failed) {
    messages.textContent = text;
    messages.classList.toggle("failed", failed);
}

// The lines the compiler's messages name ("program.cpp:LINE:COLUMN: ...",
// or program.c's),
// marked in the editor until the next run.
let markedLines = [];
function markLines(compilerMessages) {
    for (const line of markedLines) editor.removeLineClass(line, "background", "compile-error");
    markedLines = [];
    for (const match of compilerMessages.matchAll(/^program\.(?:cpp|c):(\d+):\d+: (?:fatal )?error:/gm)) {
        const line = Number(match[1]) - 1;
        if (line < editor.lineCount() && !markedLines.includes(line)) {
            editor.addLineClass(line, "background", "compile-error");
            markedLines.push(line);
        }
    }
}

// What a run is doing, as GET /api/progress/TOKEN tells it, in words.
function progressText(progress) {
    switch (progress.state) {
    case "waiting": return "waiting in line at place " + progress.place;
    case "compiling": return "compiling";
    case "recording":
        if (progress.calls === undefined) return "recording";
        if (progress.calls === 0) return "recording: the program starts";
        return "recording call " + progress.calls
            + (progress.max_calls ? " of at most " + progress.max_calls : "");
    case "listing": return "making the listing and the step-through page";
    default: return "starting";
    }
}

// A new token for following one run: 128 random bits in hex.
function newToken() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    return Array.from(bytes, b => b.toString(16).padStart(2, "0")).join("");
}

// Shows what the run followed by TOKEN is doing, every quarter of a
// second, until FINISHED() is true.
async function followProgress(token, finished) {
    while (!finished()) {
        await new Promise(resolve => setTimeout(resolve, 250));
        try {
            const response = await fetch("/api/progress/" + token);
            const progress = response.ok ? await response.json() : {state: "unknown"};
            if (progress.state !== "unknown" && !finished()) {
                show("Running: " + progressText(progress) + " ...", false);
            }
        } catch (error) {
            // The answer to the run itself says whether the studio is there.
        }
    }
}

const stopButton = document.getElementById("stop");
// Whether Stop was pressed for the run in progress: a run waiting for a
// busy studio then asks no more.
let stopWanted = false;
// The progress token of the run in progress, which Stop names.
let runningToken = null;

// The results shown, which are marked stale while a new run works.
function markStale(stale) {
    for (const id of ["results", "steps", "no-steps"]) {
        document.getElementById(id).classList.toggle("stale", stale);
    }
}

runButton.addEventListener("click", async () => {
    if (runButton.disabled) return;
    runButton.disabled = true;
    stopButton.disabled = false;
    stopWanted = false;
    markStale(true);
    show("Running ...", false);
    let finished = false;
    try {
        const token = newToken();
        runningToken = token;
        followProgress(token, () => finished);
        const response = await fetchUnlessBusy("/api/runs?progress=" + token, {
            method: "POST",
            headers: {"Content-Type": "application/json"},
            body: JSON.stringify({
                source: editor.getValue(),
                arguments: splitArguments(argumentsInput.value),
                memo: memoBox.checked,
                lines: linesBox.checked,
                input: inputBox.value,
                language: languageChoice.value,
            }),
        }, () => runningToken !== token || stopWanted);
        finished = true;
        if (response === null) {
            show("Stopped: the run was stopped before it started. The results shown are"
                 + " those of the run before.", true);
            return;
        }
        if (isBusy(response)) {
            show(BUSY_GIVEN_UP, true);
            return;
        }
        const result = await response.json();
        if (result.stopped) {
            show("Stopped: the run was stopped before it ended. The results shown are"
                 + " those of the run before.", true);
            return;
        }
        if (!response.ok) {
            show(result.error || response.statusText, true);
            return;
        }
        focusStepsOnLoad = Boolean(result.page);
        showResult(result);
    } catch (error) {
        show("The studio did not answer: " + error, true);
    } finally {
        finished = true;
        runningToken = null;
        runButton.disabled = false;
        stopButton.disabled = true;
    }
});

// Stops the run in progress (POST /api/runs/stop), for everyone waiting
// for it; its request then answers that it was stopped. A run whose
// request the studio has yet to take is asked again a few times.
stopButton.addEventListener("click", async () => {
    const token = runningToken;
    stopButton.disabled = true;
    stopWanted = true;
    for (let attempt = 0; attempt < 20 && runningToken === token; attempt++) {
        try {
            const response = await fetch("/api/runs/stop", {
                method: "POST",
                headers: {"Content-Type": "application/json"},
                body: JSON.stringify({progress: token}),
            });
            if (response.status !== 404) return;
        } catch (error) {
            return;
        }
        await new Promise(resolve => setTimeout(resolve, 250));
    }
});

// The step-through page of a run the visitor started takes the keys once
// it is loaded, so that the arrow keys step through it without a click;
// a click in the editor takes them back.
const steps = document.getElementById("steps");
let focusStepsOnLoad = false;
steps.addEventListener("load", () => {
    if (focusStepsOnLoad && steps.hasAttribute("src")) {
        focusStepsOnLoad = false;
        steps.focus();
    }
});

// Shows a run's RESULT (as POST /api/runs answers it): how it ended, its
// messages, output, listing, step-through page and address.
function showResult(result) {
    markStale(false);
    const ended = result.ended === "ok" ? "" : result.ended + "\n";
    show(ended + result.messages, result.ended !== "ok");
    markLines(result.ended === "compile error" ? result.messages : "");
    // The lines a compiler's messages name are shown.
    if (result.ended === "compile error") foldCode(false);
    document.getElementById("output").textContent = result.output;
    document.getElementById("listing").textContent = result.listing;
    const download = document.getElementById("download");
    // Without a page, the frame is hidden and a line stands in its place.
    if (result.page) {
        steps.src = result.page;
        download.href = result.page;
        download.hidden = false;
    } else {
        steps.removeAttribute("src");
        document.getElementById("no-steps-why").textContent =
            "This run has no step-through page: its messages say why.";
        download.hidden = true;
    }
    // Only a run the studio kept can be found again at its address.
    const link = document.getElementById("link");
    link.href = "/runs/" + result.id;
    link.hidden = !result.kept;
    showEmbedCode(result);
}

// The origins whose pages may frame a run's page (the studio's
// --embed-origin), as GET /api/settings gives them; none until it answers.
let embedOrigins = [];
fetch("/api/settings").then(response => response.ok ? response.json() : {embed_origins: []})
    .then(settings => { embedOrigins = settings.embed_origins; }, () => {});

// Offers, for a run the studio kept and where a course's site may frame
// it, the code that shows the run's page there: still a sandbox, of an
// origin of its own.
function showEmbedCode(result) {
    const button = document.getElementById("embed");
    const box = document.getElementById("embed-box");
    button.hidden = !(result.kept && result.page && embedOrigins.length > 0);
    box.hidden = true;
    button.setAttribute("aria-expanded", "false");
    if (button.hidden) {
        return;
    }
    const address = new URL(result.page, window.location.href).href;
    document.getElementById("embed-code").value = '<iframe src="' + address + '" title="A run of recursion,' +
        ' step by step" width="1000" height="700" sandbox="allow-scripts"></iframe>';
    document.getElementById("embed-origins").textContent = embedOrigins.join(", ");
}

document.getElementById("embed").addEventListener("click", () => {
    const box = document.getElementById("embed-box");
    box.hidden = !box.hidden;
    document.getElementById("embed").setAttribute("aria-expanded", String(!box.hidden));
    if (!box.hidden) {
        document.getElementById("embed-code").select();
    }
});

// At a run's address, the run: its source, arguments and memo in the
// editor, and what it showed.
if (runAddress) {
    fetchUnlessBusy("/api/runs/" + runAddress[1]).then(async response => {
        if (isBusy(response)) {
            show(BUSY_GIVEN_UP, true);
            return;
        }
        const run = await response.json();
        if (!response.ok) {
            show(run.error || response.statusText, true);
            return;
        }
        showingOpenedRun = true;
        setLanguage(run.language);
        try {
            editor.setValue(run.source);
        } finally {
            showingOpenedRun = false;
        }
        argumentsInput.value = typedArguments(run.arguments);
        memoBox.checked = run.memo;
        linesBox.checked = run.lines === true;
        inputBox.value = run.input || "";
        showResult(run);
    }).catch(error => show("The studio did not answer: " + error, true));
}
