# Records one run of a learner's own C++ program into events, as
# recording/record_calls.sh describes. Sourced by record_calls.sh.
#
#   record_source_calls FILE.cpp [ARGS...]
#
# FILE.cpp is built alone, with the standard library only, into
# build/learner/, with the options in cmake/recorded_build_options.txt (the
# trace preset's too) and with -finstrument-functions, which calls the hooks
# of recording/source_recorder_hooks.cpp at the start and end of each of its
# functions. The program then runs once with ARGS in an empty temporary
# folder under gdb, where recording/source_recorder.py writes the events: each
# call of a function of FILE.cpp other than main with its arguments by name,
# its result, and what the program writes on its standard output, in the
# order it happens. Its standard input and error are the script's.
#
# The first max_traced_calls calls are recorded; later ones are only
# counted. A script that can show the first calls of a longer run (the
# listing) sets cut_long_runs=true before it records, and a note after them
# says how many calls were left out; for any other script such a run is
# refused with one line. A run is stopped once its nested calls have
# taken 7 MiB of stack (the program gets 8 MiB, whatever the caller's limit
# where the system allows), and after max_run_seconds seconds; a note says
# so, as it does when the program fails.

learner_build_root=$project_dir/build/learner
# A backstop for a program that never ends: a recursion is stopped by its
# stack long before, and recording the first calls of a run under gdb takes
# a few seconds, more on a busy machine.
max_run_seconds=${max_run_seconds:-20}

record_source_calls() {
    local max_traced_calls=$1 max_run_seconds=$2
    shift 3
    [ $# -ge 1 ] || fail "--source: expects FILE.cpp [ARGS...]"
    local source=$1
    shift
    [ -f "$source" ] || fail "$source: no such file"
    local tool
    for tool in g++ gdb readelf; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (apt-get install g++ gdb)"
    done

    # One folder for each learner's file, named after it and its full path.
    local full_path name build_dir
    full_path=$(realpath -- "$source")
    name=$(basename -- "$full_path")
    name=${name%.*}
    name=${name//[^A-Za-z0-9_-]/_}
    build_dir=$learner_build_root/$name-$(printf '%s' "$full_path" | sha256sum | cut -c 1-12)
    mkdir -p "$build_dir" || fail "cannot make $build_dir"

    local options=()
    mapfile -t options < <(grep -v -e '^#' -e '^$' "$project_dir/cmake/recorded_build_options.txt")
    # The file is named as given, so that the compiler's messages name it as
    # the learner does; a name that starts with - is not an option.
    local compiled=$source
    [[ $compiled == -* ]] && compiled=./$compiled
    # A new program takes the place of the old one in one step, so that a
    # recording running beside this one never sees half of it.
    local status=0
    g++ -std=c++20 "${options[@]}" -finstrument-functions -no-pie -o "$build_dir/program.$$" \
        "$compiled" "$project_dir/recording/source_recorder_hooks.cpp" || status=$?
    if [ "$status" -ne 0 ]; then
        rm -f "$build_dir/program.$$"
        exit "$status"
    fi
    mv -f "$build_dir/program.$$" "$build_dir/program"

    mkdir "$recording_dir/run"
    : >"$recording_dir/output"
    (
        cd "$recording_dir/run" || exit
        # The stack of a usual Linux program, so that an endless recursion
        # ends alike whatever the caller's limit, unlimited too.
        ulimit -S -s 8192 2>/dev/null || ulimit -S -s "$(ulimit -H -s)"
        # gdb starts the program through a shell; /bin/sh reads the
        # arguments as gdb quotes them, and no shell of the caller's does.
        exec env SHELL=/bin/sh ${SHELL+"SOURCE_RECORDER_CALLER_SHELL=$SHELL"} \
            ${LINES+"SOURCE_RECORDER_CALLER_LINES=$LINES"} \
            ${COLUMNS+"SOURCE_RECORDER_CALLER_COLUMNS=$COLUMNS"} \
            SOURCE_RECORDER_DIR="$recording_dir" \
            SOURCE_RECORDER_MAX_CALLS="$max_traced_calls" \
            SOURCE_RECORDER_SECONDS="$max_run_seconds" \
            gdb -nx -batch -q -x "$project_dir/recording/source_recorder.py" \
            --args "$build_dir/program" "$@" \
            3>"$recording_dir/output" 4>&2 >"$recording_dir/gdb.out" 2>"$recording_dir/gdb.err"
    ) || true
    if [ ! -f "$recording_dir/summary" ]; then
        cat "$recording_dir/failure" "$recording_dir/gdb.err" >&2 2>/dev/null
        fail "gdb could not record the run of $source"
    fi
    recorded_sources=("$full_path")
}
