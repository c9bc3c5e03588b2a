#!/usr/bin/env bash
# Checks the frame events of a learner's program (recording/frame_states.py):
# the lines and variables the recorder tells for each call as it starts,
# for its caller, and as it leaves, against gdb itself, which steps through
# a build of the same file without the recorder (tests/support/frame_states_check.py,
# compared by tests/support/frame_stacks.py). The programs are
# tests/recording/frame_states_program.cpp, with a std::string and a std::vector that
# change between calls, locals declared after the recursive call, which must
# be not set yet while it runs, and a recursive call whose result is unused,
# which returns to where a return statement starts; and the classic programs
# of tests/recording/ (tests/support/frame_stacks.py lists them): merge sort with
# its early `return;` on the line of a condition, a local vector destroyed
# as merge returns, quicksort, a tree and a list of Node*, backtracking
# that pushes and pops, N-queens, a flood fill on a grid, a palindrome on
# indices, a global counter, pointers into main's array, to main's nodes
# and counter and to nodes on the heap, a tree deleted children first (its
# pointers left dangling), and a tree built through a Node** that points at
# nodes' fields; and in C, a sum over an array that malloc hands out and a
# recursion fills, a list of struct node built, reversed and freed, and C
# that C++ refuses (designated initialisers, restrict, _Bool, variables
# named new and class), compiled as C; each also with its line
# steps, which must stop where gdb's own breakpoints on its lines stop, with
# the same stack. At every step, what the pointers lead to must be what gdb
# finds there: the objects with their fields or deleted, and the variables
# changed through a pointer.
#
# Usage: tests/recording/frame_recording_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

# Makes the test's folder $work, removed when the test ends.
source tests/support/script_test_support.sh

# Each a line: the program, then the arguments it is run with.
programs=(tests/recording/frame_states_program.cpp)
mapfile -t -O 1 programs < <(python3 -c 'import sys; sys.path.insert(0, "tests/support")
from frame_stacks import CORPUS, CORPUS_ARGUMENTS
print("\n".join(" ".join(["tests/recording/" + name] + CORPUS_ARGUMENTS.get(name, [])) for name in CORPUS))')

# Each program is recorded as the page records it, then with its line
# steps too (--lines), where gdb stops at each line as its own breakpoints
# on them would; its listing is the same run's.
for entry in "${programs[@]}"; do
    read -r -a arguments <<<"$entry"
    program=${arguments[0]}
    arguments=("${arguments[@]:1}")
    file=$(basename "$program")
    name=${file%.*}
    cp "$program" "$work/$file"
    for lines in false true; do
        run bash -c 'source recording/record_calls.sh
            recording_dir=$(mktemp -d "$1/recording.XXXXXX")
            lines=$3
            record_calls page 500 20 120 --source "$1/$2" "${@:4}"
            cat "$recording_dir/events"' test "$work" "$file" "$lines" "${arguments[@]}"
        if [ "$status" -ne 0 ]; then
            fail "$name (lines: $lines): recording: status $status: $(cat "$work/err")"
            continue
        fi
        mv "$work/out" "$work/$name.events"
        if ! $lines; then
            # tools/trace_calls.sh lists the same run as the page's events,
            # recorded again its own way (at call level where it can).
            python3 events/listing.py "$work/$name.events" >"$work/$name.listing"
            run tools/trace_calls.sh --source "$work/$file" "${arguments[@]}"
            [ "$status" -eq 0 ] && diff -u "$work/$name.listing" "$work/out" >"$work/listing.diff" ||
                fail "$name: tools/trace_calls.sh: status $status, $(cat "$work/err" "$work/listing.diff")"
        fi
        checked=()
        ! $lines || checked=(--lines)
        run python3 tests/support/frame_stacks.py "${checked[@]}" "$work/$name.events" "$work/$file" "${arguments[@]}"
        if [ "$status" -ne 0 ]; then
            fail "$name (lines: $lines): the recorded frames differ from gdb's: $(cat "$work/out" "$work/err")"
        fi
    done
done
finish
