#!/usr/bin/env bash
# Checks the sources the way CI does: formatting with clang-format, then
# clang-tidy and cppcheck; the shell scripts with shellcheck (settings in
# .shellcheckrc) and the Python with pyflakes. Exits non-zero on the first
# kind of finding.
#
# Usage: tools/check_code.sh   (configures the default preset if needed)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build/default
# The learners' programs of tests/recording/ and the course's examples of
# examples/course/ are left as they are: they are written as others write
# them and as a course shows them (a function on one line, a loop on one
# line, each example under 30 lines), the shapes the recorder must show.
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
    'bench/*.cpp' 'bench/*.hpp' \
    'explore/*.cpp' 'explore/*.hpp' 'examples/*.cpp' 'reference/*.cpp' 'reference/*.hpp' \
    'recording/*.cpp' ':!:tests/recording/*' ':!:examples/course/*')

echo "clang-format: checking ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

[ -f "$build_dir/compile_commands.json" ] || cmake --preset default >/dev/null

echo "clang-tidy: checking the compiled files"
# Only what this platform's build compiles (the Windows test runner is not).
# The compile database is read as JSON, and each file compared as a path.
compiled=()
mapfile -t compiled < <(/usr/bin/python3 - "$build_dir/compile_commands.json" "${sources[@]}" <<'PYTHON'
import json, os, sys
with open(sys.argv[1]) as database:
    entries = json.load(database)
built = {os.path.realpath(os.path.join(entry["directory"], entry["file"])) for entry in entries}
for source in sys.argv[2:]:
    if source.endswith(".cpp") and os.path.realpath(source) in built:
        print(source)
PYTHON
)
[ "${#compiled[@]}" -gt 0 ] || { echo "check_code.sh: no compiled file found in $build_dir" >&2; exit 2; }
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

mapfile -t scripts < <(git ls-files '*.sh')
echo "shellcheck: checking ${#scripts[@]} shell scripts"
shellcheck "${scripts[@]}"

mapfile -t python < <(git ls-files '*.py')
echo "pyflakes: checking ${#python[@]} Python files"
pyflakes3 "${python[@]}"

echo "check_code.sh: all clean"
