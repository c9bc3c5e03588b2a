#!/bin/sh
# Runs a Windows program under Wine, quietly, with Wine's Windows folder tree
# (the prefix) in the folder given first, inside the build tree.
#
# Usage: run_under_wine.sh PREFIX PROGRAM [ARGUMENTS...]
#
# The first start makes the prefix. Two programs started at once on a new
# prefix (test programs listing their tests during a parallel build) would
# both try to make it and one of them fails, so the prefix is made once,
# under a lock, before any program runs; and Wine is left to finish setting
# it up (its server ends) before the first program starts.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all
if [ ! -f "$prefix/.made" ]; then
    mkdir -p "$prefix"
    flock "$prefix/.lock" sh -c \
        '[ -f "$WINEPREFIX/.made" ] || { /usr/lib/wine/wine64 wineboot --init &&
            /usr/lib/wine/wineserver --wait && touch "$WINEPREFIX/.made"; }' \
        >/dev/null 2>&1
fi
exec /usr/lib/wine/wine64 "$@"
