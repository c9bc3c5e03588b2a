#!/usr/bin/env bash
# Checks tools/trace_calls.sh and tools/draw_calls.sh on learners' own
# programs (--source): every kind of argument and result, writes, a file
# that does not compile, arguments and standard streams passed through, runs
# over the limit, an endless recursion, and programs that fail.
#
# Usage: tests/recording/source_recording_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

# A folder name with a space, which the learner's path may have too.
work=$(mktemp -d)/"learner's files"
mkdir "$work"
trap 'rm -rf "$(dirname "$work")"' EXIT

source tests/support/script_test_support.sh

# Traces a program and compares the listing with $work/expected, and its
# standard error with $work/expected_err (empty when there is none).
expect_listing() {
    local name=$1
    shift
    [ -f "$work/expected_err" ] || : >"$work/expected_err"
    run tools/trace_calls.sh "$@"
    if [ "$status" -ne 0 ]; then
        fail "$name: status $status, errors: $(cat "$work/err")"
    elif ! diff -u "$work/expected" "$work/out"; then
        fail "$name: the listing differs"
    elif ! diff -u "$work/expected_err" "$work/err"; then
        fail "$name: the standard error differs"
    fi
    rm -f "$work/expected_err"
}

# Every kind of value by name: integers, a byte, a character, truth values,
# floating point (power(2.0, 0), a call that makes no further call, returns
# 1.0), a C string with a quote and a newline, a std::string, a
# std::vector, a structure and a null pointer; two functions that call each
# other; and writes, inside the calls and in main.
cat >"$work/expected" <<'LISTING'
power(x = 2.0, n = 2) {
  power(x = 2.0, n = 1) {
    power(x = 2.0, n = 0) = 1.0;
  } = 2.0; /* power */
} = 4.0; /* power */
halve(x = 0.3, times = 2) {
  halve(x = 0.15, times = 1) {
    halve(x = 0.075, times = 0) = 0.075;
  } = 0.075; /* halve */
} = 0.075; /* halve */
writes "4 0.075\n";
count(text = "a\"\n", c = '"') {
  count(text = "\"\n", c = '"') {
    count(text = "\n", c = '"') {
      count(text = "", c = '"') = 0;
    } = 0; /* count */
  } = 1; /* count */
} = 1; /* count */
writes "1\n";
is_palindrome(text = "aba") {
  is_palindrome(text = "b") = true;
} = true; /* is_palindrome */
is_even(n = 3) {
  is_odd(n = 2) {
    is_even(n = 1) {
      is_odd(n = 0) = false;
    } = false; /* is_even */
  } = false; /* is_odd */
} = false; /* is_even */
writes "1 0\n";
sum(values = {3, -1, 4}, from = 1) {
  sum(values = {3, -1, 4}, from = 2) {
    sum(values = {3, -1, 4}, from = 3) = 0;
  } = 4; /* sum */
} = 3; /* sum */
digits(value = 200) {
  digits(value = 20) {
    digits(value = 2) = 1;
  } = 2; /* digits */
} = 3; /* digits */
writes "3 3\n";
moved(point = {x = 1, y = 0.5}, by = 2, note = nullptr) = {x = 3, y = 2.5};
writes "3\n";
count_down(n = 2, loud = true) {
  writes "2 ";
  count_down(n = 1, loud = true) {
    writes "1 ";
    count_down(n = 0, loud = true) {
      writes "GO!\n";
    } /* count_down */
  } /* count_down */
} /* count_down */
LISTING
expect_listing "EveryKindOfValue" --source tests/recording/learner_program.cpp

# The picture of the same run: 26 calls and the 3 writes inside them, 17
# edges between calls and 3 to writes; 8 base cases, is_even and is_odd
# among them; moved, which does not recurse, a plain box.
run tools/draw_calls.sh "$work/calls.svg" --source tests/recording/learner_program.cpp
if [ "$status" -ne 0 ]; then
    fail "Picture: status $status, errors: $(cat "$work/err")"
else
    nodes=$(grep -c 'class="node"' "$work/calls.svg")
    edges=$(grep -c 'class="edge"' "$work/calls.svg")
    base_cases=$(grep -c 'fill="palegreen"' "$work/calls.svg")
    [ "$nodes $edges $base_cases" = "29 20 8" ] ||
        fail "Picture: nodes, edges, base cases: $nodes $edges $base_cases"
fi

# A function is recursive by its code, not only when a run shows it: the
# one call of is_even(0) is a base case.
cat >"$work/even.cpp" <<'PROGRAM'
bool is_odd(unsigned n);
bool is_even(unsigned n) { return n == 0 ? true : is_odd(n - 1); }
bool is_odd(unsigned n) { return n == 0 ? false : is_even(n - 1); }
int main() { return is_even(0) ? 0 : 1; }
PROGRAM
run tools/draw_calls.sh "$work/even.svg" --source "$work/even.cpp"
[ "$status" -eq 0 ] && [ "$(grep -c 'fill="palegreen"' "$work/even.svg")" -eq 1 ] ||
    fail "RecursiveByItsCode: status $status, errors: $(cat "$work/err")"

# Arguments reach the program unchanged, however a shell would read them;
# its standard input is the script's, and its standard error goes to the
# script's own.
cat >"$work/echo.cpp" <<'PROGRAM'
#include <cstdio>
int show(const char* argument) { return std::printf("[%s]", argument); }
int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) show(argv[i]);
    int n = 0;
    if (std::scanf("%d", &n) == 1) std::fprintf(stderr, "read %d\n", n);
    return 0;
}
PROGRAM
cat >"$work/expected" <<'LISTING'
show(argument = "a b") {
  writes "[a b]";
} = 5; /* show */
show(argument = "") {
  writes "[]";
} = 2; /* show */
show(argument = "x\ny'") {
  writes "[x\ny']";
} = 6; /* show */
show(argument = "$HOME `id` *") {
  writes "[$HOME `id` *]";
} = 14; /* show */
show(argument = "-x") {
  writes "[-x]";
} = 4; /* show */
LISTING
echo "read 7" >"$work/expected_err"
expect_listing "ArgumentsAndStreams" --source "$work/echo.cpp" 'a b' '' $'x\ny\'' '$HOME `id` *' -x <<<7

# A file that does not compile: the compiler's own messages, unchanged, and
# no listing.
printf 'int main() { return missing; }\n' >"$work/broken.cpp"
run tools/trace_calls.sh --source "$work/broken.cpp"
compiler_status=0
g++ -std=c++20 -c -o /dev/null "$work/broken.cpp" 2>"$work/expected_err" || compiler_status=$?
if [ "$status" -eq 0 ] || [ "$compiler_status" -eq 0 ] || [ -s "$work/out" ] ||
    ! grep -q 'error: .*missing.* was not declared' "$work/err" ||
    ! diff -u "$work/expected_err" "$work/err"; then
    fail "CompileError: status $status, output $(wc -c <"$work/out") bytes"
fi
rm -f "$work/expected_err"

# A file named *.c is C, compiled with gcc as C17, and its writes through
# printf, puts and putchar, inside the calls and in main, are listed where
# they happen: C that C++ refuses (malloc without a cast, a variable named
# new, designated initialisers, _Bool), listed as the script lists it (at
# call level), and recorded at call level and in gdb alone, each the same.
cat >"$work/c_values.c" <<'PROGRAM'
#include <stdio.h>
#include <stdlib.h>
int digits(unsigned value) { putchar('d'); return value < 10 ? 1 : 1 + digits(value / 10); }
_Bool is_even(int n);
_Bool is_odd(int n) { return n == 0 ? 0 : is_even(n - 1); }
_Bool is_even(int n) { return n == 0 ? 1 : is_odd(n - 1); }
char last(char c, int n) { if (n == 0) { puts("end"); return c; } return last(c + 1, n - 1); }
int main(void) {
    int *new = malloc(2 * sizeof *new);
    struct { int x, y; } point = {.y = 3, .x = 1};
    new[0] = digits(120);
    new[1] = is_even(point.y);
    printf("%d %d\n", new[0], new[1]);
    printf("%c\n", last('a', 2));
    free(new);
    return 0;
}
PROGRAM
cat >"$work/c_listing" <<'LISTING'
digits(value = 120) {
  writes "d";
  digits(value = 12) {
    writes "d";
    digits(value = 1) {
      writes "d";
    } = 1; /* digits */
  } = 2; /* digits */
} = 3; /* digits */
is_even(n = 3) {
  is_odd(n = 2) {
    is_even(n = 1) {
      is_odd(n = 0) = false;
    } = false; /* is_even */
  } = false; /* is_odd */
} = false; /* is_even */
writes "3 0\n";
last(c = 'a', n = 2) {
  last(c = 'b', n = 1) {
    last(c = 'c', n = 0) {
      writes "end\n";
    } = 'c'; /* last */
  } = 'c'; /* last */
} = 'c'; /* last */
writes "c\n";
LISTING
cp "$work/c_listing" "$work/expected"
expect_listing "CListing" --source "$work/c_values.c"
for way in record_call_level record_source_calls; do
    # The recording's own folder is a temporary one, as record_calls makes
    # it: uftrace's replay cannot be read from a folder with a space.
    run bash -c 'source recording/record_calls.sh
        recording_dir=$(mktemp -d) && clean_up_on_exit "$recording_dir"
        "$2" 200 10 120 "$1/c_values.c" || { echo "not recorded: $REPLY" >&2; exit 1; }
        list_calls' test "$work" "$way"
    [ "$status" -eq 0 ] && diff -u "$work/c_listing" "$work/out" ||
        fail "CListing ($way): status $status, errors: $(cat "$work/err")"
done

# Every other file is C++, whatever its extension, or with none.
printf '#include <cstdio>\nbool down(int n) { return n == 0 || down(n - 1); }\n%s\n' \
    'int main() { std::printf("%d\n", down(1)); }' >"$work/down_cpp"
printf 'down(n = 1) {\n  down(n = 0) = true;\n} = true; /* down */\nwrites "1\\n";\n' >"$work/expected_cpp"
for name in down.cc down.cxx down; do
    cp "$work/down_cpp" "$work/$name"
    cp "$work/expected_cpp" "$work/expected"
    expect_listing "C++ named $name" --source "$work/$name"
done

# A C file that does not compile gets gcc's own messages for C, naming the
# file as given, and no listing: a name C does not declare, and C++ in a
# C file (a quote is matched by any character: gcc writes its own quotes
# in a UTF-8 locale).
printf 'int main(void) { return missing; }\n' >"$work/undeclared.c"
printf '#include <iostream>\nint main() { std::cout << "hello\\n"; }\n' >"$work/iostream.c"
printf '#include <stdio.h>\nint main(void) { std::puts("hello"); }\n' >"$work/namespace.c"
while read -r file message; do
    run tools/trace_calls.sh --source "$work/$file"
    compiler_status=0
    gcc -std=c17 -c -o /dev/null "$work/$file" 2>"$work/expected_err" || compiler_status=$?
    if [ "$status" -eq 0 ] || [ "$compiler_status" -eq 0 ] || [ -s "$work/out" ] ||
        ! grep -q -F "$work/$file:" "$work/err" || ! grep -q -- "$message" "$work/err" ||
        ! diff -u "$work/expected_err" "$work/err"; then
        fail "CCompileError $file: status $status, output $(wc -c <"$work/out") bytes, errors: $(cat "$work/err")"
    fi
done <<'CASES'
undeclared.c error: .missing. undeclared
iostream.c fatal error: iostream: No such file or directory
namespace.c error: expected expression before .:. token
CASES
rm -f "$work/expected_err"

expect_refusal() {
    local name=$1 diagnostic=$2
    shift 2
    run "$@"
    if [ "$status" -ne 2 ] || [ -s "$work/out" ] || [ "$(cat "$work/err")" != "$diagnostic" ]; then
        fail "$name: status $status, output $(wc -c <"$work/out") bytes, errors: $(cat "$work/err")"
    fi
}
expect_refusal "NoSuchFile" "trace_calls.sh: $work/none.cpp: no such file" \
    tools/trace_calls.sh --source "$work/none.cpp"

# 200 calls are the most a listing shows: after them, one line tells how
# many more there were and how deeply they nested. A picture refuses such a
# run.
cat >"$work/down.cpp" <<'PROGRAM'
#include <cstdlib>
int down(int n) { return n == 0 ? 0 : down(n - 1) + 1; }
int main(int argc, char* argv[]) { return down(std::atoi(argv[1])) == 0 ? 1 : 0; }
PROGRAM
run tools/trace_calls.sh --source "$work/down.cpp" 199
[ "$status" -eq 0 ] && [ "$(grep -c '^ *down(' "$work/out")" -eq 200 ] &&
    [ "$(tail -n 1 "$work/out")" = "} = 199; /* down */" ] ||
    fail "LongestListing: status $status, last line $(tail -n 1 "$work/out")"
run tools/trace_calls.sh --source "$work/down.cpp" 249
[ "$status" -eq 0 ] && [ "$(grep -c '^ *down(' "$work/out")" -eq 200 ] &&
    [ "$(tail -n 1 "$work/out")" = "... and 50 more, not shown: 250 calls in all, nested at most 250 deep" ] ||
    fail "ListingOverTheLimit: status $status, last line $(tail -n 1 "$work/out")"
expect_refusal "PictureOverTheLimit" \
    "draw_calls.sh: the run of $work/down.cpp made 201 calls, more than the 200 a picture can show readably" \
    tools/draw_calls.sh "$work/down.svg" --source "$work/down.cpp" 200
[ ! -e "$work/down.svg" ] || fail "PictureOverTheLimit: a picture was drawn"

# A recursion that never reaches its base case is stopped where its calls
# have taken 7 MiB of stack, whatever the stack limit of the caller. Below
# 8 MiB the stack runs out first.
cat >"$work/endless.cpp" <<'PROGRAM'
long endless(long n) { return endless(n + 1) + 1; }
int main() { return endless(0) == 0 ? 0 : 1; }
PROGRAM
stopped='^the program was stopped after ([0-9]+) nested calls, in endless: they had used 7 MiB of its 8 MiB of stack, and a stack overflow would soon have crashed it$'
run tools/trace_calls.sh --source "$work/endless.cpp"
if [ "$status" -ne 0 ] || ! [[ $(tail -n 1 "$work/out") =~ $stopped ]]; then
    fail "EndlessRecursion: status $status, last line $(tail -n 1 "$work/out")"
else
    depth=${BASH_REMATCH[1]}
    [ "$(tail -n 2 "$work/out" | head -n 1)" = \
        "... and $((depth - 200)) more, not shown: $depth calls in all, nested at most $depth deep" ] ||
        fail "EndlessRecursion: $(tail -n 2 "$work/out" | head -n 1)"
    if (ulimit -s unlimited 2>/dev/null); then
        run bash -c 'ulimit -s unlimited && "$@"' _ tools/trace_calls.sh --source "$work/endless.cpp"
        [ "$(tail -n 1 "$work/out")" = "the program was stopped after $depth nested calls, in endless: they had used 7 MiB of its 8 MiB of stack, and a stack overflow would soon have crashed it" ] ||
            fail "EndlessRecursionUnlimitedStack: $(tail -n 1 "$work/out")"
    else
        echo "EndlessRecursionUnlimitedStack: skipped, the stack limit cannot be raised here"
    fi
    run bash -c 'ulimit -s 2048 && "$@"' _ tools/trace_calls.sh --source "$work/endless.cpp"
    overflow='^the program was stopped by a stack overflow after ([0-9]+) nested calls, in endless$'
    if ! [[ $(tail -n 1 "$work/out") =~ $overflow ]] || [ "${BASH_REMATCH[1]}" -ge "$depth" ]; then
        fail "EndlessRecursionSmallStack: $(tail -n 1 "$work/out")"
    fi
fi

# A program that fails: the listing, then one line saying how. A call
# that an exception ends has no result.
cat >"$work/failing.cpp" <<'PROGRAM'
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
int dive(int n) { if (n == 0) throw std::runtime_error("bottom"); return dive(n - 1) + 1; }
int caught(int n) { try { return dive(n); } catch (const std::exception&) { return -1; } }
int main(int argc, char* argv[]) {
    caught(1);
    switch (argv[1][0]) {
    case 's': return 3;
    case 'a': std::abort();
    case 'e': std::puts("leaving"); std::exit(0);
    }
    return dive(1);
}
PROGRAM
listing=$'caught(n = 1) {\n  dive(n = 1) {\n    dive(n = 0) = <no result: ended by an exception>;\n'
listing+=$'  } = <no result: ended by an exception>; /* dive */\n} = -1; /* caught */\n'
printf '%s%s\n' "$listing" "the program exited with status 3" >"$work/expected"
expect_listing "NonZeroStatus" --source "$work/failing.cpp" s
# The picture says it under the calls.
run tools/draw_calls.sh "$work/failing.svg" --source "$work/failing.cpp" s
[ "$status" -eq 0 ] && grep -q '>the program exited with status 3<' "$work/failing.svg" ||
    fail "NonZeroStatusPicture: status $status, errors: $(cat "$work/err")"
printf '%s%s\n' "$listing" "the program was killed by signal SIGABRT (Aborted)" >"$work/expected"
expect_listing "KilledBySignal" --source "$work/failing.cpp" a
printf '%swrites "leaving\\n";\n' "$listing" >"$work/expected"
expect_listing "ExitsInMain" --source "$work/failing.cpp" e
printf '%s%s\n%s\n' "$listing" $'dive(n = 1) {\n  dive(n = 0) {' \
    "the program was killed by signal SIGABRT (Aborted) while 2 calls were still running" \
    >"$work/expected"
printf '%s\n' "terminate called after throwing an instance of 'std::runtime_error'" \
    "  what():  bottom" >"$work/expected_err"
expect_listing "UncaughtException" --source "$work/failing.cpp" u

finish
