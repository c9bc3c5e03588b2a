#!/usr/bin/env bash
# How many calls a second the recorder of a learner's own program (the
# scripts' --source, recording/gdb_recording.sh) records, with the calls
# nested 10, 200 and 2000 deep, and in fibonacci's shallow, wide tree: a
# stop in gdb should cost the same however deep the calls are.
#
# Each run records about 2,000 calls of one program, whose argument chooses
# the shape: a recursion DEPTH calls deep, repeated until it has made 2,000
# calls, or fibonacci 15 (1,973 calls, 15 deep). The time the calls took is
# the run's time less that of a run of the same program that makes no call,
# which builds the program and starts gdb as well; the best of REPEATS
# runs counts. The goal is at least 300 calls a second at every depth on an
# idle machine: the load averages before and after say how idle it was.
# Exits with status 1 when a rate misses the goal.
#
# Usage: bench/recording_rate.sh [REPEATS]   (default 2)
# Needs: g++ and gdb, on x86-64 Linux.
set -euo pipefail
cd "$(dirname "$0")/.."

repeats=${1:-2}
goal=300
[[ $repeats =~ ^[1-9][0-9]*$ ]] || { echo "recording_rate.sh: REPEATS is a whole number from 1 on" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/shapes.cpp" <<'PROGRAM'
#include <cstdlib>
#include <cstring>
int down(int n) { return n == 0 ? 0 : down(n - 1) + 1; }
int fibonacci(int n) { return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2); }
// shapes DEPTH REPEATS: down(DEPTH - 1), REPEATS times; shapes fibonacci N.
int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "fibonacci") == 0) {
        return fibonacci(std::atoi(argv[2])) > 0 ? 0 : 1;
    }
    const int depth = std::atoi(argv[1]);
    const int repeats = std::atoi(argv[2]);
    for (int i = 0; i < repeats; ++i) {
        down(depth - 1);
    }
    return 0;
}
PROGRAM

# Records one run of the program with ARGS; prints the seconds it took and
# the calls recorded.
record() {
    local started=$EPOCHREALTIME recorded
    # shellcheck disable=SC2016  # the script of bash -c
    recorded=$(bash -c 'source recording/record_calls.sh &&
        record_calls page 2000 60 600 --source "$@" && awk "\$1 == \"recorded\" { print \$2 }" "$recording_dir/summary"' \
        _ "$work/shapes.cpp" "$@") || { echo "recording_rate.sh: the run with $* failed" >&2; exit 2; }
    awk -v from="$started" -v to="$EPOCHREALTIME" -v calls="$recorded" \
        'BEGIN { printf "%.3f %d\n", to - from, calls }'
}

# The least time of REPEATS runs with ARGS, and the calls they recorded.
best_of_runs() {
    local run result seconds calls best=
    for ((run = 0; run < repeats; run++)); do
        result=$(record "$@")
        read -r seconds calls <<<"$result"
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
        fi
    done
    echo "$best $calls"
}

echo "load averages before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
result=$(best_of_runs 1 0)
baseline=${result%% *}
printf '%-26s %6.2f s\n' "a run with no call:" "$baseline"
status=0
while IFS='|' read -r label arguments; do
    read -ra arguments <<<"$arguments"
    result=$(best_of_runs "${arguments[@]}")
    read -r seconds calls <<<"$result"
    rate=$(awk -v s="$seconds" -v b="$baseline" -v c="$calls" 'BEGIN { printf "%d", c / (s - b) }')
    printf '%-26s %6.2f s, %4d calls: %4d calls/s\n' "$label:" "$seconds" "$calls" "$rate"
    [ "$rate" -ge "$goal" ] || status=1
done <<'SHAPES'
depth 10 (200 times)|10 200
depth 200 (10 times)|200 10
depth 2000|2000 1
fibonacci 15 (15 deep)|fibonacci 15
SHAPES
echo "load averages after:  $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "goal: at least $goal calls/s at every depth on an idle machine"
exit "$status"
