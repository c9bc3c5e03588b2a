#!/usr/bin/env bash
# Checks which runs of learners' programs --memo shows and which it refuses
# (events/memoised.py), from real recordings: a table of programs, each with
# the line it is refused with, or none for a run shown memoised. A call
# that writes, that changes a global, an object or a waiting call's
# variable through a reference is refused, and so is a call answered from
# memory once a global it may read has changed (N-queens on a global
# board); a pure fibonacci and a path count around walls that nothing
# changes are shown, answering calls from memory. Plainly, each run writes
# what the program writes, and is refused with the same line.
#
# Usage: tests/recording/memo_purity_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

# Makes the test's folder $work, removed when the test ends.
source tests/support/script_test_support.sh

cat >"$work/fibonacci.cpp" <<'PROGRAM'
#include <cstdio>

int fibonacci(int n)
{
    if (n < 2) {
        return 1;
    }
    return fibonacci(n - 1) + fibonacci(n - 2);
}

int main()
{
    std::printf("%d\n", fibonacci(5));
}
PROGRAM

to_themselves="remembering results is for functions that change nothing but their own variables"
arguments_alone="remembering results is for functions whose results depend on their arguments alone"
# PROGRAM|ARGUMENTS|ITS OUTPUT|THE LINE IT IS REFUSED WITH (empty: shown,
# with calls answered from memory)
cases="$work/fibonacci.cpp||8|
tests/recording/fibonacci_remembered.cpp||21|
tests/recording/grid_paths.cpp||4 paths|
tests/recording/queens_global.cpp||2 solutions|solve may read the global \`board\`, which changes between two of its calls with the same arguments, solve(row = 2): $arguments_alone
tests/recording/hanoi_moves.cpp||A -> C A -> B C -> B A -> C B -> A B -> C A -> C 7 moves|the run writes output inside its calls, which a memoised run would not write again: remembering results is for functions that only compute them
tests/recording/bst_insert.cpp||1 0|call 2, insert(root = → @1, key = 2), changes the Node @1 that a pointer leads to: $to_themselves
tests/recording/global_counter.cpp|||call 4, visit(n = 1), changes the global \`total\`: $to_themselves
tests/recording/digits.cpp|||call 3, collect_digits(n = 4, digits = {}), changes \`digits\`, which is call 2's \`digits\`: $to_themselves
examples/hanoi.cpp|2||the run writes output inside its calls, which a memoised run would not write again: remembering results is for functions that only compute them"

# Records PROGRAM with ARGS, with OPTION (--memo or nothing), into
# $work/events and $work/output, and tells why the run cannot be shown
# memoised (memo_refusal) in $work/refusal.
record() {
    local option=$1
    shift
    # shellcheck disable=SC2016  # the script of bash -c
    bash -c 'option=$1; shift; source recording/record_calls.sh &&
        record_calls page 2000 10 60 $option --source "$@" && memo_refusal >"$0/refusal" &&
        cp "$recording_dir/events" "$recording_dir/output" "$0/"' "$work" "$option" "$@" </dev/null 2>"$work/record.err"
}

while IFS='|' read -r program arguments output refusal; do
    # shellcheck disable=SC2086  # the arguments, as words
    run tools/step_calls.sh "$work/page.html" --memo --source "$program" $arguments
    if [ -z "$refusal" ]; then
        [ "$status" -eq 0 ] && [ ! -s "$work/err" ] && grep -q '"memo": {' "$work/page.html" ||
            fail "$program: not shown memoised: status $status: $(cat "$work/err")"
    else
        [ "$status" -eq 2 ] && [ "$(cat "$work/err")" = "step_calls.sh: --memo: $refusal" ] ||
            fail "$program: status $status, errors: $(cat "$work/err")"
    fi
    rm -f "$work/page.html"
    [ -n "$output" ] || continue
    # Without --memo: the plain run, its output as the program writes it,
    # refused with the same line (what the studio shows of a run it cannot
    # show memoised: studio/sandboxed_run.sh records it again plainly).
    # shellcheck disable=SC2086
    record "" "$program" $arguments
    [ "$(tr '\n' ' ' <"$work/output")" = "$output " ] && [ "$(cat "$work/refusal")" = "$refusal" ] ||
        fail "$program plainly: output $(cat "$work/output"), refusal $(cat "$work/refusal") $(cat "$work/record.err")"
    # With --memo, a run shown memoised answers calls from memory and
    # writes what the plain run writes.
    if [ -z "$refusal" ]; then
        # shellcheck disable=SC2086
        record --memo "$program" $arguments
        grep -q '^remembered' "$work/events" && [ "$(tr '\n' ' ' <"$work/output")" = "$output " ] ||
            fail "$program memoised: output $(cat "$work/output"), no call answered from memory"
    fi
done <<<"$cases"
finish
