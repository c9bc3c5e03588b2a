#!/usr/bin/env bash
# Draws the call tree of one run as an SVG picture with Graphviz: one node
# per call, numbered in call order, with its arguments and result; base
# cases in green, and calls that repeat an earlier call's arguments with an
# orange border.
#
# Usage: tools/draw_calls.sh OUT.svg                   the demonstration run
#        tools/draw_calls.sh OUT.svg ROUTINE ARGS...   recursion_explore ROUTINE ARGS...
#        tools/draw_calls.sh OUT.svg --source FILE.cpp [ARGS...]
#                                                      a program of your own
#
# Needs uftrace and Graphviz; builds the trace preset when needed. Your own
# program needs g++ and gdb. A run of more than 200 calls is refused.
set -euo pipefail
source "$(dirname "$0")/../recording/record_calls.sh"
what_shows_calls="a picture"

[ $# -ge 1 ] || fail "usage: tools/draw_calls.sh OUT.svg [ROUTINE ARGS... | --source FILE.cpp [ARGS...]]"
command -v dot >/dev/null || fail "Graphviz is not installed (apt-get install graphviz)"
picture=$1
shift

record_calls "$@"
python3 "$project_dir/events/tree_picture.py" "$recording_dir/events" | dot -Tsvg -o "$picture"
