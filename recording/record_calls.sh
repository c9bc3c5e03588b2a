# The one way a run is recorded: recursion_demo or recursion_explore with
# uftrace, a learner's own program with gdb (gdb_recording.sh) or, at call
# level, with uftrace (call_level_recording.sh), all into the same events. Sourced by the scripts that list, draw and step through a
# run, which share what follows. Works on x86-64 Linux with GNU tools.
#
#   record_calls KIND MAX_CALLS CPU_SECONDS WALL_SECONDS [--frames] [--memo] [RUN...]
#       records one run into $recording_dir/events. KIND (listing, picture,
#       page or animation) names the view; a page, and any view with
#       --frames, wants the calls' frames, which a learner's run has when
#       it is short enough to be read step by step (record_learner_run).
#       With --memo, a learner's run is recorded as a memoised version of
#       its functions would run (see "memo" in
#       recording/recording_request.py), where gdb can return its results;
#       remember_results then checks that its calls are pure. A run of more than MAX_CALLS
#       calls is refused, except that a listing of a learner's program shows
#       its first MAX_CALLS calls and says how many more there were. RUN is
#       nothing for the demonstration, ROUTINE ARGS... for recursion_explore,
#       or --source FILE ARGS... for a learner's program (FILE.c in C,
#       FILE.cpp or any other in C++), which may use
#       CPU_SECONDS of processor time and WALL_SECONDS in all. The events
#       of the project's routines are recorded with uftrace; where the
#       routines are defined comes from gdb.
#   list_calls                 prints the listing of the recorded events
#   remember_results           turns the recorded events into those of the
#                              same run memoised (events/memoised.py), or
#                              checks those of a run recorded memoised
#   memo_refusal               prints why the recorded events cannot be
#                              shown memoised, in one line, or nothing
#   clean_up_on_exit PATH...   removes PATH when the script ends, however
#                              it ends
#   fail MESSAGE               ends the script with one line and status 2
#
# The events, what each says and how it is written, are those of
# events/run_events.py, which every part that writes or reads them uses.

project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/recording/command_line.sh"
source "$project_dir/recording/gdb_recording.sh"
source "$project_dir/recording/call_level_recording.sh"
trace_build_dir=$project_dir/build/trace

fail() {
    echo "$(basename "$0"): $*" >&2
    exit 2
}

# Everything a script makes for itself goes when it ends, also when it is
# interrupted.
cleanup_paths=()
clean_up_on_exit() {
    cleanup_paths+=("$@")
}
trap 'rm -rf -- "${cleanup_paths[@]}"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Prints the name of a new empty file beside OUT, where OUT is made, so
# that OUT is checked before anything is recorded. The caller removes it
# when the script ends.
start_output() {
    local out=$1 partial
    [ ! -d "$out" ] || fail "cannot write $out: it is a folder"
    if ! partial=$(mktemp -- "$(dirname -- "$out")/.$(basename -- "$out").XXXXXX" 2>&1); then
        fail "cannot write $out: ${partial##*: }"
    fi
    # mktemp makes the file readable by its owner alone; OUT is as readable
    # as any file made here.
    chmod "$(printf '%o' $((0666 & ~$(umask))))" "$partial"
    echo "$partial"
}

# Puts the finished file PARTIAL in the place of OUT in one step.
finish_output() {
    local partial=$1 out=$2 moved
    if ! moved=$(mv -fT -- "$partial" "$out" 2>&1); then
        fail "cannot write $out: ${moved##*: }"
    fi
}

# The view a KIND of script makes, as its refusals name it.
declare -A view_name=([listing]="a listing" [picture]="a picture" [page]="a step-through page"
    [animation]="an animation")

# The routines the tools follow (recording/routines.tsv), as the arrays
# routine_names, routine_arguments, routine_result and routine_text, in the
# table's order.
routine_names=()
declare -A routine_arguments routine_result routine_text
while IFS=$'\t' read -r name _ arguments result text; do
    [[ $name == '#'* || -z $name ]] && continue
    routine_names+=("$name")
    routine_arguments[$name]=$arguments
    routine_result[$name]=$result
    routine_text[$name]=$text
done <"$project_dir/recording/routines.tsv"

# Prints the number of calls the routine ROUTINE makes for ARGS, where that
# can be told from the arguments alone, or nothing.
expected_calls() {
    [ $# -gt 0 ] || return 0
    local routine=$1
    shift
    if [ "${routine_text[$routine]-}" = text ]; then
        [ $# -eq 1 ] && echo $((${#1} + 1))
        return 0
    fi
    case $routine in
    fibonacci)
        # 2 f(n) - 1 calls, with f(0) = f(1) = 1.
        if [ $# -eq 1 ] && [[ $1 =~ ^[0-9]{1,2}$ ]] && [ $((10#$1)) -le 45 ]; then
            local n=$((10#$1)) current=1 previous=1 next
            while [ "$n" -gt 1 ]; do
                next=$((current + previous)) previous=$current current=$next n=$((n - 1))
            done
            echo $((2 * current - 1))
        fi ;;
    esac
}

# Brings the trace preset's programs up to date, saying so when there is
# work to do: the first build takes a while. The build's own messages show
# only when it fails.
trace_targets=(recursion_demo recursion_explore recorded_demo recorded_explore)
build_trace_preset() {
    if [ ! -f "$trace_build_dir/build.ninja" ] ||
        ! cmake --build "$trace_build_dir" --target "${trace_targets[@]}" -- -n 2>/dev/null |
        grep -q '^ninja: no work to do'; then
        echo "$(basename "$0"): building the trace preset ..." >&2
    fi
    local log=$recording_dir/build.log
    if [ ! -f "$trace_build_dir/build.ninja" ]; then
        cmake --preset trace -S "$project_dir" >"$log" 2>&1 || {
            cat "$log" >&2
            fail "cannot configure the trace preset"
        }
    fi
    cmake --build "$trace_build_dir" --target "${trace_targets[@]}" >"$log" 2>&1 || {
        cat "$log" >&2
        fail "cannot build the trace preset"
    }
}

# A learner's run of at most this many calls is recorded in gdb, with its
# frames, for a view that shows them; a longer one, and every run for a view
# of the calls alone, at call level with uftrace (call_level_recording.sh).
frame_calls_most=2000

record_calls() {
    local kind=$1 max_calls=$2 cpu_seconds=$3 wall_seconds=$4 frames=false memo=false
    shift 4
    [ "$kind" != page ] || frames=true
    if [ "${1-}" = --frames ]; then
        frames=true
        shift
    fi
    if [ "${1-}" = --memo ]; then
        memo=true
        shift
    fi
    local platform
    platform=$(uname -s -m)
    [ "$platform" = "Linux x86_64" ] || fail "recording a run works on x86-64 Linux only, not on $platform"
    recording_dir=$(mktemp -d) || fail "cannot make a temporary folder"
    clean_up_on_exit "$recording_dir"
    if [ "${1-}" = --source ]; then
        shift
        if $memo; then
            # Only gdb answers a call from memory.
            memo_recording=true record_source_calls "$max_calls" "$cpu_seconds" "$wall_seconds" "$@"
        else
            record_learner_run "$frames" "$max_calls" "$cpu_seconds" "$wall_seconds" "$@"
        fi
        local calls
        calls=$(awk '$1 == "calls" { print $2 }' "$recording_dir/summary")
        # A listing and a page show a longer run's first calls, with a note.
        if [ "$calls" -gt "$max_calls" ] && [ "$kind" != listing ] && [ "$kind" != page ]; then
            fail "the run of $1 made $calls calls, more than the $max_calls ${view_name[$kind]} can show readably"
        fi
        return 0
    fi
    record_routine_calls "$kind" "$max_calls" "$cpu_seconds" "$wall_seconds" "$@"
}

# Records one run of a learner's FILE.c or FILE.cpp with ARGS: at call level with
# uftrace, and again in gdb with its frames when FRAMES is true and the run
# is short enough to be read step by step (in gdb alone when at most
# frame_calls_most calls are to be recorded), or in gdb alone when uftrace
# cannot record it exactly. A standard input that is a pipe, which a
# second run could not read again, is read by gdb's run alone.
#
#   record_learner_run FRAMES MAX_CALLS CPU_SECONDS WALL_SECONDS FILE.c|FILE.cpp [ARGS...]
record_learner_run() {
    local frames=$1 max_calls=$2 cpu_seconds=$3 wall_seconds=$4 calls
    shift 4
    # A view with frames that shows no more calls than gdb records with
    # theirs needs gdb alone: it records those and counts the rest.
    if ! { $frames && [ "$max_calls" -le "$frame_calls_most" ]; } && [ ! -p /dev/stdin ] && record_call_level "$max_calls" "$cpu_seconds" "$wall_seconds" "$@"; then
        calls=$(awk '$1 == "calls" { print $2 }' "$recording_dir/summary")
        if ! $frames || [ "$calls" -gt "$frame_calls_most" ]; then
            return 0
        fi
    fi
    record_source_calls "$max_calls" "$cpu_seconds" "$wall_seconds" "$@"
}

# Records one run of the demonstration (no arguments) or of
# recursion_explore ROUTINE ARGS with uftrace, and for a page again in gdb
# for the calls' frames, within CPU_SECONDS and WALL_SECONDS.
record_routine_calls() {
    local kind=$1 max_calls=$2 cpu_seconds=$3 wall_seconds=$4
    shift 4
    command -v uftrace >/dev/null || fail "uftrace is not installed (apt-get install uftrace)"
    local calls
    calls=$(LC_ALL=C expected_calls "$@")
    if [ -n "$calls" ] && [ "$calls" -gt "$max_calls" ] && [ "$kind" != page ]; then
        fail "$1 makes $calls calls here, more than the $max_calls ${view_name[$kind]} can show readably"
    fi
    build_trace_preset

    local program=$trace_build_dir/recursion_demo
    if [ $# -gt 0 ]; then
        program=$trace_build_dir/explore/recursion_explore
    fi
    # Texts are recorded as addresses and shown from the text itself, which
    # uftrace would cut short and show with raw control bytes.
    local options=() name
    for name in "${routine_names[@]}"; do
        options+=(-F "$name" -A "$name@${routine_arguments[$name]}")
        if [ "${routine_result[$name]}" != - ]; then
            options+=(-R "$name@${routine_result[$name]}")
        fi
    done
    # uftrace keeps 1024 nested calls unless told to keep more; the limit on
    # the calls bounds their nesting too.
    # uftrace takes depths below 65535; a run that deep overflows its stack
    # first.
    local depth=$((max_calls < 65000 ? max_calls : 65000))
    options+=(-A 'putchar@arg1/i32' --max-stack="$depth")
    # A program built with -pg writes gmon.out where it runs: here, in the
    # folder that is removed afterwards. Without scheduler events, a replay
    # holds the program's calls alone, however busy the machine was.
    local status=0
    (cd "$recording_dir" && uftrace record --no-pager --no-sched -d data "${options[@]}" \
        "$program" "$@" \
        >output 2>errors) || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$recording_dir/errors" >&2
        # The explorer's refusal is its own one line; anything else failed
        # in uftrace.
        if [ "$(wc -l <"$recording_dir/errors")" -eq 1 ] &&
            grep -q '^recursion_explore: ' "$recording_dir/errors"; then
            exit 2
        fi
        fail "uftrace could not record the run (status $status)"
    fi

    # The text the text routines walk: the explorer's argument, or the
    # demonstration's own text, which its first line (print_forward) shows.
    local traced_text
    if [ $# -gt 0 ]; then
        traced_text=${2-}
    else
        traced_text=$(head -n 1 "$recording_dir/output")
    fi
    uftrace replay --no-pager -f none -D "$depth" -d "$recording_dir/data" >"$recording_dir/replay" ||
        fail "uftrace cannot replay the recording"
    python3 "$project_dir/recording/uftrace_to_events.py" --text="$traced_text" "$recording_dir/replay" \
        >"$recording_dir/calls" || fail "cannot read uftrace's replay"
    # Where the routines called are defined, from the program's debug
    # information, comes first.
    local called=()
    mapfile -t called < <(python3 "$project_dir/events/run_events.py" called "$recording_dir/calls")
    if [ "${#called[@]}" -gt 0 ]; then
        command -v gdb >/dev/null || fail "gdb is not installed (apt-get install gdb)"
        gdb -nx -batch -x "$project_dir/recording/function_lines.py" --args "$program" "${called[@]}" \
            >"$recording_dir/events" 2>"$recording_dir/gdb.err" ||
            fail "gdb cannot tell where the routines are defined: $(tail -n 1 "$recording_dir/gdb.err")"
    fi
    cat "$recording_dir/calls" >>"$recording_dir/events"

    # A page shows each call's parameters, locals and line, which a second
    # run of the same program tells, in gdb, for a run short enough to be
    # read step by step (as a learner's run, above).
    if [ "$kind" = page ] && [ "$(python3 "$project_dir/events/run_events.py" calls "$recording_dir/calls")" -le "$frame_calls_most" ]; then
        local recorded=$trace_build_dir/recording/recorded_demo
        [ $# -eq 0 ] || recorded=$trace_build_dir/explore/recorded_explore
        record_routine_frames "$recording_dir/frames" "$max_calls" "$cpu_seconds" "$wall_seconds" \
            "$recorded" "$@"
        python3 "$project_dir/recording/add_frames.py" "$recording_dir/events" \
            "$recording_dir/frames/events" >"$recording_dir/with_frames" || fail "cannot add the frames"
        mv "$recording_dir/with_frames" "$recording_dir/events"
    fi
}

remember_results() {
    if ! python3 "$project_dir/events/memoised.py" "$recording_dir/events" >"$recording_dir/memoised" \
        2>"$recording_dir/memoised.err"; then
        # memoised.py says why in one line; its last line is all that is
        # told of anything else.
        fail "--memo: $(tail -n 1 "$recording_dir/memoised.err" | sed 's/^memoised\.py: //')"
    fi
    mv "$recording_dir/memoised" "$recording_dir/events"
}

# Prints the one line on why the recorded events cannot be shown memoised
# (events/memoised.py), or nothing when they can.
memo_refusal() {
    if ! python3 "$project_dir/events/memoised.py" "$recording_dir/events" >/dev/null \
        2>"$recording_dir/memoised.err"; then
        tail -n 1 "$recording_dir/memoised.err" | sed 's/^memoised\.py: //'
    fi
}

list_calls() {
    python3 "$project_dir/events/listing.py" "$recording_dir/events"
}
