#!/usr/bin/env bash
# Checks tools/trace_calls.sh and tools/draw_calls.sh on inputs the guide
# does not show: texts with bytes that must be escaped, the limit on the
# number of calls, refused input, and the call tree's nodes and marks; the
# memoised picture; the animation's frames (with gifsicle and ImageMagick);
# the command line the scripts share; and what tools/step_calls.sh refuses
# (its pages are checked in a browser by step_page_test.py).
#
# Usage: tests/tools/trace_scripts_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source tests/support/script_test_support.sh

expect_listing() {
    local name=$1
    shift
    run tools/trace_calls.sh "$@"
    if [ "$status" -ne 0 ] || [ -s "$work/err" ]; then
        fail "$name: status $status, errors: $(cat "$work/err")"
    elif ! diff -u "$work/expected" "$work/out"; then
        fail "$name: the listing differs"
    fi
}

expect_refusal() {
    local name=$1 diagnostic=$2
    shift 2
    run tools/trace_calls.sh "$@"
    if [ "$status" -eq 0 ] || [ -s "$work/out" ] ||
        [ "$(cat "$work/err")" != "$diagnostic" ]; then
        fail "$name: status $status, output $(wc -c <"$work/out") bytes, errors: $(cat "$work/err")"
    fi
}

# Control bytes, a backslash, a double quote and a byte above 127, each
# written on the way back and kept to one line per call.
cat >"$work/expected" <<'LISTING'
print_backward("a\\b\n\"\x01\xFF") {
  print_backward("\\b\n\"\x01\xFF") {
    print_backward("b\n\"\x01\xFF") {
      print_backward("\n\"\x01\xFF") {
        print_backward("\"\x01\xFF") {
          print_backward("\x01\xFF") {
            print_backward("\xFF") {
              print_backward("");
              putchar('\xFF');
            } /* print_backward */
            putchar('\x01');
          } /* print_backward */
          putchar('"');
        } /* print_backward */
        putchar('\n');
      } /* print_backward */
      putchar('b');
    } /* print_backward */
    putchar('\\');
  } /* print_backward */
  putchar('a');
} /* print_backward */
LISTING
expect_listing "EscapedBytes" print_backward $'a\\b\n"\x01\xff'

# A tab, a carriage return and a single quote, written on the way in.
cat >"$work/expected" <<'LISTING'
print_forward("\t'\r") {
  putchar('\t');
  print_forward("'\r") {
    putchar('\'');
    print_forward("\r") {
      putchar('\r');
      print_forward("");
    } /* print_forward */
  } /* print_forward */
} /* print_forward */
LISTING
expect_listing "TabQuoteAndCarriageReturn" print_forward $'\t\'\r'

# A long text is shown whole at every call.
long_text=$(printf 'x%.0s' $(seq 150))
run tools/trace_calls.sh text_length "$long_text"
if [ "$(head -n 1 "$work/out")" != "text_length(\"$long_text\") {" ] ||
    [ "$(tail -n 1 "$work/out")" != "} = 150; /* text_length */" ] ||
    [ "$(grep -c '^ *text_length(' "$work/out")" -ne 151 ]; then
    fail "LongText: $(head -c 300 "$work/out")"
fi

# Each call's low, high and key, and the -1 of a key that is not there.
cat >"$work/expected" <<'LISTING'
binary_search(0, 3, 5) {
  binary_search(2, 3, 5) {
    binary_search(3, 3, 5) = -1;
  } = -1; /* binary_search */
} = -1; /* binary_search */
LISTING
expect_listing "BinarySearchLowHighKey" binary_search 5 1 2 3 4

echo 'rotate_left(228, 3) = 39;' >"$work/expected"
expect_listing "RotateLeftInDecimal" rotate_left 0xE4 3

# 200 calls are the most a listing shows: a text of 199 characters makes
# 200, one of 200 makes 201; fibonacci(10) makes 177, fibonacci(11) 287.
run tools/trace_calls.sh text_length "$(printf 'y%.0s' $(seq 199))"
[ "$status" -eq 0 ] && [ "$(grep -c '^ *text_length(' "$work/out")" -eq 200 ] ||
    fail "LongestTracedText: status $status"
expect_refusal "TextOverTheLimit" \
    "trace_calls.sh: text_length makes 201 calls here, more than the 200 a listing can show readably" \
    text_length "$(printf 'y%.0s' $(seq 200))"
run tools/trace_calls.sh fibonacci 10
[ "$status" -eq 0 ] && [ "$(grep -c '^ *fibonacci(' "$work/out")" -eq 177 ] ||
    fail "LargestTracedFibonacci: status $status"
expect_refusal "FibonacciOverTheLimit" \
    "trace_calls.sh: fibonacci makes 287 calls here, more than the 200 a listing can show readably" \
    fibonacci 11

# Input the explorer refuses is refused with its own one line.
expect_refusal "RefusedByTheExplorer" \
    "recursion_explore: fibonacci: n must be 0 to 45, got 46" fibonacci 46

# fibonacci(5): 15 calls and 14 edges; 8 base cases; every call but the
# first for each of n = 0 to 5 repeats an earlier one, 9 in all.
run tools/draw_calls.sh "$work/calls.svg" fibonacci 5
if [ "$status" -ne 0 ]; then
    fail "Picture: status $status, errors: $(cat "$work/err")"
else
    nodes=$(grep -c 'class="node"' "$work/calls.svg")
    edges=$(grep -c 'class="edge"' "$work/calls.svg")
    base_cases=$(grep -c 'fill="palegreen"' "$work/calls.svg")
    repeats=$(grep -c 'stroke="darkorange"' "$work/calls.svg")
    [ "$nodes $edges $base_cases $repeats" = "15 14 8 9" ] ||
        fail "Picture: nodes, edges, base cases, repeats: $nodes $edges $base_cases $repeats"
fi

# A step-through page is refused for input the explorer refuses, and where
# it cannot be written: one line, a non-zero status, and the page that was
# there before left whole, with nothing beside it.
pages=$work/pages
expect_page_refusal() {
    local name=$1 diagnostic=$2 page=$3
    shift 3
    rm -rf "$pages"
    mkdir -p "$pages/folder.html"
    echo "the page before" >"$pages/kept.html"
    run tools/step_calls.sh "$page" "$@"
    if [ "$status" -eq 0 ] || [ -s "$work/out" ] || [ "$(cat "$work/err")" != "$diagnostic" ] ||
        [ "$(cat "$pages/kept.html")" != "the page before" ] ||
        [ "$(ls -A "$pages")" != "$(printf 'folder.html\nkept.html')" ] ||
        [ -n "$(ls -A "$pages/folder.html")" ]; then
        fail "$name: status $status, errors: $(cat "$work/err"), left: $(ls -A "$pages")"
    fi
}
expect_page_refusal "PageOfInputTheExplorerRefuses" \
    "recursion_explore: fibonacci: n must be 0 to 45, got 46" "$pages/kept.html" fibonacci 46
expect_page_refusal "PageInAMissingFolder" \
    "step_calls.sh: cannot write $pages/missing/page.html: No such file or directory" \
    "$pages/missing/page.html" fibonacci 2
expect_page_refusal "PageOverAFolder" \
    "step_calls.sh: cannot write $pages/folder.html: it is a folder" "$pages/folder.html" fibonacci 2

# Past its --max-calls, a page shows the run's first calls with a note.
run tools/step_calls.sh "$pages/first.html" --max-calls 100 fibonacci 16
if [ "$status" -ne 0 ] || [ -s "$work/err" ] ||
    [ "$(grep -o '^\["fibonacci",' "$pages/first.html" | wc -l)" -ne 100 ] ||
    ! grep -q 'The run made 3193 calls; this page shows the first 100' "$pages/first.html"; then
    fail "PageOverTheLimit: status $status, errors: $(cat "$work/err")"
fi
rm -f "$pages/first.html"

# 2000 calls, all of them, nested 2000 deep, with their frames; the page
# replaces the one before, readable as any file made here.
(umask 022 && run tools/step_calls.sh "$pages/kept.html" text_length "$(printf 'y%.0s' $(seq 1999))" &&
    echo "$status" >"$work/status")
if [ "$(cat "$work/status")" -ne 0 ] || [ -s "$work/err" ] ||
    [ "$(grep -o '^\["text_length",' "$pages/kept.html" | wc -l)" -ne 2000 ] ||
    [ "$(stat -c %a "$pages/kept.html")" != 644 ] || [ "$(ls -A "$pages")" != "$(printf 'folder.html\nkept.html')" ]; then
    fail "LongestSteppedText: status $(cat "$work/status"), errors: $(cat "$work/err"), left: $(ls -A "$pages")"
fi

# The steps as data: fibonacci(4)'s 9 calls and returns in order, each
# call's frame on top of its caller's.
run tools/step_calls.sh "$work/steps.json" fibonacci 4
if [ "$status" -ne 0 ] || [ -s "$work/err" ] ||
    [ "$(python3 -c 'import json, sys
steps = json.load(open(sys.argv[1]))["steps"]
print(" ".join("%s:%s" % (s["kind"], s.get("result", s["frames"][-1]["arguments"])) for s in steps))
print(all([f["call"] for f in s["frames"]][:-1] == [f["call"] for f in p["frames"]][:len(s["frames"]) - 1]
          for p, s in zip(steps, steps[1:]) if s["kind"] == "call"))' "$work/steps.json")" != \
        "$(printf '%s\n' "call:n = 4 call:n = 3 call:n = 2 call:n = 1 return:1 call:n = 0 return:1 return:2 call:n = 1 return:1 return:3 call:n = 2 call:n = 1 return:1 call:n = 0 return:1 return:2 return:5" True)" ]; then
    fail "StepsAsData: status $status, errors: $(cat "$work/err")"
fi

# fibonacci(6) memoised: 11 calls, the 4 repeats answered from memory, the
# 2 first calls of f(1) and f(0) base cases; the caption says it.
run tools/draw_calls.sh "$work/memo.svg" --memo fibonacci 6
if [ "$status" -ne 0 ]; then
    fail "Memoised: status $status, errors: $(cat "$work/err")"
else
    nodes=$(grep -c 'class="node"' "$work/memo.svg")
    remembered=$(grep -c 'fill="lightblue"' "$work/memo.svg")
    base_cases=$(grep -c 'fill="palegreen"' "$work/memo.svg")
    [ "$nodes $remembered $base_cases" = "11 4 2" ] &&
        grep -q '>remembering each result: 11 calls where the run made 25, 4 of them answered from memory<' \
            "$work/memo.svg" ||
        fail "Memoised: nodes, remembered, base cases: $nodes $remembered $base_cases"
fi
# A run that writes inside its calls would not write again memoised.
mkdir -p "$work/memo"
for run in "" "print_forward ab"; do
    # shellcheck disable=SC2086  # the routine and its argument, as words
    run tools/step_calls.sh "$work/memo/page.html" --memo $run
    [ "$status" -eq 2 ] && [ ! -s "$work/out" ] && [ -z "$(ls -A "$work/memo")" ] &&
        [ "$(cat "$work/err")" = "step_calls.sh: --memo: the run writes output inside its calls, which a memoised run would not write again: remembering results is for functions that only compute them" ] ||
        fail "MemoisedRefused ($run): status $status, errors: $(cat "$work/err")"
done

# The tree of fibonacci(4) growing: one frame for each of the 18 steps of
# its page (9 calls, each starting and returning). The first frame shows
# call 1 alone, its result not yet known, and the last every call with its
# result, as Graphviz draws those states of the picture (the line under
# the tree left out of the comparison).
run tools/animate_calls.sh "$work/fibonacci-4.gif" fibonacci 4
if [ "$status" -ne 0 ] || [ -s "$work/err" ]; then
    fail "Animation: status $status, errors: $(cat "$work/err")"
else
    mkdir "$work/frames"
    gifsicle --unoptimize --explode "$work/fibonacci-4.gif" -o "$work/frames/frame"
    frames=("$work"/frames/frame.*)
    # The plain picture of the same run, in the animation's font.
    plain=$(bash -c 'source recording/record_calls.sh && record_calls animation 200 10 120 fibonacci 4 &&
        python3 events/tree_picture.py --cut "$recording_dir/events"' |
        sed -e 's/fontname="monospace"/fontname="DejaVu Sans Mono"/' -e 's/^digraph calls {$/&\n    label="step";/')
    # Keeps the tree of the frame $1 in $2: what is drawn above the line
    # under it, whose width sets where the tree stands.
    tree_of() {
        convert "$1" -crop "+0-30" +repage -trim +repage "$2"
    }
    # Whether the frame $1 shows the tree Graphviz draws from the DOT on
    # standard input. The animation's colours are those of one palette for
    # all frames, so the edges of letters may differ a little in colour.
    drawn_as() {
        dot -Tgif -o "$work/expected.gif"
        tree_of "$work/expected.gif" "$work/expected.png"
        tree_of "$1" "$work/shown.png"
        [ "$(compare -metric AE -fuzz 25% "$work/expected.png" "$work/shown.png" null: 2>&1)" = 0 ]
    }
    blue='color="#1e6fd9", penwidth=4'
    # Call 1 alone, the call of the step, its result not known yet.
    sed -e '/^    c[0-9]* \[/{/^    c1 \[/!s/\];$/, style=invis];/}' -e 's/\( -> c[0-9]*\);$/\1 [style=invis];/' \
        -e "/^    c1 \\[/{s/= 5/= ?/;s/\\];\$/, $blue];/}" <<<"$plain" >"$work/first.dot"
    sed -e "/^    c1 \\[/s/\\];\$/, $blue];/" <<<"$plain" >"$work/last.dot"
    [ "${#frames[@]}" -eq 18 ] || fail "AnimationFrames: ${#frames[@]} frames"
    drawn_as "${frames[0]}" <"$work/first.dot" || fail "AnimationFirstFrame: not call 1 alone"
    drawn_as "${frames[-1]}" <"$work/last.dot" || fail "AnimationLastFrame: not the whole tree"
    # The same run makes the same bytes.
    run tools/animate_calls.sh "$work/again.gif" fibonacci 4
    cmp -s "$work/fibonacci-4.gif" "$work/again.gif" || fail "AnimationBytes: the two runs differ"
fi
# Past 400 steps, one line and nothing written.
mkdir "$work/animations"
run tools/animate_calls.sh "$work/animations/long.gif" print_backward "$(printf 'x%.0s' $(seq 150))"
[ "$status" -eq 2 ] && [ -z "$(ls -A "$work/animations")" ] &&
    [ "$(cat "$work/err")" = "animate_calls.sh: the run takes 452 steps, more than the 400 frames an animation holds" ] ||
    fail "AnimationTooLong: status $status, errors: $(cat "$work/err")"

# Command lines the scripts cannot read: one line, status 2, nothing
# written and nothing recorded (a stand-in uftrace on PATH notes any use).
stand_ins=$work/stand-ins
mkdir -p "$stand_ins"
printf '#!/bin/sh\ntouch "%s/uftrace-ran"\nexit 1\n' "$work" >"$stand_ins/uftrace"
chmod +x "$stand_ins/uftrace"
expect_command_line_refusal() {
    local name=$1 diagnostic=$2
    shift 2
    rm -f "$work/uftrace-ran" "$work"/*.svg "$work"/*.html
    run env PATH="$stand_ins:$PATH" "$@"
    if [ "$status" -ne 2 ] || [ -s "$work/out" ] || [ "$(cat "$work/err")" != "$diagnostic" ] ||
        [ -e "$work/uftrace-ran" ] || [ -n "$(find "$work" -maxdepth 1 -name '*.svg' -o -maxdepth 1 -name '*.html')" ]; then
        fail "$name: status $status, errors: $(cat "$work/err"), uftrace ran: $([ -e "$work/uftrace-ran" ] && echo yes || echo no)"
    fi
}
usage_line="usage: tools/draw_calls.sh OUT.svg [--memo] [--max-calls N] [--seconds N] [--wall-seconds N] [ROUTINE ARGS... | --source FILE.c|FILE.cpp [ARGS...]]"
expect_command_line_refusal "OutForgotten" \
    "draw_calls.sh: the file to write comes first; $usage_line" tools/draw_calls.sh --source x.cpp
expect_command_line_refusal "OutForgottenBeforeARoutine" \
    "draw_calls.sh: the file to write must be named NAME.svg, got 'fibonacci'" tools/draw_calls.sh fibonacci 4
expect_command_line_refusal "PageNamedAsAPicture" \
    "step_calls.sh: the file to write must be named NAME.html, got '$work/a.svg'" \
    tools/step_calls.sh "$work/a.svg" fibonacci 4
expect_command_line_refusal "LinesOfARoutine" \
    "step_calls.sh: --lines steps through the lines of a program of your own (--source FILE.c or FILE.cpp)" \
    tools/step_calls.sh "$work/a.html" --lines fibonacci 4
expect_command_line_refusal "LinesOfAPicture" \
    "draw_calls.sh: unknown option --lines; $usage_line" \
    tools/draw_calls.sh "$work/a.svg" --lines --source x.cpp
expect_command_line_refusal "UnknownOption" \
    "trace_calls.sh: unknown option --max; usage: tools/trace_calls.sh [--max-calls N] [--seconds N] [--wall-seconds N] [ROUTINE ARGS... | --source FILE.c|FILE.cpp [ARGS...]]" \
    tools/trace_calls.sh --max 3 fibonacci 2
expect_command_line_refusal "SourceWithoutAFile" \
    "trace_calls.sh: --source expects FILE.c or FILE.cpp [ARGS...]" tools/trace_calls.sh --source
expect_command_line_refusal "NoCallsShown" \
    "trace_calls.sh: --max-calls must be a whole number from 1 to 200, got '0'" \
    tools/trace_calls.sh --max-calls 0 fibonacci 2
expect_command_line_refusal "MoreCallsThanAPageShows" \
    "step_calls.sh: --max-calls must be a whole number from 1 to 100000, got '100001'" \
    tools/step_calls.sh "$work/a.html" --max-calls 100001 fibonacci 2
expect_command_line_refusal "SecondsNotANumber" \
    "trace_calls.sh: --seconds must be a whole number from 1 to 3600, got '1.5'" \
    tools/trace_calls.sh --seconds 1.5 --source x.cpp
expect_command_line_refusal "OptionWithoutItsNumber" \
    "trace_calls.sh: --wall-seconds expects a number" tools/trace_calls.sh --wall-seconds
expect_command_line_refusal "PictureInAMissingFolder" \
    "draw_calls.sh: cannot write $work/missing/a.svg: No such file or directory" \
    tools/draw_calls.sh "$work/missing/a.svg" fibonacci 2
mkdir -p "$work/folders/folder.svg"
expect_command_line_refusal "PictureOverAFolder" \
    "draw_calls.sh: cannot write $work/folders/folder.svg: it is a folder" \
    tools/draw_calls.sh "$work/folders/folder.svg" fibonacci 2
[ -z "$(ls -A "$work/folders/folder.svg")" ] || fail "PictureOverAFolder: wrote into the folder"

# A picture that cannot be drawn leaves the one before as it was.
mkdir -p "$work/kept"
echo "the picture before" >"$work/kept/a.svg"
run tools/draw_calls.sh "$work/kept/a.svg" fibonacci 46
[ "$status" -eq 2 ] && [ "$(cat "$work/kept/a.svg")" = "the picture before" ] &&
    [ "$(ls -A "$work/kept")" = a.svg ] || fail "PictureKept: status $status, left: $(ls -A "$work/kept")"

run tools/step_calls.sh --help
[ "$status" -eq 0 ] && [ ! -s "$work/err" ] && grep -q -- '--source FILE.c|FILE.cpp' "$work/out" ||
    fail "Help: status $status, $(cat "$work/out")"

# A smaller limit is an option; settings of the same names in the
# environment change nothing.
cat >"$work/expected" <<'LISTING'
fibonacci(2) {
  fibonacci(1) = 1;
  fibonacci(0) = 1;
} = 2; /* fibonacci */
LISTING
expect_listing "LimitAsAnOption" --max-calls 3 fibonacci 2
expect_refusal "LimitAsAnOptionRefuses" \
    "trace_calls.sh: fibonacci makes 5 calls here, more than the 3 a listing can show readably" \
    --max-calls 3 fibonacci 3
run env max_calls=1 max_traced_calls=1 cut_long_runs=true out=x run=x tools/trace_calls.sh fibonacci 2
[ "$status" -eq 0 ] && [ ! -s "$work/err" ] && diff -u "$work/expected" "$work/out" ||
    fail "SettingsInTheEnvironment: status $status, errors: $(cat "$work/err")"

# The build's messages show when it fails, after one line saying it is
# under way (a stand-in cmake that finds work to do and fails).
printf '#!/bin/sh\ncase "$*" in *" -n"*) echo "[1/1] Linking" ;; *) echo "error: broken" >&2; exit 1 ;; esac\n' \
    >"$stand_ins/cmake"
chmod +x "$stand_ins/cmake"
run env PATH="$stand_ins:$PATH" tools/trace_calls.sh fibonacci 2
rm "$stand_ins/cmake"
[ "$status" -eq 2 ] && [ ! -s "$work/out" ] &&
    [ "$(cat "$work/err")" = "$(printf '%s\n' "trace_calls.sh: building the trace preset ..." \
        "error: broken" "trace_calls.sh: cannot build the trace preset")" ] ||
    fail "BuildFails: status $status, errors: $(cat "$work/err")"

# The tools follow exactly the routines the explorer runs.
followed=$(grep -v -e '^#' -e '^$' recording/routines.tsv | cut -f 1 | sort)
offered=$(build/trace/explore/recursion_explore --help | sed -n 's/^  \([a-z_]*\) .*/\1/p' | sort)
[ -n "$followed" ] && [ "$followed" = "$offered" ] ||
    fail "RoutinesFollowed: the table names $(tr '\n' ' ' <<<"$followed")," \
        "the explorer runs $(tr '\n' ' ' <<<"$offered")"

# A replay of a run that was pre-empted carries scheduler notes between its
# calls; the listing is the same as without them.
replay_without=$'fibonacci(2) {\n  fibonacci(1) = 1;\n  fibonacci(0) = 1;\n} = 2; /* fibonacci */'
replay_with=$'fibonacci(2) {\n  /* linux:schedule (pre-empted) */\n  fibonacci(1) = 1;\n'
replay_with+=$'  /* linux:schedule (pre-empted) */\n  fibonacci(0) = 1;\n} = 2; /* fibonacci */'
to_listing() {
    python3 recording/uftrace_to_events.py | python3 events/listing.py
}
if [ "$(to_listing <<<"$replay_with")" != "$(to_listing <<<"$replay_without")" ] ||
    [ "$(to_listing <<<"$replay_without")" != "$replay_without" ]; then
    fail "SchedulerNotes: $(to_listing <<<"$replay_with")"
fi

finish
