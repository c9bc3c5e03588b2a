#!/usr/bin/env bash
# Writes one web page that steps through every call of one run, forwards
# and back: the stack of waiting calls, the call tree as it grows, what the
# program has written, a sentence on each step and the routines' source.
# The page holds everything it shows and opens from disk in any browser.
#
# Usage: tools/step_calls.sh OUT.html [OPTIONS]                   the demonstration run
#        tools/step_calls.sh OUT.html [OPTIONS] ROUTINE ARGS...   recursion_explore ROUTINE ARGS...
#        tools/step_calls.sh OUT.html [OPTIONS] --source FILE.cpp [ARGS...]
#                                                                 a program of your own
# Options:
#   --memo             show the run as a memoised version of its functions
#                      would make it: each repeated call answered from
#                      memory (only right for functions whose result depends
#                      on their arguments alone; refused for a run that
#                      writes inside its calls)
#   --max-calls N      step through at most N calls (1 to 2000, the default)
#   --seconds N        your program may use N seconds of processor time (10)
#   --wall-seconds N   and take N seconds in all, waiting included (120)
#
# Needs uftrace, gdb (which reads each call's variables) and Graphviz;
# builds the trace preset when needed. Your own program needs g++ and gdb.
# A longer run is refused. OUT.html is replaced
# whole or not at all. Works on x86-64 Linux.
set -euo pipefail
source "$(dirname "$0")/../recording/record_calls.sh"

read_command_line page "$@"
command -v dot >/dev/null || fail "Graphviz is not installed (apt-get install graphviz)"
partial=$(start_output "$out")
clean_up_on_exit "$partial"
memo_option=()
! $memo || memo_option=(--memo)
record_calls page "$max_calls" "$cpu_seconds" "$wall_seconds" "${memo_option[@]}" "${run[@]}"
! $memo || remember_results
python3 "$project_dir/events/page.py" "$recording_dir/events" >"$partial" ||
    exit 2
finish_output "$partial" "$out"
