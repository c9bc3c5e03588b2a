#!/usr/bin/env bash
# Checks a learner's run recorded memoised (--memo, recorded by gdb with
# each repeated call answered from memory) against the independent
# reference, the plain run of the same program rewritten by
# events/memoised.py: the events must be the same, frames and all, for a
# table of pure programs (one function of one argument, of two, with a
# character result, a truth value, a function that returns nothing, two
# functions calling each other, and a result gdb cannot return, which is
# recorded plainly and rewritten). Then fibonacci(60), whose plain run
# would make billions of calls: 119 calls, 58 of them answered from memory,
# with the right result, through the scripts; and a run whose calls change
# a global, refused by the memoised run too.
#
# Usage: tests/recording/memo_recording_test.sh   (run by CTest in the trace preset)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

# Makes the test's folder $work, removed when the test ends.
source tests/support/script_test_support.sh

cat >"$work/pure.cpp" <<'PROGRAM'
#include <cstdio>
#include <cstdlib>

long long fibonacci(int n)
{
    if (n < 2) {
        return n;
    }
    return fibonacci(n - 1) + fibonacci(n - 2);
}

int binomial(int n, int k)
{
    if (k == 0 || k == n) {
        return 1;
    }
    return binomial(n - 1, k - 1) + binomial(n - 1, k);
}

char letter(int n)
{
    return n < 2 ? 'a' : static_cast<char>(letter(n - 1) + letter(n - 2) % 2);
}

bool reachable(int x, int y)
{
    if (x == 0 || y == 0) {
        return (x + y) % 3 != 1;
    }
    return reachable(x - 1, y) || reachable(x, y - 1);
}

void touch(int n)
{
    if (n > 0) {
        touch(n - 1);
        touch(n - 1);
    }
}

int down_b(int n);
int down_a(int n)
{
    return n <= 0 ? 0 : down_b(n - 1) + down_b(n - 2) + 1;
}
int down_b(int n)
{
    return n <= 0 ? 0 : down_a(n - 1) + 1;
}

int main(int argc, char** argv)
{
    const int n = argc > 2 ? std::atoi(argv[2]) : 6;
    switch (argc > 1 ? std::atoi(argv[1]) : 0) {
    case 0: std::printf("%lld\n", fibonacci(n)); break;
    case 1: std::printf("%d\n", binomial(n, n / 2)); break;
    case 2: std::printf("%c\n", letter(n)); break;
    case 3: std::printf("%d\n", reachable(n, 3)); break;
    case 4: touch(n); break;
    case 5: std::printf("%d\n", down_a(n)); break;
    }
}
PROGRAM

# A result gdb cannot return from a call's first line: the run is recorded
# plainly, and rewritten.
cat >"$work/word.cpp" <<'PROGRAM'
#include <cstdio>
#include <string>

std::string word(int n)
{
    return n == 0 ? std::string("x") : word(n - 1) + word(n - 1);
}

int main()
{
    std::printf("%zu\n", word(3).size());
}
PROGRAM

# Records PROGRAM with ARGS memoised into $work/real, plainly and rewritten
# into $work/rewritten.
record_both() {
    # shellcheck disable=SC2016  # the scripts of bash -c
    bash -c 'source recording/record_calls.sh && record_calls page 2000 10 60 --memo --source "$@" &&
        remember_results && cat "$recording_dir/events"' _ "$@" </dev/null >"$work/real" 2>"$work/real.err"
    # shellcheck disable=SC2016
    bash -c 'source recording/record_calls.sh && record_calls page 2000 10 60 --source "$@" &&
        python3 events/memoised.py "$recording_dir/events"' _ "$@" </dev/null >"$work/rewritten" 2>"$work/rewritten.err"
}

for arguments in "pure.cpp 0 7" "pure.cpp 0 1" "pure.cpp 1 6" "pure.cpp 2 6" "pure.cpp 3 3" \
    "pure.cpp 4 3" "pure.cpp 5 6" "word.cpp"; do
    what=$arguments
    # shellcheck disable=SC2086  # the arguments, as words
    set -- $arguments
    program=$1
    shift
    record_both "$work/$program" "$@"
    if [ ! -s "$work/real" ] || [ ! -s "$work/rewritten" ]; then
        fail "$what: not recorded: $(cat "$work/real.err" "$work/rewritten.err")"
        continue
    fi
    # Addresses on the stack (main's argv) move with the recorder's own
    # settings in the environment, which differ between the two runs.
    sed -i -E 's/\b0x7ff[0-9a-f]{9}\b/<stack address>/g' "$work/rewritten" "$work/real"
    diff "$work/rewritten" "$work/real" >"$work/diff" ||
        fail "$what: the memoised run's events are not the plain run's remembered: $(head -n 20 "$work/diff")"
done
# The cases above remember calls, and the memoised run of a recursive
# function whose results gdb returns was recorded memoised, not rewritten.
record_both "$work/pure.cpp" 1 6
grep -q '^remembered' "$work/real" || fail "binomial: no call answered from memory"

# fibonacci(60) through the scripts: the page says what remembering saved.
run tools/step_calls.sh "$work/page.html" --memo --source "$work/pure.cpp" 0 60
[ "$status" -eq 0 ] && grep -q '"memo": {"calls": 119, "plain_calls": 5009461563921, "remembered": 58}' \
    "$work/page.html" || fail "fibonacci(60): status $status: $(cat "$work/err")" \
    "$(grep -o '"memo": {[^}]*}' "$work/page.html")"
# shellcheck disable=SC2016
bash -c 'source recording/record_calls.sh && record_calls page 2000 10 60 --memo --source "$@" &&
    remember_results && cat "$recording_dir/output"' _ "$work/pure.cpp" 0 60 </dev/null >"$work/out" 2>&1
[ "$(cat "$work/out")" = 1548008755920 ] || fail "fibonacci(60) printed $(cat "$work/out")"

# Stepped line by line too: a call answered from memory returns at once,
# and its caller goes on with the locals it has set (fibonacci(5): after
# call 7, fib(1) answered from memory, call 3 has its a = 1 and sets b).
cat >"$work/lines.cpp" <<'PROGRAM'
#include <cstdio>
long fib(int n)
{
    if (n < 2) {
        return n;
    }
    long a = fib(n - 1);
    long b = fib(n - 2);
    return a + b;
}
int main()
{
    std::printf("%ld\n", fib(5));
}
PROGRAM
run tools/step_calls.sh "$work/lines.json" --memo --lines --source "$work/lines.cpp"
[ "$status" -eq 0 ] && [ "$(python3 -c 'import json, sys
steps = json.load(open(sys.argv[1]))["steps"]
after = [steps[i + 1] for i, s in enumerate(steps[:-1]) if s["kind"] == "return" and s["call"] == 7][0]
print(after["kind"], after["line"], [(v["name"], v["value"]) for v in after["frames"][-1]["variables"]])' \
    "$work/lines.json")" = "line 9 [('n', '3'), ('a', '1'), ('b', '1')]" ] ||
    fail "fibonacci(5) memoised, line by line: status $status: $(cat "$work/err")"

# A run whose calls change a global is refused, though its calls answered
# from memory do not change it.
run tools/step_calls.sh "$work/page.html" --memo --source tests/recording/global_counter.cpp
[ "$status" -eq 2 ] && grep -q "changes the global \`total\`" "$work/err" ||
    fail "global_counter.cpp: status $status: $(cat "$work/err")"
finish
