# What the shell tests of the scripts share. Sourced after the test has made
# its folder $work.
#
#   fail MESSAGE...   reports one failed check and counts it
#   run COMMAND...    runs a command, leaving its output in $work/out and
#                     $work/err and its exit status in $status
#   finish            reports the outcome and ends the test with its status

# shellcheck disable=SC2154  # $work is the test's
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# shellcheck disable=SC2034  # $status is read by the test
run() {
    status=0
    "$@" >"$work/out" 2>"$work/err" || status=$?
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failed"
        exit 1
    fi
    echo "$(basename "$0"): all passed"
    exit 0
}
