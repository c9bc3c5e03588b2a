#!/usr/bin/env bash
# Prints every call of one run, nested by depth, with its arguments and,
# where a routine returns a value, its result, and the characters that the
# printing routines write, in the order it all happens.
#
# Usage: tools/trace_calls.sh [OPTIONS]                   the demonstration run
#        tools/trace_calls.sh [OPTIONS] ROUTINE ARGS...   recursion_explore ROUTINE ARGS...
#        tools/trace_calls.sh [OPTIONS] --source FILE.c|FILE.cpp [ARGS...]
#                                                         a program of your own in C or
#                                                         C++, built and run with ARGS
# Options:
#   --max-calls N      show at most N calls (1 to 200, the default)
#   --seconds N        your program may use N seconds of processor time (10)
#   --wall-seconds N   and take N seconds in all, waiting included (120)
#
# Needs uftrace; builds the trace preset when needed. A run of more than
# the most calls shown is refused before it starts. Your own program needs
# g++ and gdb (and gcc for C); of a longer run the listing shows the first calls and then
# how many more there were. Works on x86-64 Linux.
set -euo pipefail
source "$(dirname "$0")/../recording/record_calls.sh"

read_command_line listing "$@"
record_calls listing "$max_calls" "$cpu_seconds" "$wall_seconds" "${run[@]}"
list_calls
