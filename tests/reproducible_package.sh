#!/usr/bin/env bash
# The Debian package is reproducible: scripts/package run twice, one build after the other, in
# two directories whose paths differ (the second's holds a blank and a quote, which
# dpkg-buildflags cannot map out of a binary), under different umasks, time zones and locales,
# makes the same .deb byte for byte, and the same package of its debug symbols. When they
# differ, the members and files that differ are named.
#   reproducible_package.sh SOURCE VERSION
set -euo pipefail
source="$(cd "$1" && pwd)" version="$2"
scratch="$(mktemp -d /tmp/pelrin-reproducible-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }
for tool in dpkg-buildpackage dh dpkg-deb ar cmp; do
    command -v "$tool" >/dev/null || fail "$tool is missing: scripts/setup tests installs it"
done

build() { # TREE UMASK TZ LANGUAGE
    if ! (umask "$2" && TZ="$3" LC_ALL="$4" PELRIN_PACKAGE_JOBS=4 "$source/scripts/package" "$1") \
        >"$1.log" 2>&1; then
        tail -40 "$1.log"
        fail "scripts/package $1 failed"
    fi
    [[ -f "$1/pelrin_${version}_amd64.deb" ]] || fail "no pelrin_${version}_amd64.deb among: $(ls "$1")"
}
first="$scratch/a" second="$scratch/the second build's tree"
build "$first" 022 UTC C.UTF-8
build "$second" 077 Pacific/Kiritimati C
for package in pelrin pelrin-dbgsym; do
    deb_first="$first/${package}_${version}_amd64.deb" deb_second="$second/${package}_${version}_amd64.deb"
    [[ -f "$deb_first" && -f "$deb_second" ]] || fail "a build made no $(basename "$deb_first"): $(ls "$first") | $(ls "$second")"
    cmp -s "$deb_first" "$deb_second" || break
done
cmp -s "$deb_first" "$deb_second" && { echo "two builds, one .deb: $(sha256sum <"$deb_first")"; exit 0; }

# What differs: the archive's members, then the files of the data and their listing.
report=""
for side in first second; do
    deb="deb_$side"
    mkdir "$scratch/$side-ar" "$scratch/$side-root"
    (cd "$scratch/$side-ar" && ar x "${!deb}")
    dpkg-deb -x "${!deb}" "$scratch/$side-root"
    dpkg-deb -c "${!deb}" >"$scratch/$side-listing"
done
for member in "$scratch"/first-ar/*; do
    cmp -s "$member" "$scratch/second-ar/${member##*/}" || report+=" member ${member##*/};"
done
report+="$(cd "$scratch/first-root" && find . -type f | while read -r file; do
    cmp -s "$file" "../second-root/$file" || printf ' %s;' "$file"
done)"
report+=" listing: $(diff "$scratch/first-listing" "$scratch/second-listing" | head -6 | tr '\n' ' ')"
fail "two builds of one tree made different packages ($(basename "$deb_first")):$report"
