#!/usr/bin/env bash
# Measures step-through pages of 1,000, 10,000 and 100,000 calls in headless
# Chromium: bytes a call, the time to load and draw the first step, and each
# step's and jump's work on the browser's main thread (see
# bench/page_scale.py, which makes the pages from runs it writes itself).
#
# Usage: bench/page_scale.sh [N...]   (needs chromium, chromium-driver and
#                                      python3-selenium)
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/page_scale.py "$@"
