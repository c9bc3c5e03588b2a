#!/usr/bin/env bash
# The cost of one run of recursion_demo, measured in instructions with
# valgrind's callgrind (repeatable, unlike wall time), beside that of an empty
# program built and linked the same way. The program's own work should add at
# most 10% to a bare process. Also checks with strace that a run with its
# output redirected to a file makes exactly one write system call.
#
# Usage: bench/run_cost.sh [BUILD_DIR]   (default: build/default)
# Needs: valgrind, strace, and a build of the default preset.
set -euo pipefail

build_dir=${1:-build/default}
program=$build_dir/recursion_demo
baseline=$build_dir/bench/empty_program
limit=1.10

for tool in valgrind strace; do
    command -v "$tool" >/dev/null || { echo "run_cost.sh: $tool is not installed" >&2; exit 2; }
done
for binary in "$program" "$baseline"; do
    [ -x "$binary" ] || { echo "run_cost.sh: $binary is missing; build the default preset first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the number of instructions one run of $1 executes, or ends the
# script when valgrind fails or its report holds no count: a measurement
# that did not happen must not pass for a small one.
instructions() {
    if ! valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" >"$work/out" 2>"$work/log"; then
        echo "run_cost.sh: valgrind failed on $1:" >&2
        cat "$work/log" >&2
        exit 2
    fi
    local count
    count=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/log")
    if ! [[ $count =~ ^[1-9][0-9]*$ ]]; then
        echo "run_cost.sh: no instruction count in valgrind's report on $1" >&2
        exit 2
    fi
    echo "$count"
}

program_count=$(instructions "$program")
baseline_count=$(instructions "$baseline")
ratio=$(awk -v p="$program_count" -v b="$baseline_count" 'BEGIN { printf "%.3f", p / b }')
printf 'instructions, empty program:   %9d\n' "$baseline_count"
printf 'instructions, recursion_demo:  %9d\n' "$program_count"
printf 'ratio:                         %9s (target: at most %s)\n' "$ratio" "$limit"

strace -f -qq -e trace=write,writev,pwrite64,pwritev -o "$work/trace" "$program" >"$work/out" ||
    { echo "run_cost.sh: strace failed on $program" >&2; exit 2; }
[ -s "$work/out" ] || { echo "run_cost.sh: the traced run wrote nothing" >&2; exit 2; }
writes=$(grep -c -E '^([0-9]+ +)?(write|writev|pwrite64|pwritev)\(' "$work/trace" || true)
printf 'write system calls, output to a file: %s (target: 1)\n' "$writes"

status=0
if awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r > l) }'; then
    echo "run_cost.sh: the run costs more than $limit times an empty program" >&2
    status=1
fi
if [ "$writes" != 1 ]; then
    echo "run_cost.sh: expected exactly one write system call, saw $writes" >&2
    status=1
fi
exit "$status"
