// The recursion studio's page: edits a program (kept in localStorage),
// runs it through POST /api/runs and shows what came back.
"use strict";

const editor = CodeMirror(document.getElementById("editor"), {
    lineNumbers: true,
    mode: "text/x-c++src",
    indentUnit: 4,
    value: localStorage.getItem("studio.source") || "",
});
const argumentsInput = document.getElementById("arguments");
argumentsInput.value = localStorage.getItem("studio.arguments") || "";
const examples = document.getElementById("examples");
const runButton = document.getElementById("run");
const messages = document.getElementById("messages");

editor.on("change", () => localStorage.setItem("studio.source", editor.getValue()));
argumentsInput.addEventListener("input",
    () => localStorage.setItem("studio.arguments", argumentsInput.value));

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

fetch("/api/examples").then(response => response.json()).then(list => {
    for (const example of list) {
        const option = document.createElement("option");
        option.value = example.source;
        option.textContent = example.name;
        examples.appendChild(option);
    }
    if (!editor.getValue() && list.length > 0) {
        examples.selectedIndex = 1;
        editor.setValue(list[0].source);
    }
});
examples.addEventListener("change", () => {
    if (examples.value) editor.setValue(examples.value);
});

function show(text, failed) {
    messages.textContent = text;
    messages.classList.toggle("failed", failed);
}

// The lines the compiler's messages name ("program.cpp:LINE:COLUMN: ..."),
// marked in the editor until the next run.
let markedLines = [];
function markLines(compilerMessages) {
    for (const line of markedLines) editor.removeLineClass(line, "background", "compile-error");
    markedLines = [];
    for (const match of compilerMessages.matchAll(/^program\.cpp:(\d+):\d+: (?:fatal )?error:/gm)) {
        const line = Number(match[1]) - 1;
        if (line < editor.lineCount() && !markedLines.includes(line)) {
            editor.addLineClass(line, "background", "compile-error");
            markedLines.push(line);
        }
    }
}

runButton.addEventListener("click", async () => {
    runButton.disabled = true;
    show("Running ...", false);
    try {
        const response = await fetch("/api/runs", {
            method: "POST",
            headers: {"Content-Type": "application/json"},
            body: JSON.stringify({
                source: editor.getValue(),
                arguments: splitArguments(argumentsInput.value),
            }),
        });
        const result = await response.json();
        if (!response.ok) {
            show(result.error || response.statusText, true);
            return;
        }
        const ended = result.ended === "ok" ? "" : result.ended + "\n";
        show(ended + result.messages, result.ended !== "ok");
        markLines(result.ended === "compile error" ? result.messages : "");
        document.getElementById("output").textContent = result.output;
        document.getElementById("listing").textContent = result.listing;
        const steps = document.getElementById("steps");
        const download = document.getElementById("download");
        if (result.page) {
            steps.src = result.page;
            download.href = result.page;
            download.hidden = false;
        } else {
            steps.removeAttribute("src");
            download.hidden = true;
        }
    } catch (error) {
        show("The studio did not answer: " + error, true);
    } finally {
        runButton.disabled = false;
    }
});
