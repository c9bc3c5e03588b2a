#!/usr/bin/env bash
# Checks that a run the recorder cannot follow (recording/run_control.py,
# UNFOLLOWABLE) ends where it starts to be one, with one note that says why,
# never with steps it made up: a table of programs of tests/recording/, each
# with the calls recorded before that point and the note.
#
# Usage: tests/recording/unfollowable_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

# Makes the test's folder $work, removed when the test ends.
source tests/support/script_test_support.sh

# PROGRAM|THE CALLS RECORDED|THE NOTE
cases="second_thread.cpp|fibonacci(n = 3) fibonacci(n = 2) fibonacci(n = 1) fibonacci(n = 0) fibonacci(n = 1)|the program starts a second thread, which the recorder cannot follow: it was stopped there, and the steps end where it started it
long_jump.c|down(n = 2) down(n = 1) down(n = 0)|the program jumps out of its calls with longjmp, which the recorder cannot follow: it was stopped there, and the steps end where it jumped"

while IFS='|' read -r program calls note; do
    for lines in false true; do
        run bash -c 'source recording/record_calls.sh
            recording_dir=$(mktemp -d "$1/recording.XXXXXX")
            lines=$3
            record_calls page 100 20 120 --source "$2"
            cat "$recording_dir/events"' test "$work" "tests/recording/$program" "$lines"
        if [ "$status" -ne 0 ]; then
            fail "$program (lines: $lines): recording: status $status: $(cat "$work/err")"
            continue
        fi
        told=$(awk -F '\t' '$1 == "call" { printf "%s%s(%s)", sep, $2, $3; sep = " " }' "$work/out")
        [ "$told" = "$calls" ] || fail "$program (lines: $lines): calls: $told"
        told=$(awk -F '\t' '$1 == "note" { print $2 }' "$work/out")
        [ "$told" = "$note" ] || fail "$program (lines: $lines): notes: $told"
    done
done <<<"$cases"
finish
