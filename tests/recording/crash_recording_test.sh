#!/usr/bin/env bash
# Checks what the recorder tells of a run that a signal ends
# (recording/crash_report.py): a table of the crashes of
# tests/recording/crashes.cpp, each with the crash event it must give (the
# signal and the sentence that follows "crashes: ") and the line the call
# stopped on, from its frame event crashed (or main's, for a crash in main).
#
# Usage: tests/recording/crash_recording_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

# Makes the test's folder $work, removed when the test ends.
source tests/support/script_test_support.sh

program=tests/recording/crashes.cpp
line_of() {
    grep -n -F -- "$1" "$program" | head -n 1 | cut -d: -f1
}

# ARGUMENT|SIGNAL|SENTENCE|THE LINE OF THE CALL IT STOPPED
cases="1|SIGSEGV|it follows root->left, a null pointer, and the system stops the program with signal SIGSEGV (Segmentation fault)|$(line_of 'return root->left->key;')
2|SIGFPE|it makes an arithmetic error, such as a division by zero, and the system stops the program with signal SIGFPE (Floating point exception)|$(line_of 'return a / b;')
3|SIGABRT|the program aborts itself with signal SIGABRT (Aborted), as a failed assert or an exception that nothing catches does|$(line_of 'assert(n > 0);')
4|SIGSEGV|it reaches memory that is not the program's, and the system stops the program with signal SIGSEGV (Segmentation fault)|$(line_of 'return p[100000000];')
5|SIGSEGV|it follows missing, a null pointer, and the system stops the program with signal SIGSEGV (Segmentation fault)|$(line_of 'return missing->key;')
6|SIGSEGV|it returns to a place that its stack no longer holds (an array written past its end wrote over it), and the system stops the program with signal SIGSEGV (Segmentation fault)|$(( $(line_of 'overwrite(text, d - 1);') + 1 ))"

while IFS='|' read -r argument signal sentence line; do
    run bash -c 'source recording/record_calls.sh
        recording_dir=$(mktemp -d "$1/recording.XXXXXX")
        record_calls page 100 20 120 --source "$2" "$3"
        cat "$recording_dir/events"' test "$work" "$program" "$argument"
    if [ "$status" -ne 0 ]; then
        fail "$argument: recording: status $status: $(cat "$work/err")"
        continue
    fi
    told=$(awk -F '\t' '$1 == "crash" { print $2 "|" $3; crashed = 1 } crashed && $1 == "frame" { print $3 }' \
        "$work/out")
    [ "$told" = "$signal|$sentence"$'\n'"$line" ] || fail "$argument: told: $told"
    # The crash comes after the last call, before the note on how the run
    # ended.
    [ "$(cut -f 1 "$work/out" | grep -v -x -e frame -e globals -e object -e value | tail -n 2 | tr '\n' ' ')" = "crash note " ] ||
        fail "$argument: the crash is not where it belongs: $(cut -f 1 "$work/out" | tail -n 4 | tr '\n' ' ')"
done <<<"$cases"
finish
