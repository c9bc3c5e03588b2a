#!/usr/bin/env bash
# Starts the installed recursion studio (installed as bin/recursion_studio,
# with its files in share/recursion_demo/ beside bin/): a local web server
# in which you type a C++ program in the browser, run it and step through
# its calls. It takes the options of tools/studio.sh; --help lists them.
set -euo pipefail
installed=$(dirname "$(readlink -f "$0")")/../share/recursion_demo
exec /usr/bin/python3 "$installed/studio/server.py" "$@"
