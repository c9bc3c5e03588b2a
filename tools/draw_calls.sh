#!/usr/bin/env bash
# Draws the call tree of one run as an SVG picture with Graphviz: one node
# per call, numbered in call order, with its arguments and result; base
# cases in green, and calls that repeat an earlier call's computation with
# an orange border.
#
# Usage: tools/draw_calls.sh OUT.svg [OPTIONS]                   the demonstration run
#        tools/draw_calls.sh OUT.svg [OPTIONS] ROUTINE ARGS...   recursion_explore ROUTINE ARGS...
#        tools/draw_calls.sh OUT.svg [OPTIONS] --source FILE.c|FILE.cpp [ARGS...]
#                                                                a program of your own
# Options:
#   --memo             show the run as a memoised version of its functions
#                      would make it: each repeated call answered from
#                      memory (only right for functions whose result depends
#                      on their arguments alone; refused for a run that
#                      writes inside its calls)
#   --max-calls N      draw at most N calls (1 to 200, the default)
#   --seconds N        your program may use N seconds of processor time (10)
#   --wall-seconds N   and take N seconds in all, waiting included (120)
#
# Needs uftrace and Graphviz; builds the trace preset when needed. Your own
# program needs g++ and gdb (and gcc for C). A longer run is refused. OUT.svg is replaced
# whole or not at all. Works on x86-64 Linux.
set -euo pipefail
source "$(dirname "$0")/../recording/record_calls.sh"

read_command_line picture "$@"
command -v dot >/dev/null || fail "Graphviz is not installed (apt-get install graphviz)"
partial=$(start_output "$out")
clean_up_on_exit "$partial"
memo_option=()
! $memo || memo_option=(--memo)
record_calls picture "$max_calls" "$cpu_seconds" "$wall_seconds" "${memo_option[@]}" "${run[@]}"
! $memo || remember_results
python3 "$project_dir/events/tree_picture.py" "$recording_dir/events" | dot -Tsvg >"$partial" ||
    fail "Graphviz could not draw the picture"
finish_output "$partial" "$out"
