# The command line of tools/trace_calls.sh, tools/draw_calls.sh and
# tools/step_calls.sh, read in one place. Sourced by recording/record_calls.sh.
#
#   read_command_line KIND "$@"
#
# KIND is listing, picture, page or animation. The command line is
#
#   [OUT] [OPTION...] [ROUTINE ARGS... | --source FILE.c|FILE.cpp [ARGS...]]
#
# where OUT, the file to write, comes for a picture (ending in .svg), a
# page (ending in .html, or .json for its steps as data) and an animation
# (ending in .gif) only, and the
# options, before or after OUT, are
#   --max-calls N      show at most N calls (1 up to the script's limit)
#   --seconds N        a program of your own may use N seconds of processor
#                      time (1 to 3600)
#   --wall-seconds N   and may take N seconds in all, waiting included
#                      (1 to 3600)
#   --memo             (a picture or a page) show the run as a memoised
#                      version of its functions would make it, answering
#                      each repeated call from memory; right only for
#                      functions whose result depends on their arguments
#                      alone, and refused for a run that writes inside its
#                      calls
#   --lines            (a page of a program of your own) a step also each
#                      time a line of its functions, main included, begins
#                      to run
#   --delay MS         (an animation) show each frame MS milliseconds (20
#                      to 10000, 800 by default)
#   --help             print the usage and exit
# Sets out, max_calls, cpu_seconds, wall_seconds, memo and lines (true or
# false), delay and
# the array run (ROUTINE
# ARGS..., --source FILE ARGS..., or nothing for the demonstration).
# A FILE.c is a program in C, any other file one in C++.
# A command line it cannot read ends the script with one line and status 2.

# The most calls each kind of view shows readably, and the time a program
# of your own may take, unless the command line says otherwise.
declare -A most_calls_shown=([listing]=200 [picture]=200 [page]=100000 [animation]=200)
default_cpu_seconds=10
default_wall_seconds=120
default_delay=800

usage_of() {
    local out='' memo=''
    case $1 in
    picture) out=' OUT.svg' memo=' [--memo]' ;;
    page) out=' OUT.html|OUT.json' memo=' [--memo] [--lines]' ;;
    animation) out=' OUT.gif' memo=' [--memo] [--delay MS]' ;;
    esac
    echo "usage: tools/$(basename "$0")$out$memo [--max-calls N] [--seconds N] [--wall-seconds N]" \
        "[ROUTINE ARGS... | --source FILE.c|FILE.cpp [ARGS...]]"
}

# Prints NUMBER if it is a whole number from LEAST to MOST, or ends the
# script.
whole_number() {
    local option=$1 number=$2 least=$3 most=$4
    if ! [[ $number =~ ^[0-9]{1,9}$ ]] || [ $((10#$number)) -lt "$least" ] ||
        [ $((10#$number)) -gt "$most" ]; then
        fail "$option must be a whole number from $least to $most, got '$number'"
    fi
    echo $((10#$number))
}

# shellcheck disable=SC2034  # what it sets is read by the script
read_command_line() {
    local kind=$1
    shift
    local limit=${most_calls_shown[$kind]}
    out=
    max_calls=$limit
    cpu_seconds=$default_cpu_seconds
    wall_seconds=$default_wall_seconds
    memo=false
    lines=false
    delay=$default_delay
    run=()
    local wants_out=false
    [ "$kind" = listing ] || wants_out=true
    while [ $# -gt 0 ]; do
        case $1 in
        --help)
            usage_of "$kind"
            [ "$kind" = listing ] || printf '%s\n' \
                "  --memo             show the run as a memoised version of its functions would" \
                "                     make it (only right for functions whose result depends on" \
                "                     their arguments alone; refused for a run that writes inside its calls)"
            [ "$kind" != page ] || printf '%s\n' \
                "  --lines            (a program of your own) step through each line that runs too"
            [ "$kind" != animation ] || printf '%s\n' \
                "  --delay MS         show each frame MS milliseconds (20 to 10000, $default_delay)"
            printf '%s\n' \
                "  --max-calls N      show at most N calls (1 to $limit, the default)" \
                "  --seconds N        your program may use N seconds of processor time ($default_cpu_seconds)" \
                "  --wall-seconds N   and take N seconds in all, waiting included ($default_wall_seconds)"
            exit 0
            ;;
        --max-calls | --seconds | --wall-seconds)
            [ $# -ge 2 ] || fail "$1 expects a number"
            case $1 in
            --max-calls) max_calls=$(whole_number "$1" "$2" 1 "$limit") ;;
            --seconds) cpu_seconds=$(whole_number "$1" "$2" 1 3600) ;;
            --wall-seconds) wall_seconds=$(whole_number "$1" "$2" 1 3600) ;;
            esac
            shift 2
            ;;
        --delay)
            [ "$kind" = animation ] || fail "unknown option $1; $(usage_of "$kind")"
            [ $# -ge 2 ] || fail "$1 expects a number"
            delay=$(whole_number "$1" "$2" 20 10000)
            shift 2
            ;;
        --memo)
            [ "$kind" != listing ] || fail "unknown option $1; $(usage_of "$kind")"
            memo=true
            shift
            ;;
        --lines)
            [ "$kind" = page ] || fail "unknown option $1; $(usage_of "$kind")"
            lines=true
            shift
            ;;
        --source)
            $wants_out && break
            [ $# -ge 2 ] || fail "--source expects FILE.c or FILE.cpp [ARGS...]"
            run=("$@")
            break
            ;;
        -*)
            fail "unknown option $1; $(usage_of "$kind")"
            ;;
        *)
            if $wants_out; then
                out=$1
                wants_out=false
                shift
            else
                run=("$@")
                break
            fi
            ;;
        esac
    done
    if $wants_out; then
        fail "the file to write comes first; $(usage_of "$kind")"
    fi
    local suffix=
    case $kind in
    picture) suffix=.svg ;;
    page) suffix=.html ;;
    animation) suffix=.gif ;;
    esac
    if $lines && [ "${run[0]-}" != --source ]; then
        fail "--lines steps through the lines of a program of your own (--source FILE.c or FILE.cpp)"
    fi
    # A page's steps may also be written as data.
    if [ "$kind" = page ] && [[ ${out,,} == *?.json ]]; then
        suffix=.json
    fi
    if [ -n "$suffix" ] && [[ ${out,,} != *?"$suffix" ]]; then
        fail "the file to write must be named NAME$suffix, got '$out'"
    fi
}
