# Records one run of recursion_demo or recursion_explore with uftrace and
# turns it into the run's events. Sourced by the scripts that list, draw and
# step through a run, which share what follows.
#
#   record_calls [ROUTINE ARGS...]   records the run; its events go to
#                                    $recording_dir/events, and the source
#                                    files of the recorded functions are
#                                    named in the array recorded_sources
#   record_calls --source FILE.cpp [ARGS...]
#                                    the same for a learner's own program
#                                    (gdb_recording.sh)
#   list_calls                       prints the listing of the events
#
# The events are one line each, their fields separated by tabs, in the order
# they happened:
#   call<TAB>NAME<TAB>ARGS     a call starts; ARGS as a listing shows them
#   return<TAB>RESULT          the call that started last and has not yet
#                              returned returns; RESULT is empty for a
#                              function that returns nothing
#   write<TAB>HOW<TAB>BYTES    the program writes: HOW is the call that wrote
#                              as a listing shows it, such as putchar('a'),
#                              BYTES what it wrote, escaped as below
#   recursive<TAB>NAME         NAME is a recursive function
#   note<TAB>SENTENCE          how a run ended, when it ended early
# A text is shown in double quotes, with a backslash before \ and ", \n, \t
# and \r for those bytes, and \xNN for other control bytes and bytes above
# 126, so that no field holds a tab or a line break (BYTES has no quotes
# around it and no backslash before a quote).
#
# A learner's own program (gdb_recording.sh) gives the same events, with
# each argument named: ARGS such as n = 4, from = 'A', text = "ab\n",
# values = {1, 2, 3}. A value that cannot be told for certain is shown as
# <not shown: WHY>, and a call that an exception ended as
# <no result: ended by an exception>. Its writes are what the program wrote
# on its standard output between two events, whatever call wrote it: HOW is
# writes "TEXT". A write outside every call is one that main made. A note
# also tells how many calls a listing left out of a longer run.

project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/recording/gdb_recording.sh"
trace_build_dir=$project_dir/build/trace

# A listing longer than this many calls of the routines is too long to read.
# A script that shows runs another way sets its own limit before it records.
max_traced_calls=${max_traced_calls:-200}

# Tells on standard error what went wrong and ends the script.
fail() {
    echo "$(basename "$0"): $*" >&2
    exit 2
}

# Prints the number of calls of the routine ROUTINE makes for ARGS, where
# that can be told from the arguments alone, or nothing.
expected_calls() {
    [ $# -gt 0 ] || return 0
    local routine=$1
    shift
    case $routine in
    print_forward | print_backward | text_length)
        [ $# -eq 1 ] && echo $((${#1} + 1)) ;;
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

# Builds the trace preset where needed and records one run: the
# demonstration without arguments, otherwise recursion_explore with them.
record_calls() {
    if [ "${1-}" = --source ]; then
        shift
        recording_dir=$(mktemp -d)
        trap 'rm -rf "$recording_dir"' EXIT
        record_source_calls "$max_traced_calls" "${max_run_seconds:-10}" "${max_wall_seconds:-120}" "$@"
        local calls
        calls=$(awk '$1 == "calls" { print $2 }' "$recording_dir/summary")
        if [ "$calls" -gt "$max_traced_calls" ] && [ "${cut_long_runs:-false}" != true ]; then
            fail "the run of $1 made $calls calls, more than the $max_traced_calls ${what_shows_calls:-a listing} can show readably"
        fi
        return
    fi
    command -v uftrace >/dev/null || fail "uftrace is not installed (apt-get install uftrace)"
    local calls
    calls=$(LC_ALL=C expected_calls "$@")
    if [ -n "$calls" ] && [ "$calls" -gt "$max_traced_calls" ]; then
        fail "$1 makes $calls calls here, more than the $max_traced_calls ${what_shows_calls:-a listing} can show readably"
    fi

    if [ ! -f "$trace_build_dir/build.ninja" ]; then
        cmake --preset trace -S "$project_dir" >/dev/null || fail "cannot configure the trace preset"
    fi
    cmake --build "$trace_build_dir" --target recursion_demo recursion_explore >/dev/null ||
        fail "cannot build the trace preset"

    recording_dir=$(mktemp -d)
    trap 'rm -rf "$recording_dir"' EXIT
    local program=$trace_build_dir/recursion_demo
    if [ $# -gt 0 ]; then
        program=$trace_build_dir/explore/recursion_explore
    fi
    # Texts are recorded as addresses and shown from the text itself, which
    # uftrace would cut short and show with raw control bytes.
    local options=(
        -F print_forward -F print_backward -F text_length -F fibonacci -F binary_search
        -F rotate_left
        -A 'print_forward@arg1/x64' -A 'print_backward@arg1/x64' -A 'text_length@arg1/x64'
        -R 'text_length@retval/i32'
        -A 'fibonacci@arg1/i32' -R 'fibonacci@retval/i32'
        -A 'binary_search@arg2/i32,arg3/i32,arg4/i32' -R 'binary_search@retval/i32'
        -A 'rotate_left@arg1/u8,arg2/i32' -R 'rotate_left@retval/u8'
        -A 'putchar@arg1/i32'
        # uftrace keeps 1024 nested calls unless told to keep more; the limit
        # on the calls bounds their nesting too.
        --max-stack="$max_traced_calls"
    )
    # A program built with -pg writes gmon.out where it runs: here, in the
    # folder that is removed afterwards.
    local status=0
    # Without scheduler events, a replay holds the program's calls alone,
    # however busy the machine was.
    (cd "$recording_dir" && uftrace record --no-pager --no-sched -d data "${options[@]}" \
        "$program" "$@" \
        >output 2>errors) || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$recording_dir/errors" >&2
        exit "$status"
    fi

    # The text the text routines walk: the explorer's argument, or the
    # demonstration's own text, which its first line (print_forward) shows.
    recorded_sources=("$project_dir/src/recursive_routines.cpp" "$project_dir/src/bit_routines.cpp")
    local traced_text
    if [ $# -gt 0 ]; then
        traced_text=${2-}
    else
        traced_text=$(head -n 1 "$recording_dir/output")
    fi
    uftrace replay --no-pager -f none -D "$max_traced_calls" -d "$recording_dir/data" >"$recording_dir/replay" ||
        fail "uftrace cannot replay the recording"
    {
        printf 'recursive\t%s\n' print_forward print_backward text_length fibonacci binary_search
        LC_ALL=C TEXT=$traced_text awk -f "$project_dir/recording/uftrace_to_events.awk" \
            "$recording_dir/replay"
    } >"$recording_dir/events" || fail "cannot read uftrace's replay"
}

list_calls() {
    LC_ALL=C awk -f "$project_dir/events/events_to_listing.awk" "$recording_dir/events"
}
