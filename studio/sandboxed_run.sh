#!/usr/bin/env bash
# Records one learner's run inside the studio's sandbox, through the
# project's recording interface (recording/record_calls.sh), the program
# confined by studio/confined_program.py. Once the program and every process
# it started are gone, it sends what was recorded to its standard output,
# as parts, each a line "NAME SIZE" and then SIZE bytes:
#   ended     when the recording left no events: "compile error", or the
#             limit or failure that ended it
#   notes     "the program read past the end of its input", when it did
#   messages  the compiler's messages, or the recorder's, with what the
#             program wrote on its standard error
#   output    what the program wrote on its standard output
# each of these two cut one byte past what the studio shows, so that it can
# tell when there was more;
#   events    the recorded events, when there are any
# Everything in the sandbox can be changed by the program, these parts
# too: the studio reads them as a stranger's, bounded, and makes the
# listing and the page from the events in a sandbox of their own
# (studio/events_results.py, which studio/sandbox.py starts).
#
# It tells the file descriptor PROGRESS_FD what it is doing, a line at a
# time: "compiling", then the count of calls recorded so far (the
# recorder), then "listing".
#
# Usage: sandboxed_run.sh PROGRESS_FD MAX_CALLS CPU_SECONDS WALL_SECONDS PROCESSES OUTPUT_BYTES SHOWN_BYTES MEMO LINES GROUP FILE [ARGS...]
# PROCESSES and OUTPUT_BYTES are the program's own limits (see
# confined_program.py); SHOWN_BYTES is how much of its output the studio
# shows; MEMO is true to record the run memoised (record_calls --memo), and
# recorded again plainly when it cannot be shown memoised (memo_refusal);
# LINES is true to record the line steps too; GROUP is the folder of the
# cgroup.procs files of the control group the program joins (see
# confined_program.py), an empty folder when there is none. Runs in the folder that
# holds FILE (FILE.c, compiled as C, or FILE.cpp), so that the compiler's
# messages name the file as the learner sees it; the file "input" beside
# it, when there is one, is the program's standard input. Ends with status 0
# whenever it sent its parts, however the run ended.
set -euo pipefail
progress_fd=$1 max_calls=$2 cpu_seconds=$3 wall_seconds=$4 processes=$5 output_bytes=$6
# lines is read by gdb_recording.sh, as a command line's --lines sets it.
# shellcheck disable=SC2034
shown_bytes=$7 memo=$8 lines=$9 group=${10}
shift 10
# No process of the run is told the working folder in its environment.
learner_dir=$PWD
unset PWD OLDPWD
# Nothing that a tool prints by mistake mixes with the parts.
exec 5>&1 >/dev/null
# The recording's files are kept apart from the program's /tmp, where it
# starts: a program that fills its folder leaves room for them.
export TMPDIR=/recording
source "$(dirname "$0")/../recording/record_calls.sh"
here=$(dirname "$0")

tell_progress() {
    { echo "$1" 1>&"$progress_fd"; } 2>/dev/null || true
}

# Sends the part NAME, the file FILE.
send() {
    local name=$1 file=$2 size
    size=$(stat -c %s -- "$file")
    printf '%s %d\n' "$name" "$size" >&5
    head -c "$size" -- "$file" >&5
}

tell_progress compiling
# record_calls ends its shell on failure, so it runs in a subshell of its
# own; the events and the program's output stay in a folder of ours.
kept=$(mktemp -d)
clean_up_on_exit "$kept"
# The recorder starts the program through this, and tells its progress
# here (recording/gdb_recording.sh). The program's standard input is a
# pipe fed the file "input", so that a program that reads past its end can
# be told so (studio/input_feeder.py).
# shellcheck disable=SC2034  # both are read by gdb_recording.sh
program_wrapper="/usr/bin/python3 -I $here/confined_program.py $processes $output_bytes /tmp $learner_dir/input $kept/notes $group"
# shellcheck disable=SC2034
progress_descriptor=$progress_fd
status=0
(
    memo_option=()
    [ "$memo" != true ] || memo_option=(--memo)
    record_calls listing "$max_calls" "$cpu_seconds" "$wall_seconds" --frames "${memo_option[@]}" --source "$@"
    if [ "$memo" = true ] && [ -n "$(memo_refusal)" ]; then
        # A run that cannot be shown memoised is shown as it runs: its
        # plain run, output and all, whose events events_results.py finds
        # refused with the same line.
        record_calls listing "$max_calls" "$cpu_seconds" "$wall_seconds" --frames --source "$@"
    fi
    cp "$recording_dir/events" "$recording_dir/output" "$kept/"
) 2>"$kept/messages" </dev/null || status=$?
# Every other process of the sandbox ends here: what the program started
# can change nothing from now on.
kill -KILL -1 2>/dev/null || true
tell_progress listing

# The messages hold the program's standard error too: only the recording
# scripts' own lines tell which limit stopped it.
ended=''
if grep -q '^/project/[^:]*: fork: .*Resource temporarily unavailable' "$kept/messages"; then
    ended="stopped: the run made more than the $(ulimit -u) processes it may have"
elif grep -q "^$(basename "$0"): .*File too large" "$kept/messages"; then
    ended="stopped: the run wrote a file longer than the $(($(ulimit -f) / 1024)) MiB it may write"
elif [ ! -f "$kept/events" ]; then
    # No events: the file did not compile (the compiler's own status), or
    # the recording failed with one last line (status 2), after what the
    # program wrote on its standard error.
    failure=$(tail -n 1 "$kept/messages")
    if [ "$status" -eq 2 ] && [[ $failure == "$(basename "$0"): "* ]]; then
        ended=${failure#"$(basename "$0"): "}
    else
        ended="compile error"
    fi
fi

if [ -n "$ended" ]; then
    echo "$ended" >"$kept/ended"
    send ended "$kept/ended"
fi
[ ! -f "$kept/notes" ] || send notes "$kept/notes"
head -c "$((shown_bytes + 1))" -- "$kept/messages" >"$kept/messages.shown"
send messages "$kept/messages.shown"
if [ -f "$kept/events" ]; then
    head -c "$((shown_bytes + 1))" -- "$kept/output" >"$kept/output.shown"
    send output "$kept/output.shown"
    send events "$kept/events"
fi
