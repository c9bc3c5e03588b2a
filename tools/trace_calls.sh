#!/usr/bin/env bash
# Prints every call of one run, nested by depth, with its arguments and,
# where a routine returns a value, its result, and the characters that the
# printing routines write, in the order it all happens.
#
# Usage: tools/trace_calls.sh                   the demonstration run
#        tools/trace_calls.sh ROUTINE ARGS...   recursion_explore ROUTINE ARGS...
#        tools/trace_calls.sh --source FILE.cpp [ARGS...]
#                                               a program of your own, built
#                                               from FILE.cpp and run with ARGS
#
# Needs uftrace; builds the trace preset when needed. A run of more than 200
# calls of the routines is refused before it starts. Your own program needs
# g++ and gdb; of a run of more than 200 calls the listing shows the first
# 200 and then how many more there were.
set -euo pipefail
source "$(dirname "$0")/../recording/record_calls.sh"
# A learner's program cannot be judged before it runs: the listing shows the
# first calls of a longer run, then how many more there were.
cut_long_runs=true

record_calls "$@"
list_calls
