#!/usr/bin/env bash
# How deep the text routines can recurse before the stack runs out. They
# nest one call per character, so the longest text they can take is the
# stack's size divided by the bytes one nested call takes.
#
# For print_forward, print_backward and text_length, in the default, debug
# and sanitize builds, this measures the bytes of stack each nested call
# takes: bench/stack_probe runs the routine on two long texts, and the
# difference in how far the stack grew (Linux's VmStk), divided by the
# difference in length, is the cost of one call. From that, and from what
# the rest of the process takes, it predicts the longest text that fits in a
# 1 MiB stack (the default for a program's main thread on Windows) and in an
# 8 MiB one (the usual default on Linux).
#
# Then it checks each prediction in a child process under `ulimit -s`: a text
# at 90% of the predicted length must complete, and one at twice it must be
# stopped by the stack overflow (SIGSEGV, or AddressSanitizer's
# stack-overflow report in the sanitize build). It exits non-zero when a
# prediction fails.
#
# Last, it checks the stack tables of README.md and docs/recursion.md (the
# tables headed "| build | bytes per call |"): each build's bytes per call
# must be what was measured for all three routines, and each "about N" must
# lie within 2% of the longest text measured for the routine that fits the
# least.
#
# Usage: bench/stack_depth.sh   (builds what it needs; Linux only)
set -euo pipefail
cd "$(dirname "$0")/.."

builds=(default debug sanitize)
routines=(print_forward print_backward text_length)
stacks_kib=(1024 8192)
short_text=100000
long_text=300000
measuring_stack_kib=65536

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs stack_probe ROUTINE LENGTH under a stack limit of KIB and leaves its
# standard error in $work/err. Returns its exit status.
probe() {
    local kib=$1 routine=$2 length=$3
    # The outer redirection keeps the shell's own "Segmentation fault" quiet.
    { (ulimit -s "$kib" && exec "$probe_program" "$routine" "$length") >/dev/null 2>"$work/err"; } \
        2>/dev/null
}

# Prints how far the stack grew, in KiB, for ROUTINE on a text of LENGTH.
grown_kib() {
    probe "$measuring_stack_kib" "$1" "$2" ||
        { echo "stack_depth.sh: stack_probe failed" >&2; cat "$work/err" >&2; exit 2; }
    tail -n 1 "$work/err"
}

failures=0
printf '%-9s %-15s %10s %22s %22s\n' build routine bytes/call "longest in 1 MiB" "longest in 8 MiB"
for build in "${builds[@]}"; do
    [ -f "build/$build/build.ninja" ] || cmake --preset "$build" >/dev/null
    cmake --build "build/$build" --target stack_probe >/dev/null
    probe_program=build/$build/bench/stack_probe
    for routine in "${routines[@]}"; do
        short_kib=$(grown_kib "$routine" "$short_text")
        long_kib=$(grown_kib "$routine" "$long_text")
        per_call=$(awk -v s="$short_kib" -v l="$long_kib" -v n=$((long_text - short_text)) \
            'BEGIN { printf "%.1f", (l - s) * 1024 / n }')
        # What the rest of the process takes: start-up, arguments,
        # environment and the frames below the routine's.
        rest=$(awk -v l="$long_kib" -v n="$long_text" -v b="$per_call" \
            'BEGIN { printf "%d", l * 1024 - n * b }')
        line=$(printf '%-9s %-15s %10s' "$build" "$routine" "$per_call")
        longest_by_stack=
        for stack_kib in "${stacks_kib[@]}"; do
            longest=$(awk -v s="$stack_kib" -v r="$rest" -v b="$per_call" \
                'BEGIN { printf "%d", (s * 1024 - r) / b }')
            fits=$((longest * 9 / 10))
            overflows=$((longest * 2))
            verdict=checked
            if ! probe "$stack_kib" "$routine" "$fits"; then
                verdict="FAILED: $fits characters did not fit"
            else
                status=0
                probe "$stack_kib" "$routine" "$overflows" || status=$?
                if [ "$status" -ne $((128 + 11)) ] && ! grep -q 'stack-overflow' "$work/err"; then
                    verdict="FAILED: $overflows characters did not overflow (status $status)"
                fi
            fi
            [ "$verdict" = checked ] || failures=$((failures + 1))
            line+=$(printf ' %14s %s' "$longest" "$verdict")
            longest_by_stack+=" $longest"
        done
        printf '%s\n' "$line"
        printf '%s %s %s\n' "$build" "$per_call" "$longest_by_stack" >>"$work/measured"
    done
done

# Compares the tables with what was measured: FILE BUILD BYTES LONGEST_1MIB
# LONGEST_8MIB for each row, from the documents, against $work/measured.
for document in README.md docs/recursion.md; do
    awk -v document="$document" '
        FNR == NR {
            build = $1
            bytes = sprintf("%.0f", $2)
            if (!(build in measured_bytes)) {
                measured_bytes[build] = bytes
            } else if (measured_bytes[build] != bytes) {
                measured_bytes[build] = "differs between the routines"
            }
            for (i = 3; i <= NF; i++) {
                if (!((build, i) in least) || $i + 0 < least[build, i]) {
                    least[build, i] = $i + 0
                }
            }
            next
        }
        /^\| build \| bytes per call \|/ { in_table = 1; tables++; next }
        in_table && /^\| ---/ { next }
        in_table && /^\|/ {
            split($0, cell, "|")
            build = cell[2]
            gsub(/^ *`|`.*$/, "", build)
            bytes = cell[3]
            gsub(/ /, "", bytes)
            rows++
            if (!(build in measured_bytes)) {
                print document ": the stack table names a build not measured: " build
                bad++
                next
            }
            if (bytes != measured_bytes[build]) {
                print document ": " build " takes " bytes " bytes per call in the stack table, measured " measured_bytes[build]
                bad++
            }
            for (i = 3; i <= 4; i++) {
                about = cell[i + 1]
                gsub(/[^0-9]/, "", about)
                measured = least[build, i]
                if (about == "" || about + 0 < measured * 0.98 || about + 0 > measured * 1.02) {
                    print document ": " build " fits about " about " characters in the stack table, measured " measured
                    bad++
                }
            }
            next
        }
        { in_table = 0 }
        END {
            if (tables != 1 || rows == 0) {
                print document ": no stack table found"
                bad++
            }
            exit bad > 0
        }' "$work/measured" "$document" >&2 || failures=$((failures + 1))
done

if [ "$failures" -ne 0 ]; then
    echo "stack_depth.sh: $failures predictions or tables failed" >&2
    exit 1
fi
echo "stack_depth.sh: every prediction held (90% fits, twice overflows), and the tables agree"
