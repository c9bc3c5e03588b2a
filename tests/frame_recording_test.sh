#!/usr/bin/env bash
# Checks the frame events of a learner's program (recording/frame_states.py):
# the lines and variables the recorder tells for each call as it starts,
# for its caller, and as it returns, against gdb itself stopped at the same
# moments by breakpoints on the function and on its return lines, in a
# build of the same file without the recorder (tests/frame_states_check.py).
# The file has a std::string and a std::vector that change between calls,
# and locals declared after the recursive call, which must be not set yet
# while it runs; and a recursive call whose result is unused, which returns
# to the first address of a line holding a return.
#
# Usage: tests/frame_recording_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

source tests/script_test_support.sh

cp tests/frame_states_program.cpp "$work/walk.cpp"

# The recorder's frame events, each as WHOSE LINE then NAME=VALUE fields
# without their places (an empty VALUE for a local not set yet), the line of
# a new call left out: it is where the call starts, which gdb does not stop
# at.
run bash -c 'source recording/record_calls.sh
    recording_dir=$(mktemp -d "$1/recording.XXXXXX")
    record_calls page 100 20 120 --source "$1/walk.cpp"
    cat "$recording_dir/events"' test "$work"
if [ "$status" -ne 0 ]; then
    fail "recording: status $status: $(cat "$work/err")"
fi
awk -F '\t' '$1 == "frame" {
        line = $2 == "new" ? "-" : $3
        for (i = 4; i + 2 <= NF; i += 3) line = line " " $i "=" $(i + 2)
        print $2 " " line
    }' "$work/out" >"$work/recorded"

# The same moments in gdb.
mapfile -t options < <(grep -v -e '^#' -e '^$' cmake/recorded_build_options.txt)
g++ -std=c++20 "${options[@]}" -o "$work/walk" "$work/walk.cpp" || fail "cannot build walk.cpp"
FRAMES_FUNCTIONS="walk walk_back" FRAMES_OUT=$work/stacks \
    gdb -nx -batch -x tests/frame_states_check.py --args "$work/walk" \
    >"$work/gdb.out" 2>"$work/gdb.err" ||
    fail "gdb: $(tail -n 3 "$work/gdb.err")"
# As the recorder tells them: a call that starts and the call it was made
# from, and a call on the line of its return.
python3 -c '
import json, sys
for stop in map(json.loads, open(sys.argv[1])):
    stack = stop["stack"]
    line, fields = stack[-1]
    if stop["kind"] == "call":
        print(" ".join(["new", "-"] + fields))
        if len(stack) > 1:
            print(" ".join(["caller", str(stack[-2][0])] + stack[-2][1]))
    else:
        print(" ".join(["returned", str(line)] + fields))
' "$work/stacks" >"$work/expected" || fail "cannot read gdb's frames"

if [ ! -s "$work/expected" ]; then
    fail "gdb told no frame"
elif ! diff -u "$work/expected" "$work/recorded"; then
    fail "the recorded frames differ from gdb's"
fi
finish
