#!/usr/bin/env bash
# Checks the recording of a learner's program at call level with uftrace
# (recording/call_level_recording.sh) against the gdb recording of the same
# run (recording/gdb_recording.sh), the independent reference: a table of
# programs, each recorded both ways, where uftrace's events must be gdb's
# without its frame, globals, object and value events (the same calls,
# arguments by name, results, writes where they fall, notes) and its
# summary gdb's; or, for a run that uftrace cannot record exactly, uftrace
# must step aside with the reason given, never record it.
#
# The fixtures read every kind of value uftrace is trusted with at its
# edges (truth values, characters with their escapes, signed and unsigned
# numbers of each width at their least and greatest), writes before,
# between, inside and after the calls, a call made before main, mutual
# recursion, a run cut short, a non-zero exit status; and what uftrace
# leaves to gdb: texts, containers, pointers, exceptions, a crash, an exit
# inside a call, an endless recursion.
#
# Usage: tests/recording/call_level_recording_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

# Makes the test's folder $work, removed when the test ends.
source tests/support/script_test_support.sh

cat >"$work/values.cpp" <<'PROGRAM'
#include <climits>
#include <cstdio>

int first_call_before_main(int n)
{
    return n * 2;
}
int before_main = first_call_before_main(21);

bool is_odd(unsigned n);
bool is_even(unsigned n)
{
    return n == 0 ? true : is_odd(n - 1);
}
bool is_odd(unsigned n)
{
    return n == 0 ? false : is_even(n - 1);
}

char next_letter(char c, signed char step, unsigned char raw)
{
    std::printf("[%c]", c);
    return static_cast<char>(c + step + raw % 2);
}

short widths(short s, unsigned short us, long long ll, unsigned long long ull, long l, unsigned u)
{
    return static_cast<short>(s + static_cast<short>(us) + static_cast<short>(ll) +
                              static_cast<short>(ull) + static_cast<short>(l) + static_cast<short>(u));
}

void say(int times)
{
    if (times == 0) {
        return;
    }
    std::puts("tab\there \"quoted\" \\ \x01");
    say(times - 1);
    std::printf("after %d\n", times);
}

long long countdown(long long n)
{
    return n <= 0 ? 0 : countdown(n - 1) + 1;
}

int main(int argc, char**)
{
    std::printf("start %d\n", before_main);
    is_even(5);
    next_letter('a', -1, 200);
    next_letter('\n', 0, 0);
    next_letter('\'', 0, 0);
    next_letter('\\', 0, 1);
    next_letter(static_cast<char>(-56), 0, 255);
    widths(SHRT_MIN, USHRT_MAX, LLONG_MIN, ULLONG_MAX, LONG_MAX, UINT_MAX);
    widths(SHRT_MAX, 0, LLONG_MAX, 0, LONG_MIN, 0);
    say(2);
    countdown(argc > 1 ? 40 : 3);
    std::printf("end\n");
    return argc > 2 ? 3 : 0;
}
PROGRAM

cat >"$work/exits_inside.cpp" <<'PROGRAM'
#include <cstdlib>
int leave(int n)
{
    if (n == 0) {
        std::exit(0);
    }
    return leave(n - 1);
}
int main()
{
    return leave(3);
}
PROGRAM

cat >"$work/throws.cpp" <<'PROGRAM'
#include <stdexcept>
int check(int n)
{
    if (n > 2) {
        throw std::runtime_error("too big");
    }
    return n;
}
int main()
{
    try {
        check(3);
    } catch (const std::exception&) {
        return 1;
    }
}
PROGRAM

cat >"$work/divides.cpp" <<'PROGRAM'
int divide(int a, int b)
{
    return a / b;
}
int main(int argc, char**)
{
    return divide(7, argc - 1);
}
PROGRAM

cat >"$work/endless.cpp" <<'PROGRAM'
int endless(int n)
{
    return endless(n + 1) + 1;
}
int main()
{
    return endless(0);
}
PROGRAM

# Records PROGRAM with ARGS both ways, MAX_CALLS calls at most, into
# $work/uftrace and $work/gdb; prints uftrace's reason when it stepped
# aside, "recorded" when it recorded the run.
record_both() {
    local max_calls=$1
    shift
    rm -rf "$work/uftrace" "$work/gdb"
    mkdir "$work/uftrace" "$work/gdb"
    # shellcheck disable=SC2016  # the scripts of bash -c
    bash -c 'source recording/record_calls.sh && recording_dir=$1 && shift &&
        if record_call_level "$@"; then echo recorded; else echo "$REPLY"; fi' \
        _ "$work/uftrace" "$max_calls" 10 60 "$@" </dev/null 2>"$work/uftrace.err"
    # shellcheck disable=SC2016
    bash -c 'source recording/record_calls.sh && recording_dir=$1 && shift &&
        record_source_calls "$@"' _ "$work/gdb" "$max_calls" 10 60 "$@" </dev/null 2>"$work/gdb.err" ||
        echo "gdb failed: $(tail -n 1 "$work/gdb.err")"
}

# PROGRAM|ARGUMENTS|MAX_CALLS|recorded, or the start of uftrace's reason
cases="$work/values.cpp||200|recorded
$work/values.cpp|x|200|recorded
$work/values.cpp|x x|200|recorded
$work/values.cpp|x|30|recorded
$work/values.cpp||1|recorded
$work/exits_inside.cpp||200|the program exited while calls were running
$work/throws.cpp||200|the program catches exceptions
$work/endless.cpp||200|the program ended without the hooks' last word
$work/divides.cpp||200|uftrace did not record the run to its end
tests/recording/palindrome.cpp||200|parameter \`text\` of \`is_palindrome\` is a const std::
tests/recording/digits.cpp||200|parameter \`digits\` of \`collect_digits\` is a std::vector
tests/recording/tree.cpp||200|parameter
tests/recording/global_counter.cpp||200|recorded
tests/recording/queens.cpp||200|parameter
examples/hanoi.cpp|3|200|recorded"

while IFS='|' read -r program arguments max_calls expected; do
    # shellcheck disable=SC2086  # the arguments, as words
    said=$(record_both "$max_calls" "$program" $arguments)
    what="$program $arguments (at most $max_calls calls)"
    if [ "$expected" != recorded ]; then
        [[ $said == "$expected"* ]] || fail "$what: uftrace said '$said', not '$expected...'"
        continue
    fi
    if [ "$said" != recorded ]; then
        fail "$what: $said"
        continue
    fi
    grep -v -e '^frame'$'\t' -e '^globals' -e '^object'$'\t' -e '^value'$'\t' "$work/gdb/events" >"$work/gdb/calls"
    diff "$work/gdb/calls" "$work/uftrace/events" >"$work/diff" ||
        fail "$what: uftrace's events are not gdb's: $(head -n 20 "$work/diff")"
    diff "$work/gdb/summary" "$work/uftrace/summary" >"$work/diff" ||
        fail "$what: uftrace's summary is not gdb's: $(cat "$work/diff")"
    cmp -s "$work/gdb/output" "$work/uftrace/output" || fail "$what: the outputs differ"
    grep -q '^call' "$work/uftrace/events" || fail "$what: no calls recorded"
done <<<"$cases"

# The scripts choose: a listing at call level, the same as gdb's; a page of
# a short run with its frames, from gdb; a long run's listing at call level.
run tools/trace_calls.sh --source "$work/values.cpp" x
[ "$status" -eq 0 ] && grep -q "^next_letter(c = '\\\\n', step = 0, raw = 0) {" "$work/out" ||
    fail "the listing of values.cpp: status $status: $(head -c 600 "$work/out") $(cat "$work/err")"
finish
