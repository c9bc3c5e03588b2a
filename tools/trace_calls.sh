#!/usr/bin/env bash
# Prints every call of one run, nested by depth, with its arguments and,
# where a routine returns a value, its result, and the characters that the
# printing routines write, in the order it all happens.
#
# Usage: tools/trace_calls.sh                   the demonstration run
#        tools/trace_calls.sh ROUTINE ARGS...   recursion_explore ROUTINE ARGS...
#
# Needs uftrace; builds the trace preset when needed. A run of more than 200
# calls of the routines is refused before it starts.
set -euo pipefail
source "$(dirname "$0")/call_recording.sh"

record_calls "$@"
list_calls
