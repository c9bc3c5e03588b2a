# What the shell tests of the scripts share. Sourced from the project's
# folder; makes the test's own folder $work, unless the test has made it,
# and removes it when the test ends, however it ends.
#
#   fail MESSAGE...   reports one failed check and counts it
#   run COMMAND...    runs a command, leaving its output in $work/out and
#                     $work/err and its exit status in $status
#   finish            reports the outcome and ends the test with its status

if [ -z "${work-}" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    trap 'exit 1' INT TERM HUP
fi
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
