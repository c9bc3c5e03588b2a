#!/usr/bin/env bash
# Checks tools/trace_calls.sh and tools/draw_calls.sh on inputs the guide
# does not show: texts with bytes that must be escaped, the limit on the
# number of calls, refused input, and the call tree's nodes and marks; and
# what tools/step_calls.sh refuses (its pages are checked in a browser by
# step_page_test.py).
#
# Usage: tests/trace_scripts_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source tests/script_test_support.sh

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

# A step-through page is refused past 2000 calls, for input the explorer
# refuses, and where it cannot be written: one line, a non-zero status, and
# the page that was there before left whole, with nothing beside it.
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
expect_page_refusal "PageOverTheLimit" \
    "step_calls.sh: fibonacci makes 3193 calls here, more than the 2000 a step-through page can show readably" \
    "$pages/kept.html" fibonacci 16
expect_page_refusal "PageOfTextOverTheLimit" \
    "step_calls.sh: text_length makes 2001 calls here, more than the 2000 a step-through page can show readably" \
    "$pages/kept.html" text_length "$(printf 'y%.0s' $(seq 2000))"
expect_page_refusal "PageOfInputTheExplorerRefuses" \
    "recursion_explore: fibonacci: n must be 0 to 45, got 46" "$pages/kept.html" fibonacci 46
expect_page_refusal "PageInAMissingFolder" \
    "step_calls.sh: cannot write $pages/missing/page.html: No such file or directory" \
    "$pages/missing/page.html" fibonacci 2
expect_page_refusal "PageOverAFolder" \
    "step_calls.sh: cannot write $pages/folder.html: it is a folder" "$pages/folder.html" fibonacci 2

# 2000 calls are the most a page shows, all of them, nested 2000 deep; the
# page replaces the one before, readable as any file made here.
(umask 022 && run tools/step_calls.sh "$pages/kept.html" text_length "$(printf 'y%.0s' $(seq 1999))" &&
    echo "$status" >"$work/status")
if [ "$(cat "$work/status")" -ne 0 ] || [ -s "$work/err" ] ||
    [ "$(grep -o '\["call", "text_length"' "$pages/kept.html" | wc -l)" -ne 2000 ] ||
    [ "$(stat -c %a "$pages/kept.html")" != 644 ] || [ "$(ls -A "$pages")" != "$(printf 'folder.html\nkept.html')" ]; then
    fail "LongestSteppedText: status $(cat "$work/status"), errors: $(cat "$work/err"), left: $(ls -A "$pages")"
fi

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
