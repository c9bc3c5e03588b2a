#!/usr/bin/env bash
# Checks that --memo predicts what a memoised fibonacci really does: the
# calls of examples/fibonacci_memo.cpp, as the recorder lists them, are
# those that the memoised view of the plain fibonacci's run makes, compared
# on n (the table of values is an argument too), for n from 0 to 15; and
# the example makes 2n - 1 calls for n from 1 to 30.
#
# Usage: tests/recording/memo_example_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source tests/support/script_test_support.sh

# Prints, one a line, n of each call of a run recorded with RUN..., memoised
# first with --memo. A recorder's n is the first argument: "15" or "n = 15".
calls_of() {
    # shellcheck disable=SC2016  # the script of bash -c
    bash -c 'source recording/record_calls.sh && memo=$1 && shift &&
        record_calls page 2000 10 120 "$@" && { ! $memo || remember_results; } &&
        awk -F "\t" "\$1 == \"call\" { sub(/^n = /, \"\", \$3); sub(/,.*/, \"\", \$3); print \$3 }" \
            "$recording_dir/events"' _ "$@"
}

for n in $(seq 0 15); do
    calls_of true fibonacci "$n" >"$work/predicted" || fail "Predicted $n: the plain run failed"
    calls_of false --source examples/fibonacci_memo.cpp "$n" >"$work/real" ||
        fail "Real $n: the example's run failed"
    diff -u "$work/predicted" "$work/real" >"$work/diff" || fail "Prediction $n: $(cat "$work/diff")"
    [ "$n" -eq 0 ] || [ "$(wc -l <"$work/real")" -eq $((2 * n - 1)) ] || fail "Calls $n: $(wc -l <"$work/real")"
done

for n in $(seq 16 30); do
    calls=$(calls_of false --source examples/fibonacci_memo.cpp "$n" | wc -l)
    [ "$calls" -eq $((2 * n - 1)) ] || fail "Calls $n: $calls"
done

finish
