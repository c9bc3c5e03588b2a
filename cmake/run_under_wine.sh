#!/bin/sh
# Runs a Windows program under Wine, quietly, with Wine's Windows folder tree
# (the prefix) in the folder given first, inside the build tree.
#
# Usage: run_under_wine.sh PREFIX PROGRAM [ARGUMENTS...]
#        run_under_wine.sh PREFIX --start-server | --stop-server
#
# --start-server ends the prefix's Wine server, if one runs, waits until it
# has ended, and starts one that stays until --stop-server ends it: a test
# run starts it first (a CTest fixture), so that no program of it starts
# while a server ends.
#
# The first start makes the prefix. Two programs started at once on a new
# prefix (test programs listing their tests during a parallel build) would
# both try to make it and one of them fails, so the prefix is made once,
# under a lock, before any program runs; and Wine is left to finish setting
# it up (its server ends) before the first program starts. Then the server
# is kept running between the programs of a test run.
set -eu
prefix=$1
shift

# Wine as the system installs it: wine64 or wine on the PATH, or where
# Debian's wine64 package puts it without the wine package's commands.
find_tool() {
    for candidate in "$@"; do
        if command -v "$candidate" >/dev/null 2>&1; then
            command -v "$candidate"
            return 0
        fi
    done
    return 1
}
wine=$(find_tool wine64 wine /usr/lib/wine/wine64) ||
    { echo "run_under_wine.sh: Wine is not installed (apt-get install wine64)" >&2; exit 127; }
wineserver=$(find_tool wineserver64 wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver) ||
    { echo "run_under_wine.sh: Wine's wineserver is not installed (apt-get install wine64)" >&2; exit 127; }

export WINEPREFIX="$prefix" WINEDEBUG=-all WINE="$wine" WINESERVER="$wineserver"
if [ ! -f "$prefix/.made" ]; then
    mkdir -p "$prefix"
    flock "$prefix/.lock" sh -c \
        '[ -f "$WINEPREFIX/.made" ] || { "$WINE" wineboot --init &&
            "$WINESERVER" --wait && touch "$WINEPREFIX/.made"; }' \
        >/dev/null 2>&1
fi
case "${1-}" in
--start-server)
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    # It goes on in the background, and so do the prefix's services, which
    # the first program starts: started here, they hold none of a test's
    # streams, which CTest would wait on until the server ends.
    "$wineserver" -p </dev/null >/dev/null 2>&1
    exec "$wine" wineboot </dev/null >/dev/null 2>&1
    ;;
--stop-server)
    "$wineserver" -k >/dev/null 2>&1 || true
    exec "$wineserver" -w </dev/null >/dev/null 2>&1
    ;;
esac
# Wine's server ends 3 seconds after its last program, and a program that
# starts while it ends can fail at once without a word; a test run starts
# programs one after another for minutes. A server started here stays 30
# seconds after the last one instead (this does nothing while one runs).
"$wineserver" -p30 >/dev/null 2>&1 || true
exec "$wine" "$@"
