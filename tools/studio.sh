#!/usr/bin/env bash
# Starts the recursion studio: a local web server in which you type a C++
# program of your own in the browser, run it, and step through its calls.
# Each run is compiled and recorded in a sandbox (bubblewrap), as its own
# unprivileged user, with limits on time, memory, processes and output.
#
# Usage: tools/studio.sh [--port N] [--host ADDR] [--cache DIR] [OPTIONS] [--help]
#   --port N       the port to answer on (8080); 0 picks a free one
#   --host ADDR    the address to answer on (127.0.0.1, this machine only)
#   --cache DIR    keep the results of runs in DIR across studios, which
#                  may share it
# --help lists the rest: the limits on time, calls, runs at once and runs
# waiting, the cache's size, the origins and host names it answers to
# behind a proxy (--origin, --allowed-host), and what one client may take
# (--runs-per-client, --connections-per-client, --request-seconds).
#
# Prints "recursion studio: http://ADDR:PORT/" once it answers; stops on
# Ctrl+C or SIGTERM. Needs Debian's python3-aiohttp, python3-seccomp, bubblewrap,
# libjs-codemirror, util-linux, g++, gdb and Graphviz. As root, each run
# has a uid of its own; as another user, runs are recorded as that user,
# whose own processes then count towards a run's limit on processes.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/../studio/server.py" "$@"
