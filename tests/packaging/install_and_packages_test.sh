#!/usr/bin/env bash
# Checks what is handed out. Installs the build into a temporary prefix and
# makes every package into a temporary folder, unpacks each package (the .deb
# with dpkg-deb -x), and checks each tree: the two programs run from there,
# from another working folder, with the right output; the README and the guide
# are there byte for byte (with CR LF line ends in the Windows texts); nothing
# else is (no test, benchmark or probe, nothing of GoogleTest); and no program
# names the build folder, so none can find anything through it. On Linux the
# recursion studio's launcher and files are there too, byte for byte, and the
# installed studio starts on a free port of 127.0.0.1, answers its page and,
# where it can record a run (as root, with bubblewrap, g++, gdb, Graphviz and
# python3-aiohttp), one small run, and stops; its systemd unit is in
# lib/systemd/system/, byte for byte, and the .deb's passes systemd-analyze
# verify (where systemd-analyze is) with the launcher it names found in the
# .deb. Checks the .deb's control fields and dependencies too. Nothing is installed outside the temporary
# folder.
#
# Usage (registered by cmake/packaging.cmake in the package presets):
#   tests/packaging/install_and_packages_test.sh --build DIR --version VERSION
#       --platform linux|windows --cmake CMAKE --cpack CPACK
#       --not-installed "PROGRAM..." [--run-with COMMAND...]
# --run-with names the command that runs a program built for the platform
# (Wine, for Windows), followed by its own arguments.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

run_with=()
while [ $# -gt 0 ]; do
    case $1 in
    --build) build_dir=$2 ;;
    --version) version=$2 ;;
    --platform) platform=$2 ;;
    --cmake) cmake=$2 ;;
    --cpack) cpack=$2 ;;
    --not-installed) read -r -a not_installed <<<"$2" ;;
    --run-with)
        shift
        run_with=("$@")
        break
        ;;
    *)
        echo "install_and_packages_test.sh: unknown argument '$1'" >&2
        exit 2
        ;;
    esac
    shift 2
done

failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The studio's sandboxes run as uids of their own, which find its files
# below here by their paths.
chmod 755 "$work"
mkdir "$work/elsewhere" "$work/expected-docs"

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

case $platform in
linux)
    suffix=
    line_end=$'\n'
    ;;
windows)
    suffix=.exe
    line_end=$'\r\n'
    ;;
esac

# The documentation each tree must hold, below share/doc/recursion_demo/, and
# the file with the bytes each one must have.
declare -A expected_docs
add_expected_doc() {
    local source=$1 relative=$2
    if [ "$platform" = windows ] && [[ $relative == *.md ]]; then
        mkdir -p "$(dirname "$work/expected-docs/$relative")"
        perl -pe 's/\r?\n/\r\n/' "$source" >"$work/expected-docs/$relative"
        expected_docs[$relative]=$work/expected-docs/$relative
    else
        expected_docs[$relative]=$source
    fi
}
add_expected_doc "$source_dir/README.md" README.md
while IFS= read -r -d '' file; do
    add_expected_doc "$file" "${file#"$source_dir"/}"
done < <(find "$source_dir/docs" -type f -print0)

# The studio's files each Linux tree must hold below share/recursion_demo/,
# by their paths in the source.
declare -A expected_studio
if [ "$platform" = linux ]; then
    while IFS= read -r -d '' file; do
        expected_studio[${file#"$source_dir"/}]=$file
    done < <(find "$source_dir/studio" "$source_dir/recording" "$source_dir/events" \
        "$source_dir/step_page" "$source_dir/cmake/recorded_build_options.txt" \
        "$source_dir/examples" -type f ! -path '*/__pycache__/*' ! -name '*.pyc' \
        ! -path "$source_dir/studio/service/*" ! -name recursion_studio.sh \
        ! -name CMakeLists.txt -print0)
fi
studio_unit=lib/systemd/system/recursion-studio.service

# Runs a program in an empty folder away from the build, standard input
# empty, and checks its output byte for byte against EXPECTED as a text-mode
# stream writes it, its exit status and that it wrote nothing on standard
# error.
expect_run() {
    local what=$1 expected=$2
    shift 2
    local status=0
    (cd "$work/elsewhere" && "${run_with[@]}" "$@" </dev/null >"$work/out" 2>"$work/err") ||
        status=$?
    printf '%s' "${expected//$'\n'/$line_end}" >"$work/expected"
    if [ "$status" -ne 0 ] || ! cmp -s "$work/expected" "$work/out" || [ -s "$work/err" ]; then
        fail "$what: status $status, output: $(od -An -c "$work/out" | head -c 300)," \
            "errors: $(head -c 300 "$work/err")"
    fi
}

is_test_program() {
    local name
    for name in "${not_installed[@]}"; do
        [ "$name" = "$1" ] && return 0
    done
    return 1
}

# Checks the installed tree at ROOT (the prefix, or its copy in a package).
check_tree() {
    local root=$1 what=$2 file relative
    if [ ! -d "$root" ]; then
        fail "$what: no folder $root"
        return
    fi
    while IFS= read -r -d '' file; do
        relative=${file#"$root"/}
        case $relative in
        share/doc/recursion_demo/*)
            [ -n "${expected_docs[${relative#share/doc/recursion_demo/}]+set}" ] ||
                fail "$what: $relative is not in the source's docs"
            ;;
        "$studio_unit")
            [ "$platform" = linux ] || fail "$what: $relative is installed"
            ;;
        share/recursion_demo/*)
            [ -n "${expected_studio[${relative#share/recursion_demo/}]+set}" ] ||
                fail "$what: $relative is not one of the studio's files"
            ;;
        bin/*)
            # Other programs (the examples) may be installed beside the two.
            ! is_test_program "${relative#bin/}" || fail "$what: $relative is installed"
            ;;
        *) fail "$what: $relative is installed" ;;
        esac
    done < <(find "$root" ! -type d -print0)

    for relative in "${!expected_docs[@]}"; do
        cmp -s "${expected_docs[$relative]}" "$root/share/doc/recursion_demo/$relative" ||
            fail "$what: share/doc/recursion_demo/$relative is missing or differs"
    done
    for relative in "${!expected_studio[@]}"; do
        cmp -s "${expected_studio[$relative]}" "$root/share/recursion_demo/$relative" ||
            fail "$what: share/recursion_demo/$relative is missing or differs"
    done
    if [ "$platform" = linux ] && ! cmp -s "$source_dir/studio/recursion_studio.sh" \
        "$root/bin/recursion_studio"; then
        fail "$what: bin/recursion_studio is missing or differs"
    fi
    if [ "$platform" = linux ] && ! cmp -s "$source_dir/studio/service/recursion-studio.service" \
        "$root/$studio_unit"; then
        fail "$what: $studio_unit is missing or differs"
    fi

    local demo=$root/bin/recursion_demo$suffix explore=$root/bin/recursion_explore$suffix
    expect_run "$what: recursion_demo" $'abcdef\nfedcba\n5\n6\n5\n' "$demo"
    expect_run "$what: recursion_explore binary_search" $'2\n' \
        "$explore" binary_search 6 1 3 6 9 12
    expect_run "$what: recursion_explore --version" "recursion_explore $version"$'\n' \
        "$explore" --version
    for file in "$demo" "$explore"; do
        if [ -f "$file" ] && grep -q -a -F -- "$build_dir" "$file"; then
            fail "$what: ${file#"$root"/} names the build folder $build_dir"
        fi
    done
}

# Checks that FOLDER holds exactly the files or folders NAME...
expect_only() {
    local what=$1 folder=$2 found expected
    shift 2
    found=$(cd "$folder" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
    [ "$found" = "$expected" ] || fail "$what: expected only $*, found: ${found//$'\n'/ }"
}

# Starts the studio installed at ROOT on a free port and checks that it
# answers its page and, where it can record, one small run; then stops it
# with SIGTERM and checks that it ends cleanly.
check_installed_studio() {
    local root=$1 what="$1/bin/recursion_studio"
    mkdir -m 711 "$work/studio-tmp"
    TMPDIR=$work/studio-tmp "$root/bin/recursion_studio" --port 0 --jobs 1 \
        >"$work/studio.out" 2>"$work/studio.err" &
    local studio=$! address='' status=0
    local waited
    for ((waited = 0; waited < 300; waited++)); do
        address=$(sed -n 's|^recursion studio: \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' \
            "$work/studio.out")
        [ -z "$address" ] && kill -0 "$studio" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$address" ]; then
        fail "$what did not start: $(cat "$work/studio.out" "$work/studio.err")"
        kill "$studio" 2>/dev/null
        wait "$studio"
        return
    fi
    local can_record=yes tool
    for tool in bwrap g++ gdb dot; do
        command -v "$tool" >/dev/null || can_record=no
    done
    [ "$(id -u)" -eq 0 ] || can_record=no
    if ! /usr/bin/python3 "$source_dir/tests/support/installed_studio.py" "$address" "$can_record" \
        >"$work/studio.check" 2>&1; then
        fail "$what: $(cat "$work/studio.check" "$work/studio.err")"
    fi
    kill -TERM "$studio"
    wait "$studio" || status=$?
    [ "$status" -eq 0 ] || fail "$what: ended with status $status on SIGTERM"
    [ -z "$(ls -A "$work/studio-tmp")" ] || fail "$what: left $(ls "$work/studio-tmp") behind"
}

# Checks the systemd unit of the .deb unpacked at ROOT with systemd-analyze
# verify: its settings, and that the launcher it starts is the .deb's. The
# unit names the launcher by its installed path, /usr/bin/recursion_studio,
# so the copy checked names the unpacked one instead; verify prints nothing
# for a unit it finds nothing wrong in.
check_deb_unit() {
    local root=$1 unit="$1/usr/$studio_unit"
    if ! command -v systemd-analyze >/dev/null; then
        echo "install_and_packages_test.sh: the systemd unit is not verified:" \
            "systemd-analyze is not installed (apt-get install systemd)"
        return
    fi
    local launcher
    launcher=$(sed -n 's|^ExecStart=\([^ ]*\) .*|\1|p' "$unit")
    if [ "$launcher" != /usr/bin/recursion_studio ] || [ ! -x "$root$launcher" ]; then
        fail "$deb: its unit starts '$launcher', not the .deb's /usr/bin/recursion_studio"
        return
    fi
    mkdir -p "$work/unit"
    sed "s|^ExecStart=$launcher |ExecStart=$root$launcher |" "$unit" \
        >"$work/unit/recursion-studio.service"
    if ! systemd-analyze verify "$work/unit/recursion-studio.service" >"$work/unit/log" 2>&1 ||
        [ -s "$work/unit/log" ]; then
        fail "$deb: systemd-analyze verify: $(cat "$work/unit/log")"
    fi
}

# 1. cmake --install into a prefix of its own.
if "$cmake" --install "$build_dir" --prefix "$work/prefix" >"$work/log" 2>&1; then
    check_tree "$work/prefix" "install"
    if [ "$platform" = linux ]; then
        if [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import aiohttp" 2>/dev/null; then
            check_installed_studio "$work/prefix"
        else
            echo "install_and_packages_test.sh: the installed studio is not started:" \
                "it needs /usr/bin/python3 with python3-aiohttp"
        fi
    fi
else
    fail "install: $(cat "$work/log")"
fi

# 2. Every package of this platform, made afresh into a folder of its own.
if ! (cd "$work" && "$cpack" --config "$build_dir/CPackConfig.cmake" -B "$work/packages") \
    >"$work/log" 2>&1; then
    fail "cpack: $(cat "$work/log")"
fi
rm -rf "$work/packages/_CPack_Packages"

case $platform in
linux)
    tarball=recursion_demo-$version-Linux.tar.gz
    architecture=$(dpkg --print-architecture)
    deb=recursion-demo_${version}_$architecture.deb
    expect_only "packages" "$work/packages" "$tarball" "$deb"

    mkdir "$work/tgz"
    if tar -xzf "$work/packages/$tarball" -C "$work/tgz"; then
        expect_only "$tarball" "$work/tgz" "recursion_demo-$version-Linux"
        check_tree "$work/tgz/recursion_demo-$version-Linux" "$tarball"
    else
        fail "$tarball: tar cannot unpack it"
    fi

    if dpkg-deb -x "$work/packages/$deb" "$work/deb"; then
        expect_only "$deb" "$work/deb" usr
        check_tree "$work/deb/usr" "$deb"
    else
        fail "$deb: dpkg-deb cannot unpack it"
    fi

    check_deb_unit "$work/deb"

    field() {
        dpkg-deb --field "$work/packages/$deb" "$1"
    }
    [ "$(field Package)" = recursion-demo ] || fail "$deb: Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "$deb: Version: $(field Version)"
    [ "$(field Architecture)" = "$architecture" ] ||
        fail "$deb: Architecture: $(field Architecture)"
    [ "$(field Section)" = education ] || fail "$deb: Section: $(field Section)"
    maintainer_form='^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$'
    [[ $(field Maintainer) =~ $maintainer_form ]] || fail "$deb: Maintainer: $(field Maintainer)"
    # A summary line, then the long description, each of its lines indented.
    description=$(field Description)
    if [ -z "$(head -n 1 <<<"$description")" ] || [ "$(wc -l <<<"$description")" -lt 2 ] ||
        grep -q -v '^ ' < <(tail -n +2 <<<"$description"); then
        fail "$deb: Description: $description"
    fi
    # The dependencies dpkg-shlibdeps works out: the C and C++ runtime
    # libraries, each at least the version the programs were linked against.
    depends=$(field Depends)
    for library in libc6 libstdc++6; do
        [[ ", $depends" == *", $library (>= "[0-9]* ]] || fail "$deb: Depends: $depends"
    done
    # And what the studio runs.
    for package in g++ gdb graphviz python3 python3-aiohttp python3-seccomp bubblewrap \
        libjs-codemirror util-linux; do
        [[ ", $depends," == *", $package,"* ]] || fail "$deb: Depends: $depends (no $package)"
    done
    ;;
windows)
    zip=recursion_demo-$version-win64.zip
    expect_only "packages" "$work/packages" "$zip"
    if unzip -q "$work/packages/$zip" -d "$work/zip"; then
        expect_only "$zip" "$work/zip" "recursion_demo-$version-win64"
        check_tree "$work/zip/recursion_demo-$version-win64" "$zip"
    else
        fail "$zip: unzip cannot unpack it"
    fi
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "install_and_packages_test.sh: all passed"
