#!/usr/bin/env bash
# Writes to standard output the step-through page of a run from its events
# (see recording/record_calls.sh): step_page/page.html with its styles and
# script, the events and the source of the functions called as data, and
# the call tree drawn by Graphviz from the same events, all in one file.
#
# Usage: events/events_to_page.sh EVENTS [SOURCE.cpp...]
#
# A source file is shown by its path from the project folder, or by its
# name alone when it lies outside, so that the page is the same wherever
# it is made.
set -euo pipefail

project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
page_dir=$project_dir/step_page
me=$(basename "$0")

[ $# -ge 1 ] || { echo "$me: usage: events/events_to_page.sh EVENTS [SOURCE.cpp...]" >&2; exit 2; }
events=$1
shift
[ -r "$events" ] || { echo "$me: cannot read $events" >&2; exit 2; }
command -v dot >/dev/null || { echo "$me: Graphviz is not installed (apt-get install graphviz)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The picture inline: Graphviz's SVG without its XML prologue and comments.
# Very long texts are cut short in it (the page shows them whole elsewhere).
LC_ALL=C awk -v longest=60 -f "$project_dir/events/events_to_dot.awk" "$events" | dot -Tsvg >"$work/tree.svg"
LC_ALL=C sed -e '1,/^<svg/{/^<svg/!d;}' -e '/^<!--.*-->$/d' "$work/tree.svg" >"$work/tree.inline"

source_names=
for source in "$@"; do
    shown=$(realpath -m --relative-base="$project_dir" -- "$source")
    if [[ $shown == /* ]]; then
        shown=$(basename -- "$source")
    fi
    source_names+="$source"$'\t'"$shown"$'\n'
done
[ $# -gt 0 ] || set -- /dev/null
SOURCE_NAMES=$source_names LC_ALL=C awk -v events="$events" -f "$project_dir/events/page_data.awk" "$@" \
    >"$work/data.json"

marker='^<!-- step_calls.sh puts here: (.*) -->$'
while IFS= read -r line; do
    if [[ $line =~ $marker ]]; then
        case ${BASH_REMATCH[1]} in
        style.css | step.js) cat "$page_dir/${BASH_REMATCH[1]}" ;;
        tree.svg) cat "$work/tree.inline" ;;
        data.json) cat "$work/data.json" ;;
        *) echo "$me: page.html asks for an unknown part: $line" >&2; exit 2 ;;
        esac
    else
        printf '%s\n' "$line"
    fi
done <"$page_dir/page.html"
