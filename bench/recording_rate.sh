#!/usr/bin/env bash
# How many calls a second the gdb recorder of a learner's own program (the
# scripts' --source for a run read step by step,
# recording/gdb_recording.sh) records, with the calls nested 10, 200 and
# 2000 deep, and in fibonacci's shallow, wide tree: a
# stop in gdb should cost the same however deep the calls are. Each shape is
# recorded twice: as always, with each call's parameters, locals and lines
# (its frames), and without them, to tell what the frames cost.
#
# Each run records about 2,000 calls of one program, whose argument chooses
# the shape: a recursion DEPTH calls deep, repeated until it has made 2,000
# calls, or fibonacci 15 (1,973 calls, 15 deep). Its functions keep a local
# and return from two lines, as a learner's do. The time the calls took is
# the run's time less that of a run of the same program that makes no call,
# which builds the program and starts gdb as well; the best of REPEATS
# runs counts. The goals, on an idle machine (the load averages before and
# after say how idle it was): at least 300 calls a second at every depth,
# frames included, and the frames taking at most 1.5 times the time of the
# same recording without them. Exits with status 1 when a goal is missed.
#
# Then a learner's fibonacci(20) (21,891 calls), recorded whole at call
# level with uftrace (recording/call_level_recording.sh), as a listing, a
# picture or a long run's page records it, and listed: the time from the
# command to the listing written, the best of REPEATS runs. Goal: under
# 20 s. With --fibonacci, only this is measured.
#
# Usage: bench/recording_rate.sh [--fibonacci] [REPEATS]   (default 2)
# Needs: g++, gdb and uftrace, on x86-64 Linux.
set -euo pipefail
cd "$(dirname "$0")/.."

fibonacci_only=false
if [ "${1-}" = --fibonacci ]; then
    fibonacci_only=true
    shift
fi
repeats=${1:-2}
goal=300
most_ratio=1.5
[[ $repeats =~ ^[1-9][0-9]*$ ]] || { echo "recording_rate.sh: REPEATS is a whole number from 1 on" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/shapes.cpp" <<'PROGRAM'
#include <cstdlib>
#include <cstring>
int down(int n)
{
    if (n == 0) {
        return 0;
    }
    const int below = down(n - 1);
    return below + 1;
}
int fibonacci(int n)
{
    if (n < 2) {
        return n;
    }
    const int previous = fibonacci(n - 1);
    const int before_previous = fibonacci(n - 2);
    return previous + before_previous;
}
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

# Records one run of the program with ARGS, with the frames' states when
# FRAMES is on; prints the seconds it took and the calls recorded.
record() {
    local frames=$1 started=$EPOCHREALTIME recorded
    shift
    # shellcheck disable=SC2016  # the script of bash -c
    recorded=$(bash -c 'record_frames=$1 && shift && source recording/record_calls.sh &&
        recording_dir=$(mktemp -d) && clean_up_on_exit "$recording_dir" &&
        record_source_calls 2000 60 600 "$@" && awk "\$1 == \"recorded\" { print \$2 }" "$recording_dir/summary"' \
        _ "$frames" "$work/shapes.cpp" "$@") || { echo "recording_rate.sh: the run with $* failed" >&2; exit 2; }
    awk -v from="$started" -v to="$EPOCHREALTIME" -v calls="$recorded" \
        'BEGIN { printf "%.3f %d\n", to - from, calls }'
}

# The least time of REPEATS runs with FRAMES and ARGS, and the calls they
# recorded.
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

cat >"$work/fibonacci.cpp" <<'PROGRAM'
#include <cstdio>
#include <cstdlib>
long fibonacci(int n)
{
    if (n < 2) {
        return 1;
    }
    return fibonacci(n - 1) + fibonacci(n - 2);
}
int main(int argc, char* argv[]) {
    std::printf("%ld\n", fibonacci(std::atoi(argv[1])));
}
PROGRAM

# Records the learner's fibonacci(20) whole and lists it; prints the
# seconds it took and the calls recorded.
record_fibonacci() {
    local started=$EPOCHREALTIME recorded
    # shellcheck disable=SC2016  # the script of bash -c
    recorded=$(bash -c 'source recording/record_calls.sh &&
        record_calls listing 100000 60 600 --source "$1" 20 </dev/null && list_calls >"$2" &&
        awk "\$1 == \"recorded\" { print \$2 }" "$recording_dir/summary"' \
        _ "$work/fibonacci.cpp" "$work/listing") || { echo "recording_rate.sh: fibonacci(20) failed" >&2; exit 2; }
    awk -v from="$started" -v to="$EPOCHREALTIME" -v calls="$recorded" \
        'BEGIN { printf "%.3f %d\n", to - from, calls }'
}

fibonacci_goal=20
fibonacci_status=0
measure_fibonacci() {
    local run result seconds calls best=
    for ((run = 0; run < repeats; run++)); do
        result=$(record_fibonacci)
        read -r seconds calls <<<"$result"
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
        fi
    done
    printf "a learner's fibonacci(20), %d calls, recorded at call level and listed: %.2f s" "$calls" "$best"
    printf ' (%d calls/s; goal: under %d s)\n' "$(awk -v c="$calls" -v t="$best" 'BEGIN { printf "%d", c / t }')" \
        "$fibonacci_goal"
    awk -v t="$best" -v g="$fibonacci_goal" 'BEGIN { exit !(t < g) }' || fibonacci_status=1
}

echo "load averages before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
if $fibonacci_only; then
    measure_fibonacci
    echo "load averages after:  $(cut -d ' ' -f 1-3 /proc/loadavg)"
    exit "$fibonacci_status"
fi
result=$(best_of_runs off 1 0)
baseline=${result%% *}
printf '%-24s %6.2f s\n' "a run with no call:" "$baseline"
printf '%-24s %24s %24s %7s\n' "" "with the frames" "without them" "ratio"
status=0
while IFS='|' read -r label arguments; do
    read -ra arguments <<<"$arguments"
    line=$(printf '%-24s' "$label:")
    declare -A took=()
    for frames in on off; do
        result=$(best_of_runs "$frames" "${arguments[@]}")
        read -r seconds calls <<<"$result"
        took[$frames]=$(awk -v s="$seconds" -v b="$baseline" 'BEGIN { printf "%.3f", s - b }')
        rate=$(awk -v t="${took[$frames]}" -v c="$calls" 'BEGIN { printf "%d", c / t }')
        line+=$(printf ' %5.2f s %4d calls %4d/s' "$seconds" "$calls" "$rate")
        [ "$frames" = off ] || [ "$rate" -ge "$goal" ] || status=1
    done
    ratio=$(awk -v a="${took[on]}" -v b="${took[off]}" 'BEGIN { printf "%.2f", a / b }')
    echo "$line ${ratio}x"
    awk -v r="$ratio" -v g="$most_ratio" 'BEGIN { exit !(r > g) }' && status=1
done <<'SHAPES'
depth 10 (200 times)|10 200
depth 200 (10 times)|200 10
depth 2000|2000 1
fibonacci 15 (15 deep)|fibonacci 15
SHAPES
measure_fibonacci
[ "$fibonacci_status" -eq 0 ] || status=1
echo "load averages after:  $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "goals: at least $goal calls/s at every depth, frames included, and the frames at most ${most_ratio}x the time"
echo "of the recording without them, on an idle machine"
exit "$status"
