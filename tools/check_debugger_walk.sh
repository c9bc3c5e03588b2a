#!/usr/bin/env bash
# Runs the debug build under gdb, stops in print_backward at the terminator
# and checks that the backtrace shows the seven nested calls on "abcdef" and
# main below them, as the recursion guide says.
#
# Usage: tools/check_debugger_walk.sh   (after building the debug preset)
set -euo pipefail
cd "$(dirname "$0")/.."

program=build/debug/recursion_demo
[ -x "$program" ] || { echo "check_debugger_walk.sh: build the debug preset first" >&2; exit 2; }

backtrace=$(gdb -q -batch -ex 'break print_backward if *text == 0' -ex run -ex backtrace \
    "$program" 2>&1 | grep '^#')
printf '%s\n' "$backtrace"

expected_texts=('""' '"f"' '"ef"' '"def"' '"cdef"' '"bcdef"' '"abcdef"')
for frame in "${!expected_texts[@]}"; do
    grep -q "^#$frame .*print_backward (text=0x[0-9a-f]* ${expected_texts[$frame]})" \
        <<<"$backtrace" || { echo "check_debugger_walk.sh: frame $frame is not print_backward on ${expected_texts[$frame]}" >&2; exit 1; }
done
grep -q '^#7 .* main ' <<<"$backtrace" || { echo "check_debugger_walk.sh: frame 7 is not main" >&2; exit 1; }
[ "$(wc -l <<<"$backtrace")" -eq 8 ] || { echo "check_debugger_walk.sh: expected 8 frames" >&2; exit 1; }
echo "check_debugger_walk.sh: seven print_backward frames above main"
