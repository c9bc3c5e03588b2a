#!/usr/bin/env bash
# Checks which runs of learners' programs --memo shows and which it refuses
# (events/memoised.py), from real recordings: a table of programs, each with
# the line it is refused with, or none for a run shown memoised. A call
# that writes, that changes a global, or that changes a waiting call's
# variable through a reference is refused; a pure fibonacci is shown.
#
# Usage: tests/memo_purity_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

# Makes the test's folder $work, removed when the test ends.
source tests/script_test_support.sh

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
# PROGRAM|ARGUMENTS|THE LINE IT IS REFUSED WITH (empty: shown)
cases="$work/fibonacci.cpp||
tests/recording/global_counter.cpp||call 4, visit(n = 1), changes the global \`total\`: $to_themselves
tests/recording/digits.cpp||call 3, collect_digits(n = 4, digits = {}), changes \`digits\`, which is call 2's \`digits\`: $to_themselves
examples/hanoi.cpp|2|the run writes output inside its calls, which a memoised run would not write again: remembering results is for functions that only compute them"

while IFS='|' read -r program arguments refusal; do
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
done <<<"$cases"
finish
