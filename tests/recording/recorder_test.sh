#!/usr/bin/env bash
# Checks the recorder of learners' own programs (recording/gdb_recording.sh
# and recording/source_recorder.py) where tests/recording/source_recording_test.sh
# does not look: values of more standard types and where long values are
# cut; the function lines of definitions that a declaration before them,
# indentation or a raw string make hard to find, and recording/
# function_lines.py on the project's own programs; writes after an
# exception; the limits on processor and wall time, and a long recording on
# a busy machine; and every way gdb can fail, each told in one line.
#
# Usage: tests/recording/recorder_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

work=$(mktemp -d)
burners=()
# The programs that make the machine busy end with the test, however it ends.
trap 'kill "${burners[@]}" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

source tests/support/script_test_support.sh

# Runs a command that lists calls and compares the listing with
# $work/expected; standard error must be empty.
expect_listing() {
    local name=$1
    shift
    run "$@"
    if [ "$status" -ne 0 ] || [ -s "$work/err" ]; then
        fail "$name: status $status, errors: $(cat "$work/err")"
    elif ! diff -u "$work/expected" "$work/out" >"$work/diff"; then
        # Long lines cut short, so that the difference stays readable.
        cut -c 1-200 "$work/diff"
        fail "$name: the listing differs"
    fi
}

# A text of COUNT times CHARACTER, and a list of COUNT times VALUE.
repeated() { head -c "$2" /dev/zero | tr '\0' "$1"; }
listed() { printf "$1, %.0s" $(seq "$2") | sed 's/, $//'; }

# Maps, arrays and pairs, and the longest text and container shown whole,
# then one byte or element more, cut.
cat >"$work/values.cpp" <<'PROGRAM'
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>
std::size_t keys(const std::map<std::string, int>& counts) { return counts.size(); }
int first(std::array<int, 3> values) { return values[0]; }
std::pair<int, char> swapped(std::pair<char, int> p) { return {p.second, p.first}; }
std::size_t length(const std::string& text) { return text.size(); }
bool is_empty(const char* text) { return text[0] == '\0'; }
std::size_t count(const std::vector<int>& values) { return values.size(); }
int main() {
    keys({{"b", 2}, {"a", 1}});
    first({3, 1, 2});
    swapped({'x', 7});
    length(std::string(4096, 'a'));
    length(std::string(4097, 'b'));
    is_empty(std::string(4096, 'c').c_str());
    is_empty(std::string(4097, 'd').c_str());
    count(std::vector<int>(1000, 7));
    count(std::vector<int>(1001, 8));
}
PROGRAM
{
    echo 'keys(counts = {{"a", 1}, {"b", 2}}) = 2;'
    echo 'first(values = {3, 1, 2}) = 3;'
    echo "swapped(p = {'x', 7}) = {7, 'x'};"
    echo "length(text = \"$(repeated a 4096)\") = 4096;"
    echo "length(text = \"$(repeated b 4096)\"...) = 4097;"
    echo "is_empty(text = \"$(repeated c 4096)\") = false;"
    echo "is_empty(text = \"$(repeated d 4096)\"...) = false;"
    echo "count(values = {$(listed 7 1000)}) = 1000;"
    echo "count(values = {$(listed 8 1000), ...}) = 1001;"
} >"$work/expected"
expect_listing "Values" tools/trace_calls.sh --source "$work/values.cpp"

# Definitions that are hard to find in the text: a function declared before
# it is defined, with its name on a line of its own; one indented in a
# namespace, after a raw string and a comment holding braces; a lambda.
cat >"$work/lines.cpp" <<'PROGRAM'
#include <cstdio>
int later(int n);
const char* braces = R"(
} {{ }
)";
  namespace shapes {
    int indented(int n)
    {
        return n + 1;
    }
  }
// A brace in a comment: {
int
later(int n)
{
    return n == 0 ? 0 : later(n - 1);
}
int main() { return later(shapes::indented(1)) + [](int x) { return x; }(braces[0] - '\n'); }
PROGRAM
file=$(realpath "$work/lines.cpp")
# main has a function line too, which the page shows main's lines by.
printf 'function\t%s\t%s\t%d\t%d\n' shapes::indented "$file" 7 10 later "$file" 14 17 \
    lambda@18 "$file" 18 18 main "$file" 18 18 >"$work/expected"
run bash -c 'source recording/record_calls.sh && record_calls listing 200 10 120 --source "$1" &&
    cat "$recording_dir/events"' _ "$work/lines.cpp"
grep $'^function\t' "$work/out" >"$work/functions"
diff -u "$work/expected" "$work/functions" || fail "FunctionLines: status $status"
# Before the first call, and named as the calls name them.
awk -F '\t' '$1 == "call" { called = 1 } $1 == "function" && called { exit 1 }' "$work/out" ||
    fail "FunctionLinesFirst: a function line after a call"
called=$(awk -F '\t' '$1 == "call" { print $2 }' "$work/out" | sort -u)
[ "$called" = "$(cut -f 2 "$work/expected" | grep -v -x main | sort)" ] ||
    fail "FunctionLinesNames: called ${called//$'\n'/ }"

# recording/function_lines.py finds the same lines in a program built
# without the hooks, and says in one line when a name names no function.
g++ -std=c++20 -g -O0 -o "$work/lines" "$file"
run gdb -nx -batch -x recording/function_lines.py --args "$work/lines" later shapes::indented
printf 'function\t%s\t%s\t%d\t%d\n' later "$file" 14 17 shapes::indented "$file" 7 10 >"$work/expected"
[ "$status" -eq 0 ] && [ ! -s "$work/err" ] && diff -u "$work/expected" "$work/out" ||
    fail "FunctionLinesOfProgram: status $status, errors: $(cat "$work/err")"
run gdb -nx -batch -x recording/function_lines.py --args "$work/lines" later nowhere
[ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "function_lines.py: no function nowhere in $work/lines" ] ||
    fail "FunctionLinesNoSuchFunction: status $status: $(cat "$work/err")"
# In the project's own program each function's first line names it, and
# its last line is its closing brace.
routines=(print_forward print_backward text_length fibonacci binary_search rotate_left)
run gdb -nx -batch -x recording/function_lines.py --args build/trace/explore/recursion_explore \
    "${routines[@]}"
[ "$status" -eq 0 ] && [ "$(cut -f 2 "$work/out")" = "$(printf '%s\n' "${routines[@]}")" ] ||
    fail "FunctionLinesOfTheProject: status $status: $(cat "$work/out" "$work/err")"
while IFS=$'\t' read -r _ name source first last; do
    sed -n "${first}p" "$source" | grep -q "^[^ ].* $name(" && [ "$(sed -n "${last}p" "$source")" = "}" ] ||
        fail "FunctionLinesOfTheProject: $name: lines $first and $last of $source"
done <"$work/out"

# What a catch writes comes after the calls the exception ended, also when
# the catch goes on where the call would have returned.
cat >"$work/caught.cpp" <<'PROGRAM'
#include <cstdio>
int dive(int n) { if (n == 0) throw 1; return dive(n - 1); }
int caught() { try { return dive(1); } catch (int) { std::printf("caught\n"); return -1; } }
int main() { caught(); try { dive(0); } catch (int) { std::puts("in main"); } }
PROGRAM
cat >"$work/expected" <<'LISTING'
caught() {
  dive(n = 1) {
    dive(n = 0) = <no result: ended by an exception>;
  } = <no result: ended by an exception>; /* dive */
  writes "caught\n";
} = -1; /* caught */
dive(n = 0) = <no result: ended by an exception>;
writes "in main\n";
LISTING
expect_listing "WritesAfterAnException" tools/trace_calls.sh --source "$work/caught.cpp"

# The limits: the program's processor time, and the wall-clock time of a
# program that waits.
cat >"$work/loop.cpp" <<'PROGRAM'
int once(int n) { return n + 1; }
int main() { volatile int n = once(1); while (n > 0) {} }
PROGRAM
cat >"$work/spin.cpp" <<'PROGRAM'
void spin() { volatile int n = 1; while (n > 0) {} }
int main() { spin(); }
PROGRAM
cat >"$work/nap.cpp" <<'PROGRAM'
#include <unistd.h>
int nap(int n) { if (n > 0) return nap(n - 1); sleep(600); return 0; }
int main() { return nap(2); }
PROGRAM
while IFS='|' read -r name options program listing; do
    printf '%b\n' "$listing" >"$work/expected"
    read -ra options <<<"$options"
    expect_listing "$name" tools/trace_calls.sh "${options[@]}" --source "$work/$program"
done <<'CASES'
ProcessorTime|--seconds 1|loop.cpp|once(n = 1) = 2;\nthe program was stopped after 1 second of processor time, the longest a run may take, in main
ProcessorTimeInACall|--seconds 2|spin.cpp|spin() {\nthe program was stopped after 2 seconds of processor time, the longest a run may take, in spin, 1 call deep
WallTime|--wall-seconds 1|nap.cpp|nap(n = 2) {\n  nap(n = 1) {\n    nap(n = 0) {\nthe program was stopped after 1 second, the longest a run may wait, in nap, 3 calls deep
CASES

# A page of nearly as many calls as a step-through page shows, made while
# the machine is busy, gets every call: the time gdb takes and the time the
# busy machine takes from the program do not count.
cat >"$work/down.cpp" <<'PROGRAM'
#include <cstdlib>
int down(int n) { return n == 0 ? 0 : down(n - 1) + 1; }
int main(int argc, char* argv[]) { return down(std::atoi(argv[1])) == 0 ? 1 : 0; }
PROGRAM
for _ in 1 2 3; do
    timeout 300 sh -c 'while :; do :; done' &
    burners+=($!)
done
# The program itself takes well under a second of processor time, while the
# recording takes longer than 3 seconds even on an idle machine. The
# wall-clock backstop is not what is checked here.
run tools/step_calls.sh "$work/down.html" --seconds 3 --wall-seconds 1200 --source "$work/down.cpp" 1989
kill "${burners[@]}" 2>/dev/null
burners=()
# The page's data holds a call a line, "[NAME, ARGS, PARENT, END, ...", END
# null for a call that never returned, and the notes on one line.
calls=$(grep -c '^\["down",' "$work/down.html")
returns=$(grep -c '^\["down","n = [0-9]*",[0-9]*,[0-9]*,' "$work/down.html")
[ "$status" -eq 0 ] && [ "$calls $returns" = "1990 1990" ] && grep -q '^"notes": \[\],$' "$work/down.html" ||
    fail "BusyMachine: status $status, $calls calls, $returns returns, errors: $(cat "$work/err")"

# Every way gdb can fail gives one line and status 2: gdb missing, ending
# at once with an error or with none, killed by a signal, leaving no
# events, and the recorder failing inside it. So does a system the
# recorder does not work on.
cat >"$work/once.cpp" <<'PROGRAM'
int once(int n) { return n + 1; }
int main() { return once(1) == 2 ? 0 : 1; }
PROGRAM
real_gdb=$(command -v gdb)
mkdir "$work/no_gdb"
IFS=: read -ra folders <<<"$PATH"
for folder in "${folders[@]}"; do
    for tool in "$folder"/*; do
        name=${tool##*/}
        [ "$name" = gdb ] || [ -e "$work/no_gdb/$name" ] || ln -s "$tool" "$work/no_gdb/$name"
    done
done
recording_failed="trace_calls.sh: gdb could not record the run of $work/once.cpp:"
# Each case puts a stand-in for a tool first on PATH, or takes gdb away.
while IFS='|' read -r name tool stand_in diagnostic; do
    if [ -z "$tool" ]; then
        path=$work/no_gdb
    else
        mkdir "$work/$name"
        printf '#!/bin/sh\n%s\n' "$stand_in" >"$work/$name/$tool"
        chmod +x "$work/$name/$tool"
        path=$work/$name:$PATH
    fi
    run env PATH="$path" REAL_GDB="$real_gdb" tools/trace_calls.sh --source "$work/once.cpp"
    diagnostic=${diagnostic/RECORDING_FAILED/$recording_failed}
    [ "$status" -eq 2 ] && [ ! -s "$work/out" ] && [ "$(cat "$work/err")" = "$diagnostic" ] ||
        fail "$name: status $status, output $(wc -c <"$work/out") bytes, errors: $(cat "$work/err")"
done <<'CASES'
NoGdb|||trace_calls.sh: gdb is not installed (apt-get install gdb)
GdbFails|gdb|echo "gdb: something broke" >&2; exit 1|RECORDING_FAILED gdb ended with status 1: gdb: something broke
GdbEndsAtOnce|gdb|exit 0|RECORDING_FAILED gdb ended without recording it
GdbCrashes|gdb|kill -SEGV $$|RECORDING_FAILED gdb was killed by signal SIGSEGV
NoEvents|gdb|echo "calls 0" >../summary|RECORDING_FAILED gdb ended without recording it
RecorderFails|gdb|sed -i 's/"max_calls": [0-9]*/"max_calls": "many"/' ../request.json; exec "$REAL_GDB" "$@"|RECORDING_FAILED the recorder failed: ValueError: the request's max_calls is not what it must be: 'many'
OtherSystem|uname|echo Darwin arm64|trace_calls.sh: recording a run works on x86-64 Linux only, not on Darwin arm64
CASES

finish
