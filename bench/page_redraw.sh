#!/usr/bin/env bash
# Measures how long a step-through page at the limit of 2000 calls takes to
# redraw in headless Chromium, for a step (Next, Previous) and for a jump
# (the slider, Home, End): fibonacci(15), 1973 calls whose tree is wide,
# and print_backward on a text of 1999 characters, 2000 nested calls with
# a write each. The figure is the browser's own work on its main thread for
# each move, median, 95th percentile and most; a 60 Hz frame is 16.7 ms.
#
# Usage: bench/page_redraw.sh   (needs what tools/step_calls.sh needs, and
#                                chromium, chromium-driver, python3-selenium)
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools/step_calls.sh "$work/fibonacci-15.html" fibonacci 15
tools/step_calls.sh "$work/print-backward-1999.html" print_backward "$(printf 'x%.0s' $(seq 1999))"
/usr/bin/python3 bench/page_redraw.py "$work/fibonacci-15.html" "$work/print-backward-1999.html"
