#!/usr/bin/env bash
# Writes one web page that steps through every call of one run, forwards
# and back: the stack of waiting calls, the call tree as it grows, what the
# program has written, a sentence on each step and the routines' source.
# The page holds everything it shows and opens from disk in any browser.
#
# Usage: tools/step_calls.sh OUT.html                   the demonstration run
#        tools/step_calls.sh OUT.html ROUTINE ARGS...   recursion_explore ROUTINE ARGS...
#
# Needs uftrace and Graphviz; builds the trace preset when needed. A run of
# more than 2000 calls is refused. OUT.html is replaced whole or not at all.
set -euo pipefail
max_traced_calls=2000
what_shows_calls="a step-through page"
source "$(dirname "$0")/../recording/record_calls.sh"

[ $# -ge 1 ] || fail "usage: tools/step_calls.sh OUT.html [ROUTINE ARGS...]"
command -v dot >/dev/null || fail "Graphviz is not installed (apt-get install graphviz)"
page=$1
shift

record_calls "$@"
calls=$(grep -c $'^call\t' "$recording_dir/events" || true)
if [ "$calls" -gt "$max_traced_calls" ]; then
    fail "the run makes $calls calls, more than the $max_traced_calls $what_shows_calls can show readably"
fi

# The page is written beside OUT.html and renamed to it once complete.
[ ! -d "$page" ] || fail "cannot write $page: it is a folder"
if ! partial=$(mktemp -- "$(dirname -- "$page")/.$(basename -- "$page").XXXXXX" 2>&1); then
    fail "cannot write $page: ${partial##*: }"
fi
trap 'rm -f "$partial"; rm -rf "$recording_dir"' EXIT
python3 "$project_dir/events/page.py" "$recording_dir/events" >"$partial" ||
    exit 2
# mktemp makes the file readable by its owner alone; a page is as readable
# as any file made here.
chmod "$(printf '%o' $((0666 & ~$(umask))))" "$partial"
if ! moved=$(mv -fT -- "$partial" "$page" 2>&1); then
    fail "cannot write $page: ${moved##*: }"
fi
