#!/usr/bin/env bash
# Writes one web page that steps through every call of one run, forwards
# and back: the stack of waiting calls, the call tree as it grows, what the
# program has written, a sentence on each step and the routines' source.
# The page holds everything it shows and opens from disk in any browser.
#
# With OUT.json in place of OUT.html, it writes the page's steps as data
# instead (events/run_steps.py tells the format; docs/steps-as-data.md shows it), at
# most 256 MiB of them: every frame of every step, for a teacher's checks
# and for tests.
#
# Usage: tools/step_calls.sh OUT.html [OPTIONS]                   the demonstration run
#        tools/step_calls.sh OUT.html [OPTIONS] ROUTINE ARGS...   recursion_explore ROUTINE ARGS...
#        tools/step_calls.sh OUT.html [OPTIONS] --source FILE.c|FILE.cpp [ARGS...]
#                                                                 a program of your own
# Options:
#   --memo             show the run as a memoised version of its functions
#                      would make it: each repeated call answered from
#                      memory (only right for functions whose result depends
#                      on their arguments alone; refused for a run that
#                      writes inside its calls)
#   --lines            (a program of your own) a step also each time a
#                      line of its functions, main included, begins to run
#   --max-calls N      step through at most N calls (1 to 100000, the
#                      default); of a longer run the page shows the first
#                      N calls, with a note
#   --seconds N        your program may use N seconds of processor time (10)
#   --wall-seconds N   and take N seconds in all, waiting included (120)
#
# Needs uftrace and gdb (which reads each call's variables);
# builds the trace preset when needed. Your own program needs g++ and gdb (and gcc for C).
# A longer run is refused. OUT.html is replaced
# whole or not at all. Works on x86-64 Linux.
set -euo pipefail
source "$(dirname "$0")/../recording/record_calls.sh"

# The largest file of steps as data written.
most_json_mib=256

read_command_line page "$@"
as_data=false
[[ ${out,,} != *.json ]] || as_data=true
partial=$(start_output "$out")
clean_up_on_exit "$partial"
memo_option=()
! $memo || memo_option=(--memo)
record_calls page "$max_calls" "$cpu_seconds" "$wall_seconds" "${memo_option[@]}" "${run[@]}"
! $memo || remember_results
if $as_data; then
    python3 "$project_dir/events/run_steps.py" "$recording_dir/events" "$most_json_mib" >"$partial" ||
        exit 2
else
    python3 "$project_dir/events/page.py" --max-calls "$max_calls" "$recording_dir/events" >"$partial" ||
        exit 2
fi
finish_output "$partial" "$out"
