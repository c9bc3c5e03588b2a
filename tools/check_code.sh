#!/usr/bin/env bash
# Checks the sources the way CI does: formatting with clang-format, then
# clang-tidy and cppcheck. Exits non-zero on the first kind of finding.
#
# Usage: tools/check_code.sh   (configures the default preset if needed)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build/default
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
    'bench/*.cpp' 'bench/*.hpp' \
    'explore/*.cpp' 'explore/*.hpp' 'examples/*.cpp' 'tools/*.cpp')

echo "clang-format: checking ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

[ -f "$build_dir/compile_commands.json" ] || cmake --preset default >/dev/null

echo "clang-tidy: checking the compiled files"
# Only what this platform's build compiles (the Windows test runner is not).
compiled=()
for source in "${sources[@]}"; do
    if [[ $source == *.cpp ]] && grep -q "\"file\": \"$PWD/$source\"" "$build_dir/compile_commands.json"; then
        compiled+=("$source")
    fi
done
if ! findings=$(clang-tidy -p "$build_dir" --quiet "${compiled[@]}" 2>&1); then
    # Leave out the counts of warnings it suppressed in library headers.
    printf '%s\n' "$findings" | grep -v '^[0-9]* warnings generated\.$' >&2
    exit 1
fi

echo "cppcheck: checking the compiled files"
cppcheck --project="$build_dir/compile_commands.json" --library=googletest \
    --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
    --suppress=missingIncludeSystem --suppressions-list=.cppcheck-suppressions \
    --error-exitcode=1 --quiet

echo "check_code.sh: all clean"
