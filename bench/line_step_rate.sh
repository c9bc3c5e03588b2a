#!/usr/bin/env bash
# What a line step costs the recorder of a learner's own program (the
# scripts' --source --lines), beside what gdb alone takes to stop at the
# same lines: a merge sort of N numbers, with about 10,000 line steps, is
# recorded with its line steps, and run under gdb with breakpoints on the
# same lines (recording/line_steps.py places both) that only count their
# stops. With --tree, the program is a search tree of N Node* instead, so
# that each step also tells what the pointers lead to (the memory panel's
# objects, read again only when their bytes have changed). Each is timed
# again with N = 0, which builds and starts the program but steps through
# few lines; the difference is what the line steps took. The best of
# REPEATS runs counts.
#
# The goal, on an idle machine (the load averages before and after say how
# idle it was): the recorder takes at most twice the time gdb alone takes
# for the same stops. Exits with status 1 when it is missed.
#
# Usage: bench/line_step_rate.sh [--tree] [REPEATS]   (default 2)
# Needs: g++ and gdb, on x86-64 Linux.
set -euo pipefail
cd "$(dirname "$0")/.."

program=merge_sort
numbers=215
if [ "${1-}" = --tree ]; then
    program=search_tree
    numbers=250
    shift
fi
repeats=${1:-2}
most_ratio=2
[[ $repeats =~ ^[1-9][0-9]*$ ]] || { echo "line_step_rate.sh: REPEATS is a whole number from 1 on" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/merge_sort.cpp" <<'PROGRAM'
#include <cstdlib>
#include <vector>
// Merges the sorted halves [lo, mid) and [mid, hi) of a.
void merge(std::vector<int>& a, int lo, int mid, int hi)
{
    std::vector<int> merged;
    int i = lo;
    int j = mid;
    while (i < mid || j < hi) {
        if (j == hi || (i < mid && a[i] <= a[j])) {
            merged.push_back(a[i]);
            ++i;
        } else {
            merged.push_back(a[j]);
            ++j;
        }
    }
    for (int k = 0; k < hi - lo; ++k) {
        a[lo + k] = merged[k];
    }
}
// Sorts a[lo, hi). Base case: fewer than two numbers.
void merge_sort(std::vector<int>& a, int lo, int hi)
{
    if (hi - lo < 2) {
        return;
    }
    const int mid = (lo + hi) / 2;
    merge_sort(a, lo, mid);
    merge_sort(a, mid, hi);
    merge(a, lo, mid, hi);
}
// merge_sort N: sorts N numbers made up from the first.
int main(int argc, char* argv[])
{
    const int count = std::atoi(argv[1]);
    std::vector<int> a;
    for (int n = 0; n < count; ++n) {
        a.push_back((n * 7919) % 1009);
    }
    merge_sort(a, 0, count);
    return 0;
}
PROGRAM

cat >"$work/search_tree.cpp" <<'PROGRAM'
#include <cstdlib>
struct Node {
    int key;
    Node* left;
    Node* right;
};
// Adds key to the tree that root leads to, where a search for it ends.
void insert(Node*& root, int key)
{
    Node** link = &root;
    while (*link != nullptr) {
        Node* node = *link;
        link = key < node->key ? &node->left : &node->right;
    }
    *link = new Node{key, nullptr, nullptr};
}
// The number of keys of the tree root. Base case: an empty tree.
int count(const Node* root)
{
    if (root == nullptr) {
        return 0;
    }
    return 1 + count(root->left) + count(root->right);
}
// search_tree N: a tree of N keys made up from the first, counted.
int main(int argc, char* argv[])
{
    const int keys = std::atoi(argv[1]);
    Node* root = nullptr;
    for (int n = 0; n < keys; ++n) {
        insert(root, (n * 7919) % 1009);
    }
    return count(root) == keys ? 0 : 1;
}
PROGRAM

# gdb alone: breakpoints on the lines the recorder steps through, placed
# from Python once, each stop then handled by gdb's own commands (silent,
# continue), with no Python at any stop: the floor the recorder is
# measured against. The stops are the breakpoints' hit counts.
cat >"$work/count_stops.py" <<'SCRIPT'
import os
import sys

import gdb

sys.path[:0] = [os.path.join(os.getcwd(), "recording"), os.path.join(os.getcwd(), "events")]
from learner_functions import learner_functions  # noqa: E402
from line_steps import line_breakpoints  # noqa: E402

gdb.execute("set breakpoint always-inserted on")
gdb.execute("starti", to_string=True)
placed, _ = line_breakpoints(learner_functions())
# Two lines' breakpoints at one address (a function's name and its first
# line) stop there once: one of them is kept.
kept, seen = [], set()
for breakpoint in placed:
    addresses = frozenset(location.address for location in breakpoint.locations)
    if addresses <= seen:
        breakpoint.delete()
        continue
    seen |= addresses
    kept.append(breakpoint)
    breakpoint.commands = "silent\ncontinue"
placed = kept
gdb.execute("continue", to_string=True)
with open(sys.argv[1], "w") as out:  # the file to write, its one argument
    out.write("%d\n" % sum(breakpoint.hit_count for breakpoint in placed))
SCRIPT

# Records the program run with N, with its line steps; prints the seconds
# it took and the line steps recorded.
record() {
    local started=$EPOCHREALTIME steps
    # shellcheck disable=SC2016  # the script of bash -c
    steps=$(bash -c 'source recording/record_calls.sh && lines=true &&
        record_calls page 2000 60 600 --source "$@" && grep -c "^line" "$recording_dir/events"' \
        _ "$work/$program.cpp" "$1") || { echo "line_step_rate.sh: the recording of $1 failed" >&2; exit 2; }
    awk -v from="$started" -v to="$EPOCHREALTIME" -v steps="$steps" \
        'BEGIN { printf "%.3f %d\n", to - from, steps }'
}

# Runs the program the recorder built with N under gdb alone; prints the
# seconds it took and the stops.
stop_alone() {
    local started=$EPOCHREALTIME
    local built
    built=$(find build/learner -path "*/$program-*/program" -printf '%T@ %p\n' | sort -n |
        tail -n 1 | cut -d ' ' -f 2-)
    gdb -nx -batch -q -ex "python import sys; sys.argv = ['', '$work/stops']" -x "$work/count_stops.py" \
        --args "$built" "$1" \
        >/dev/null 2>&1 || { echo "line_step_rate.sh: gdb alone failed with $1" >&2; exit 2; }
    awk -v from="$started" -v to="$EPOCHREALTIME" -v stops="$(cat "$work/stops")" \
        'BEGIN { printf "%.3f %d\n", to - from, stops }'
}

# The least time of REPEATS runs of COMMAND N, and its count.
best() {
    local least='' count='' time counted
    for _ in $(seq "$repeats"); do
        read -r time counted < <("$@")
        if [ -z "$least" ] || awk -v a="$time" -v b="$least" 'BEGIN { exit !(a < b) }'; then
            least=$time
        fi
        count=$counted
    done
    echo "$least $count"
}

echo "load averages before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
read -r recorded_time recorded_steps < <(best record "$numbers")
read -r recorded_base _ < <(best record 0)
read -r alone_time alone_stops < <(best stop_alone "$numbers")
read -r alone_base _ < <(best stop_alone 0)
echo "load averages after:  $(cut -d ' ' -f 1-3 /proc/loadavg)"
awk -v rt="$recorded_time" -v rb="$recorded_base" -v rs="$recorded_steps" \
    -v at="$alone_time" -v ab="$alone_base" -v as="$alone_stops" -v most="$most_ratio" -v n="$numbers" \
    -v what="${program/_/ }" 'BEGIN {
    recorder = rt - rb; alone = at - ab
    printf "%s of %d numbers:\n", what, n
    printf "  the recorder: %.2f s, %d line steps (%.2f s less a run of 0 numbers), %.0f steps/s\n", rt, rs, recorder, rs / recorder
    printf "  gdb alone:    %.2f s, %d stops (%.2f s less a run of 0 numbers), %.0f stops/s\n", at, as, alone, as / alone
    ratio = recorder / alone
    printf "  ratio: %.2fx (goal: at most %gx, on an idle machine)\n", ratio, most
    exit ratio > most
}'
