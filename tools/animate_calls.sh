#!/usr/bin/env bash
# Writes an animated GIF of the call tree of one run growing, for slides and
# messages where a web page cannot go: one frame per step of the
# step-through page from the first call on (a call starts, a call returns,
# the program writes), each drawn as the picture draws the tree, with the
# calls waiting in pale yellow, the call of the step with a blue border, and
# results shown once their calls return; a line under the tree says what
# the step does. The last frame stays three seconds, and the animation
# starts again.
#
# Usage: tools/animate_calls.sh OUT.gif [OPTIONS]                   the demonstration run
#        tools/animate_calls.sh OUT.gif [OPTIONS] ROUTINE ARGS...   recursion_explore ROUTINE ARGS...
#        tools/animate_calls.sh OUT.gif [OPTIONS] --source FILE.c|FILE.cpp [ARGS...]
#                                                                   a program of your own
# Options:
#   --delay MS         show each frame MS milliseconds (20 to 10000, 800)
#   --memo             show the run as a memoised version of its functions
#                      would make it: each repeated call answered from
#                      memory (only right for functions whose result depends
#                      on their arguments alone; refused for a run that
#                      writes inside its calls)
#   --max-calls N      draw at most N calls (1 to 200, the default)
#   --seconds N        your program may use N seconds of processor time (10)
#   --wall-seconds N   and take N seconds in all, waiting included (120)
#
# Needs uftrace, Graphviz, gifsicle and the DejaVu fonts; builds the trace
# preset when needed. Your own program needs g++ and gdb (and gcc for C).
# A run of more than 400 steps is refused. OUT.gif is replaced whole or not at all. Works on
# x86-64 Linux.
set -euo pipefail
source "$(dirname "$0")/../recording/record_calls.sh"

most_frames=400
read_command_line animation "$@"
command -v dot >/dev/null || fail "Graphviz is not installed (apt-get install graphviz)"
command -v gifsicle >/dev/null || fail "gifsicle is not installed (apt-get install gifsicle)"
partial=$(start_output "$out")
clean_up_on_exit "$partial"
memo_option=()
! $memo || memo_option=(--memo)
record_calls animation "$max_calls" "$cpu_seconds" "$wall_seconds" "${memo_option[@]}" "${run[@]}"
! $memo || remember_results
mkdir "$recording_dir/frames"
python3 "$project_dir/events/animation_frames.py" "$recording_dir/events" "$recording_dir/frames" \
    "$most_frames" 2>"$recording_dir/frames.err" ||
    fail "$(sed 's/^animation_frames\.py: //' "$recording_dir/frames.err")"
frames=("$recording_dir"/frames/frame-*.gif)
[ -e "${frames[0]}" ] || fail "the run makes no call: there is no tree to draw"
# GIF counts time in hundredths of a second.
gifsicle --no-warnings -O2 --loopcount=forever --colors 256 --delay $((delay / 10)) "${frames[@]:0:${#frames[@]}-1}" \
    --delay $(((delay > 3000 ? delay : 3000) / 10)) "${frames[-1]}" >"$partial" ||
    fail "gifsicle could not put the frames together"
finish_output "$partial" "$out"
