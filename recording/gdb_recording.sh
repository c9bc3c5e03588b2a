# Records one run of a learner's own C or C++ program into events, as
# events/run_events.py describes, and the frames of the project's
# routines in a run (record_routine_frames, below). Sourced by
# record_calls.sh, whose function fail and routine names it uses.
#
# A caller that wants the run as a memoised version of its functions would
# make it sets memo_recording to true (see "memo" in
# recording/recording_request.py). A caller that confines the learner's
# program sets program_wrapper to the command that starts it (gdb's
# exec-wrapper), and may set
# progress_descriptor to a file descriptor told the count of calls
# recorded so far, a line at a time (recording/run_control.py); a
# benchmark sets record_frames to off to measure what the frames cost.
# They become the request the recorder in gdb reads
# (recording/recording_request.py), never its environment.
#
#   record_source_calls MAX_CALLS CPU_SECONDS WALL_SECONDS FILE.c|FILE.cpp [ARGS...]
#
# Works on x86-64 Linux with the GNU tools (gcc, g++, gdb, readelf); the
# caller checks the system first.
#
# The file is built alone, with the standard library only, into
# build/learner/: a FILE.c as C17 with gcc, any other file as C++20 with g++
# (learner_compiler), with the options in cmake/recorded_build_options.txt
# (the trace preset's too) and with -finstrument-functions, which calls the
# hooks of recording/source_recorder_hooks.cpp at the start and end of each
# of its functions; g++ links it with the hooks, which are C++. The program
# then runs once with ARGS in an empty temporary folder under gdb, where
# recording/source_recorder.py writes the events: which functions of the
# file other than main are recursive and where each is
# defined, then each call of them with its arguments by name, its result, and
# what the program writes on its standard output, in the order it happens.
# Its standard input and error are the script's.
#
# The caller makes the folder $recording_dir (and removes it); this writes
# there the run's events, in the file events, and its summary, in the file
# summary: lines "calls N", "depth N" and "recorded N", the calls the run
# made, how deeply they nested, and how many were recorded.
#
# The first MAX_CALLS calls are recorded; later ones are only counted, and a
# note after them says how many were left out: whether such a run is shown
# is the caller's choice. A run is stopped once its nested calls have taken
# stack_guard_mib of stack (the program gets program_stack_mib, whatever the
# caller's limit where the system allows), once the program has taken CPU_SECONDS of processor
# time, and after WALL_SECONDS in all, for a program that sleeps or waits; a
# note says so, as it does when the program fails.
#
# When the file does not compile or link, the compiler's messages say so
# and the script ends with the compiler's status. Every
# other way the recording can fail ends the script with one line on
# standard error and a non-zero status.

# shellcheck disable=SC2154  # $project_dir, $recording_dir and $routine_names are record_calls.sh's
learner_build_root=$project_dir/build/learner

# The stack of a usual Linux program, which the learner's program gets so
# that an endless recursion ends alike whatever the caller's limit, and how
# much of it the calls may take before they are stopped short of a crash.
program_stack_mib=8
stack_guard_mib=7

# Prints the command that compiles the learner's file FILE, one word a
# line, the file to come last: gcc with C17 for a file named *.c, which is
# C, and g++ with C++20 for any other (.cpp, .cc, .cxx or no extension),
# which is C++. The language is given, so that no name makes the compiler
# take the file for something else (without an extension, for an object).
learner_compiler() {
    if [[ $1 == *.c ]]; then
        printf '%s\n' gcc -std=c17 -x c
    else
        printf '%s\n' g++ -std=c++20 -x c++
    fi
}

record_source_calls() {
    [ $# -ge 4 ] || fail "--source: expects FILE.c or FILE.cpp [ARGS...]"
    local max_calls=$1 cpu_seconds=$2 wall_seconds=$3 source=$4
    shift 4
    local limit
    for limit in "$cpu_seconds" "$wall_seconds"; do
        [[ $limit =~ ^[0-9]+([.][0-9]+)?$ && $limit =~ [1-9] ]] ||
            fail "a time limit is a positive number of seconds, not '$limit'"
    done
    [ -f "$source" ] || fail "$source: no such file"
    command -v g++ >/dev/null || fail "g++ is not installed (apt-get install g++)"
    command -v gdb >/dev/null || fail "gdb is not installed (apt-get install gdb)"
    command -v readelf >/dev/null || fail "readelf is not installed (apt-get install binutils)"

    # One folder for each learner's file, named after it and its full path.
    local full_path name build_dir
    full_path=$(realpath -- "$source")
    name=$(basename -- "$full_path")
    name=${name%.*}
    name=${name//[^A-Za-z0-9_-]/_}
    build_dir=$learner_build_root/$name-$(printf '%s' "$full_path" | sha256sum | cut -c 1-12)
    mkdir -p "$build_dir" || fail "cannot make $build_dir"

    local options=() compiler=()
    mapfile -t options < <(grep -v -e '^#' -e '^$' "$project_dir/cmake/recorded_build_options.txt")
    mapfile -t compiler < <(learner_compiler "$source")
    command -v "${compiler[0]}" >/dev/null || fail "${compiler[0]} is not installed (apt-get install ${compiler[0]})"
    # The file is named as given, so that the compiler's messages name it as
    # the learner does; a name that starts with - is not an option.
    local compiled=$source
    [[ $compiled == -* ]] && compiled=./$compiled
    # The file is compiled in its own language, then linked with the hooks
    # by g++. A new program takes the place of the old one in one step, so
    # that a recording running beside this one never sees half of it.
    local status=0
    "${compiler[@]}" "${options[@]}" -finstrument-functions -c -o "$build_dir/program.$$.o" "$compiled" &&
        g++ -std=c++20 "${options[@]}" -finstrument-functions -no-pie -o "$build_dir/program.$$" \
            "$build_dir/program.$$.o" "$project_dir/recording/source_recorder_hooks.cpp" || status=$?
    rm -f "$build_dir/program.$$.o"
    if [ "$status" -ne 0 ]; then
        rm -f "$build_dir/program.$$"
        exit "$status"
    fi
    mv -f "$build_dir/program.$$" "$build_dir/program"

    # Line steps, when the command line asks for them (read by run_recorder).
    local record_lines=''
    [ "${lines:-false}" != true ] || record_lines=on
    # gdb names types in the language of the frame it stops in, which for
    # the hooks is C++: a C program's are named in C throughout (struct
    # node, never node), so that each object keeps one name.
    local language=auto
    [ "${compiler[0]}" != gcc ] || language=c
    run_recorder "$recording_dir" "$max_calls" "$cpu_seconds" "$wall_seconds" "" "$language" \
        "$build_dir/program" "$@" || fail "gdb could not record the run of $source: $REPLY"
}

# Records the frames of the project's routines in one run of PROGRAM (the
# trace preset's recorded_demo or recorded_explore) with ARGS into the
# folder FOLDER, which it makes: the events of the same calls as uftrace
# records, with each call's parameters, locals and line.
#
#   record_routine_frames FOLDER MAX_CALLS CPU_SECONDS WALL_SECONDS PROGRAM [ARGS...]
record_routine_frames() {
    local folder=$1 max_calls=$2 cpu_seconds=$3 wall_seconds=$4 program=$5
    shift 5
    command -v gdb >/dev/null || fail "gdb is not installed (apt-get install gdb)"
    mkdir "$folder" || fail "cannot make $folder"
    run_recorder "$folder" "$max_calls" "$cpu_seconds" "$wall_seconds" "${routine_names[*]}" auto \
        "$program" "$@" || fail "gdb could not record the frames of the run: $REPLY"
}

# Runs PROGRAM with ARGS once under gdb, whose recorder writes its events,
# output and summary into FOLDER (see above): the calls of the functions
# named in FUNCTIONS, separated by spaces, or when it is empty of the
# functions of main's file. LANGUAGE is gdb's language for the run: c, or
# auto for the language of each frame. Returns 1, with why in REPLY, when
# it leaves no complete recording.
#
#   run_recorder FOLDER MAX_CALLS CPU_SECONDS WALL_SECONDS FUNCTIONS LANGUAGE PROGRAM [ARGS...]
run_recorder() {
    local folder=$1 max_calls=$2 cpu_seconds=$3 wall_seconds=$4 functions=$5 language=$6 program=$7
    shift 7
    mkdir "$folder/run" || {
        REPLY="cannot make a folder in $folder"
        return 1
    }
    : >"$folder/output"
    # What to record, for the recorder in gdb (recording/recording_request.py):
    # the program sees none of it.
    local request=("$folder/request.json" --max-calls "$max_calls"
        --cpu-seconds "$cpu_seconds" --wall-seconds "$wall_seconds" --stack-mib "$program_stack_mib"
        --stack-guard-mib "$stack_guard_mib" --functions "$functions")
    [ "${record_frames:-on}" != off ] || request+=(--no-frames)
    [ "${record_lines-}" != on ] || request+=(--lines)
    [ "${memo_recording-}" != true ] || request+=(--memo)
    [ -z "${program_wrapper-}" ] || request+=(--exec-wrapper "$program_wrapper")
    [ -z "${progress_descriptor-}" ] || request+=(--progress-descriptor "$progress_descriptor")
    [ -z "${SHELL+set}" ] || request+=(--caller "SHELL=$SHELL")
    [ -z "${LINES+set}" ] || request+=(--caller "LINES=$LINES")
    [ -z "${COLUMNS+set}" ] || request+=(--caller "COLUMNS=$COLUMNS")
    if ! REPLY=$(python3 "$project_dir/recording/recording_request.py" "${request[@]}" 2>&1); then
        return 1
    fi
    # The recorder reads the request's path as its one argument.
    local request_command
    request_command="python import sys; sys.argv = $(python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' \
        source_recorder.py "$folder/request.json")"
    local status=0
    # The program's standard error is file descriptor 4; the shell's own
    # report of gdb killed by a signal goes nowhere, as that is said below.
    {
        (
            cd "$folder/run" || exit
            ulimit -S -s $((program_stack_mib * 1024)) 2>/dev/null || ulimit -S -s "$(ulimit -H -s)"
            # gdb starts the program through a shell; /bin/sh reads the
            # arguments as gdb quotes them, and no shell of the caller's does.
            exec env SHELL=/bin/sh \
                gdb -nx -batch -q -ex "set language $language" -ex "$request_command" \
                -x "$project_dir/recording/source_recorder.py" --args "$program" "$@" \
                3>"$folder/output" >"$folder/gdb.out" 2>"$folder/gdb.err"
        )
    } 4>&2 2>/dev/null || status=$?
    if [ ! -f "$folder/summary" ] || [ ! -f "$folder/events" ]; then
        REPLY=$(recording_failure "$folder" "$status")
        return 1
    fi
}

# Why gdb, which ended with status STATUS, left no complete recording in
# FOLDER, in a few words on one line.
recording_failure() {
    local folder=$1 status=$2 line='' signal_name
    if [ -s "$folder/failure" ]; then
        IFS= read -r line <"$folder/failure" || true
        echo "the recorder failed: $line"
    elif [ "$status" -gt 128 ] && signal_name=$(kill -l "$status" 2>/dev/null); then
        echo "gdb was killed by signal SIG$signal_name"
    elif [ "$status" -ne 0 ]; then
        [ ! -f "$folder/gdb.err" ] || line=$(grep -a -v '^[[:space:]]*$' "$folder/gdb.err" | tail -n 1)
        echo "gdb ended with status $status${line:+: $line}"
    else
        echo "gdb ended without recording it"
    fi
}
