#!/usr/bin/env bash
# Records one learner's run inside the studio's sandbox, through the
# project's recording interface (recording/record_calls.sh), and leaves what
# the studio shows in the folder OUT:
#   listing      the listing of the recorded calls
#   page.html    the step-through page, as tools/step_calls.sh writes it,
#                when the run is short enough for one
#   output       what the program wrote on its standard output
#   ended        "ok", "compile error", or the note or failure that ended it
#   messages     the compiler's messages, or the recorder's
#   progress     what the run is doing, while it runs: "compiling", then the
#                count of calls recorded so far (written by the recorder),
#                then "listing" while the listing and the page are made
#
# Usage: sandboxed_run.sh OUT MAX_CALLS CPU_SECONDS WALL_SECONDS MEMO FILE.cpp [ARGS...]
# MEMO is true to show the run memoised (as tools/step_calls.sh --memo
# does), false to show it as it ran.
# Runs in the folder that holds FILE.cpp, so that the compiler's messages
# name the file as the learner sees it. Ends with status 0 whenever OUT is
# complete, however the run ended.
set -euo pipefail
out=$1 max_calls=$2 cpu_seconds=$3 wall_seconds=$4 memo=$5
shift 5
source "$(dirname "$0")/../recording/record_calls.sh"

# Each step of the progress replaces the last in one step.
tell_progress() {
    echo "$1" >"$out/progress.part" && mv -f "$out/progress.part" "$out/progress"
}
tell_progress compiling
export SOURCE_RECORDER_PROGRESS=$out/progress

: >"$out/messages"
# record_calls ends its shell on failure, so it runs in a subshell of its
# own; the events and the program's output stay in a folder of ours.
kept=$(mktemp -d)
clean_up_on_exit "$kept"
# The recording may use all but a few of the processes the sandbox may
# have, so that this script can still finish after a program that makes
# processes without end; those are ended once the recording is done.
most_processes=$(ulimit -u)
status=0
(
    [ "$most_processes" = unlimited ] || ulimit -S -u $((most_processes - 16))
    record_calls listing "$max_calls" "$cpu_seconds" "$wall_seconds" --source "$@"
    [ "$memo" != true ] || remember_results
    cp "$recording_dir/events" "$recording_dir/output" "$recording_dir/summary" "$kept/"
) 2>"$out/messages" || status=$?
kill -KILL -1 2>/dev/null || true
tell_progress listing

# The messages hold the program's standard error too: only the recording
# scripts' own lines tell which limit stopped it.
if grep -q '^/project/[^:]*: fork: .*Resource temporarily unavailable' "$out/messages"; then
    echo "stopped: the run made more than the $most_processes processes it may have" >"$out/ended"
    exit 0
fi
if grep -q "^$(basename "$0"): .*File too large" "$out/messages"; then
    echo "stopped: the run wrote a file longer than the $(($(ulimit -f) / 1024)) MiB it may write" \
        >"$out/ended"
    exit 0
fi

if [ ! -f "$kept/events" ]; then
    # No events: the file did not compile (the compiler's own status), or
    # the recording failed with one last line (status 2), after what the
    # program wrote on its standard error.
    : >"$out/output"
    failure=$(tail -n 1 "$out/messages")
    if [ "$status" -eq 2 ] && [[ $failure == "$(basename "$0"): "* ]]; then
        echo "${failure#"$(basename "$0"): "}" >"$out/ended"
    else
        echo "compile error" >"$out/ended"
    fi
    exit 0
fi
cp "$kept/output" "$out/output"
recording_dir=$kept
list_calls >"$out/listing"
# The run ended as the recorder's last note on its end says, when there is
# one; the note on the calls left out is none.
awk -F '\t' '$1 == "note" && $2 !~ /^[.][.][.] and / { note = $2 }
    END { print (note == "" ? "ok" : note) }' "$kept/events" >"$out/ended"
calls=$(awk '$1 == "calls" { print $2 }' "$kept/summary")
if [ "$calls" -le "$max_calls" ]; then
    python3 "$project_dir/events/page.py" "$kept/events" >"$out/page.html" 2>>"$out/messages" ||
        rm -f "$out/page.html"
else
    echo "The run made $calls calls, more than the $max_calls a step-through page" \
        "can show readably." >>"$out/messages"
fi
