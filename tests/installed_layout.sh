#!/usr/bin/env bash
# What cmake --install puts under a prefix: the programs (an installed pelswap finds its pelcmd
# in libexec/pelrin without any setting), the manual pages, the example title and door, the
# crontab example and the systemd units, both naming the installed pelswap.
#   installed_layout.sh BUILD SOURCE [static|dynamic]   (how pelcmd is linked in that tree)
set -euo pipefail
build="$1" source="$2" pelcmd_linking="${3:-static}"
prefix="$(mktemp -d /tmp/pelrin-install-XXXXXX)"
host="$(mktemp -d /tmp/pelrin-installed-host-XXXXXX)"
trap 'rm -rf "$prefix" "$host"' EXIT
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in bin/pelswap bin/pelcfg bin/peltitle libexec/pelrin/pelcmd; do
    [[ -x "$prefix/$program" ]] || fail "missing $program"
done

# pelcmd starts six times a run, without the dynamic loader (the sanitized tree's is dynamic).
if [[ "$pelcmd_linking" == static ]] &&
    readelf -lW "$prefix/libexec/pelrin/pelcmd" | grep -q 'program interpreter'; then
    fail "the installed pelcmd is dynamically linked"
fi

for page in man1/pelswap.1 man1/pelcfg.1 man1/peltitle.1 man5/pelrin.dat.5; do
    installed="$prefix/share/man/$page.gz"
    [[ -f "$installed" ]] || fail "missing share/man/$page.gz"
    gzip -dc "$installed" | cmp -s - "$source/man/$(basename "$page")" ||
        fail "share/man/$page.gz is not man/$(basename "$page")"
done

cmp -s "$prefix/share/pelrin/pelrin.bsv" "$build/examples/host/pelrin.bsv" ||
    fail "share/pelrin/pelrin.bsv is not the example title"
examples="$prefix/share/doc/pelrin/examples"
for file in "$source"/examples/host/*; do
    cmp -s "$file" "$examples/host/$(basename "$file")" || fail "examples/host/$(basename "$file") not installed"
done
cmp -s "$examples/host/pelrin.bsv" "$build/examples/host/pelrin.bsv" || fail "the example door has no title"
grep -q "^0 4 \* \* \*  cd /srv/bbs/door && $prefix/bin/pelswap " "$examples/crontab" ||
    fail "the crontab example does not run $prefix/bin/pelswap: $(grep -v '^#' "$examples/crontab")"

units="$prefix/lib/systemd/system"
service="$units/pelswap@.service" timer="$units/pelswap@.timer"
for line in "Type=oneshot" "WorkingDirectory=%f" "ExecStart=$prefix/bin/pelswap"; do
    grep -qxF "$line" "$service" || fail "pelswap@.service lacks $line"
done
for line in "OnCalendar=daily" "Persistent=true" "WantedBy=timers.target"; do
    grep -qxF "$line" "$timer" || fail "pelswap@.timer lacks $line"
done
grep -qE '^RandomizedDelaySec=[1-9]' "$timer" || fail "pelswap@.timer has no randomized delay"

cp "$source"/examples/host/lordtxt.* "$source"/examples/host/lenemy.* "$source"/examples/host/pelrin.dat "$host"/
(cd "$host" && env -u COMSPEC "$prefix/bin/pelswap" </dev/null >/dev/null)
cmp -s "$host/lordtxt.tmp" "$source/examples/host/lordtxt.dat" || fail "no back-up made"
for variant in "$host"/lordtxt.[0-9]*; do
    cmp -s "$variant" "$host/lordtxt.dat" && { echo "installed pelswap rotated"; exit 0; }
done
fail "lordtxt.dat is no variant"
