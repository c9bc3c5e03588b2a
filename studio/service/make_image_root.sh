#!/usr/bin/env bash
# Makes the root folder of the studio's container image and packs it as the
# tar file OUT: Debian's minimal system (debootstrap --variant=minbase) with
# PACKAGE... installed by apt-get, without their recommendations, and apt's
# lists and downloads left out. Needs root, debootstrap and tar, and
# Debian's package archive.
#
# Usage: studio/service/make_image_root.sh --out FILE [--suite NAME]
#            [--mirror URL] PACKAGE...
#   --suite NAME  the Debian release (bookworm)
#   --mirror URL  the archive to fetch from (the one this machine's apt takes
#                 the suite's main packages from)
# OUT is written whole or not at all: it is packed beside itself, then
# renamed into place.
set -euo pipefail

suite=bookworm
mirror=
out=
while [ $# -gt 0 ]; do
    case $1 in
    --out) out=$2 ;;
    --suite) suite=$2 ;;
    --mirror) mirror=$2 ;;
    --) shift; break ;;
    -*)
        echo "make_image_root.sh: unknown option '$1'" >&2
        exit 2
        ;;
    *) break ;;
    esac
    shift 2
done
if [ -z "$out" ]; then
    echo "make_image_root.sh: --out FILE is needed" >&2
    exit 2
fi
if [ -z "$mirror" ]; then
    # apt-cache policy lists each source as " 500 URL SUITE/main ARCH Packages".
    mirror=$(apt-cache policy | awk -v want="$suite/main" '$3 == want { print $2; exit }')
fi
if [ -z "$mirror" ]; then
    echo "make_image_root.sh: apt has no source of $suite/main: give --mirror URL" >&2
    exit 1
fi

work=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$work"' EXIT
debootstrap --variant=minbase "$suite" "$work/root" "$mirror" >"$work/log" 2>&1 || {
    tail -n 20 "$work/log" >&2
    exit 1
}
# debootstrap's own resolver takes no alternatives, so apt installs the rest.
if [ $# -gt 0 ]; then
    chroot "$work/root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "$@" >"$work/log" 2>&1 || {
        tail -n 20 "$work/log" >&2
        exit 1
    }
fi
chroot "$work/root" apt-get clean
rm -rf "$work/root/var/lib/apt/lists/"*
tar -C "$work/root" --numeric-owner -cf "$work/root.tar" .
mv "$work/root.tar" "$out"
