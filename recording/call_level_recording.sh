# Records one run of a learner's own C or C++ program at call level with
# uftrace: the calls of its functions with their arguments by name, their
# results and what it writes, as events/run_events.py describes the
# events, without the frames, at full speed: a run of tens of thousands of
# calls takes seconds, where gdb, stopping twice a call, takes minutes.
# Sourced by record_calls.sh, whose function fail it uses, beside
# recording/gdb_recording.sh, whose settings (program_wrapper, the stack)
# and build folder it shares: the program is built in the recording's
# folder, and the hooks' objects, the same for every file, in the build
# folder.
#
#   record_call_level MAX_CALLS CPU_SECONDS WALL_SECONDS FILE.c|FILE.cpp [ARGS...]
#
# The file is built in its own language (learner_compiler, of
# gdb_recording.sh: a FILE.c as C, any other as C++), and linked with the
# hooks, which are C++, by g++. It is built with -pg, which uftrace's
# libmcount follows (reading each call's arguments and result from the
# registers, as the debug
# information types them), and -finstrument-functions, whose hooks
# (recording/call_level_hooks.cpp) count the calls, place the writes and
# stop uftrace after MAX_CALLS calls. recording/call_level_plan.py, in gdb,
# tells which functions are the learner's and how to read their values,
# and recording/call_level_events.py makes the events. The program runs as
# in gdb: in an empty folder, through program_wrapper when it is set, with
# the same stack, processor time and time in all; its standard input is
# the script's, opened anew, so that a run made again in gdb reads it from
# its start.
#
# Writes events, output and summary into $recording_dir, as
# record_source_calls does, and returns 0; or returns 1 with why in REPLY
# when uftrace cannot record this run exactly: a parameter or result that
# is not a whole number, a truth value or a character, exceptions, threads,
# or a run that did not end by returning from main (a crash, a limit, an
# exit inside a call). The run is then recorded in gdb, which tells each of
# these. When the file does not compile, the compiler's messages say so and
# the script ends with the compiler's status.

# shellcheck disable=SC2154  # $project_dir, $recording_dir, $learner_build_root are the callers'
record_call_level() {
    local max_calls=$1 cpu_seconds=$2 wall_seconds=$3 source=$4
    shift 4
    if ! command -v uftrace >/dev/null; then
        REPLY="uftrace is not installed"
        return 1
    fi
    local folder=$recording_dir/call_level
    mkdir -p "$folder/run" "$learner_build_root" || fail "cannot make a folder in $recording_dir"
    [ -f "$source" ] || fail "$source: no such file"

    # A file uftrace cannot record (its types, its calls) is told so once:
    # the plan's refusal is kept by the file's text, its language and the
    # recorder's.
    local refused compiler=()
    mapfile -t compiler < <(learner_compiler "$source")
    command -v "${compiler[0]}" >/dev/null || fail "${compiler[0]} is not installed (apt-get install ${compiler[0]})"
    refused=$learner_build_root/call_level_refused_$({ printf '%s\n' "${compiler[*]}" &&
        cat -- "$source" "$project_dir"/recording/call_level_* "$project_dir/cmake/recorded_build_options.txt"; } |
        sha256sum | cut -c 1-16)
    if [ -f "$refused" ]; then
        REPLY=$(head -n 1 "$refused")
        return 1
    fi

    local options=() status=0
    mapfile -t options < <(grep -v -e '^#' -e '^$' "$project_dir/cmake/recorded_build_options.txt")
    local compiled=$source
    [[ $compiled == -* ]] && compiled=./$compiled
    "${compiler[@]}" "${options[@]}" -pg -finstrument-functions -c -o "$folder/program.o" "$compiled" ||
        status=$?
    if [ "$status" -ne 0 ]; then
        exit "$status"
    fi
    # The hooks' objects are the same for every learner; each is built
    # once, beside the learners' programs, and replaced in one step.
    local part object objects=()
    for part in hooks marks; do
        object=$learner_build_root/call_level_$part.o
        if [ ! -f "$object" ] || [ "$project_dir/recording/call_level_$part.cpp" -nt "$object" ]; then
            local profiled=()
            [ "$part" = hooks ] || profiled=(-pg)
            g++ -std=c++20 "${options[@]}" "${profiled[@]}" -c -o "$object.$$" \
                "$project_dir/recording/call_level_$part.cpp" && mv -f "$object.$$" "$object" ||
                fail "cannot build recording/call_level_$part.cpp"
        fi
        objects+=("$object")
    done
    g++ -no-pie -o "$folder/program" "$folder/program.o" "${objects[@]}" ||
        fail "cannot link the program of $source"

    gdb -nx -batch -ex 'set write on' -ex "file $folder/program" \
        -ex "set \$call_level_max_calls = $max_calls" \
        -ex "set \$call_level_stack_limit = $((stack_guard_mib << 20))" \
        -x "$project_dir/recording/call_level_plan.py" >"$folder/plan" 2>"$folder/plan.err" ||
        fail "gdb cannot read the program of $source: $(tail -n 1 "$folder/plan.err")"
    if grep -q '^gdb'$'\t' "$folder/plan"; then
        REPLY=$(sed -n 's/^gdb\t//p' "$folder/plan" | head -n 1)
        printf '%s\n' "$REPLY" >"$refused.$$" && mv -f "$refused.$$" "$refused" || true
        return 1
    fi
    local uftrace_options=()
    mapfile -t uftrace_options < <(sed -n 's/^option\t//p' "$folder/plan")

    # Whatever the program does, uftrace keeps its calls (up to MAX_CALLS
    # and the marks), nested no deeper than they are many (and than the
    # 65,000 deep uftrace takes); its processor time and its time in all are
    # the gdb recording's.
    local wrapper=()
    [ -z "${program_wrapper-}" ] || read -ra wrapper <<<"$program_wrapper"
    local cpu_limit=${cpu_seconds%%.*}
    [[ $cpu_seconds != *.* ]] || cpu_limit=$((${cpu_limit:-0} + 1))
    (
        cd "$folder/run" || exit
        ulimit -S -s $((program_stack_mib * 1024)) 2>/dev/null || ulimit -S -s "$(ulimit -H -s)"
        ulimit -t "$cpu_limit"
        exec timeout -s KILL "$wall_seconds" uftrace record --force --no-pager --no-sched --no-libcall \
            --no-event --max-stack=$((max_calls + 8 < 65000 ? max_calls + 8 : 65000)) -d "$folder/data" "${uftrace_options[@]}" \
            -A 'call_level_output_before_call@arg1/i64' -A 'call_level_output_before_return@arg1/i64' \
            -A 'call_level_end@arg1/u64,arg2/u64,arg3/u64,arg4/i64' \
            -T 'call_level_cut@trace_off' -T 'call_level_end@trace_on' \
            "${wrapper[@]}" "$folder/program" "$@" </dev/stdin >"$folder/output" 2>"$folder/uftrace.err"
    ) || true
    if ! uftrace replay --no-pager -f tid,addr -d "$folder/data" >"$folder/replay" 2>"$folder/replay.err" ||
        ! uftrace info -d "$folder/data" 2>/dev/null | grep 'exit status' >"$folder/exit"; then
        REPLY="uftrace did not record the run to its end"
        return 1
    fi
    status=0
    REPLY=$(python3 "$project_dir/recording/call_level_events.py" "$folder/plan" "$folder/replay" \
        "$folder/output" "$folder/exit" "$folder" "$max_calls") || status=$?
    case $status in
    0) ;;
    3)
        REPLY=${REPLY#gdb: }
        return 1
        ;;
    *) fail "cannot read uftrace's recording of $source" ;;
    esac
    cp "$folder/events" "$folder/output" "$folder/summary" "$recording_dir/" ||
        fail "cannot keep the recording of $source"
    # What the program wrote on its standard error, uftrace's own words
    # left out, once the run is kept (a run made again in gdb writes it
    # again).
    grep -v -e '^WARN: ' -e '^uftrace: ' -e '^$' "$folder/uftrace.err" >&2 || true
}
