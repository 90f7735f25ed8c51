#!/usr/bin/env bash
# What cmake --install puts under a prefix: the programs (an installed pelswap finds its pelcmd
# in libexec/pelrin without any setting), the manual pages, the example title and door, the
# crontab example and the systemd units, both naming the installed pelswap. The prefix holds a
# space, a % and a $, and the install runs under umask 077: the folders are 0755 all the same,
# the unit and the crontab line quote the path, and the crontab line, as cron hands it to the
# shell, rotates a door. Nothing is written into the build tree; a prefix with a quote is
# refused before anything is installed.
#   installed_layout.sh BUILD SOURCE [static|dynamic]   (how pelcmd is linked in that tree)
set -euo pipefail
build="$1" source="$2" pelcmd_linking="${3:-static}"
scratch="$(mktemp -d /tmp/pelrin-install-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/pel rin 100% \$HOME" host="$scratch/host"
mkdir "$host"
fail() { echo "$*"; exit 1; }

touch "$scratch/before-install"
(umask 077 && cmake --install "$build" --prefix "$prefix" >/dev/null)
generated="$(find "$build" -newer "$scratch/before-install" -type f \( -name crontab -o -name 'pelswap@.*' \))"
[[ -z "$generated" ]] || fail "the install wrote into the build tree: $generated"
modes="$(find "$prefix" \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \))"
[[ -z "$modes" ]] || fail "under umask 077 the install made: $(ls -ld $modes)"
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
cron_line="$(grep -v '^#' "$examples/crontab")"
[[ "$cron_line" == "0 4 * * *  sleep \$(shuf -i 0-3599 -n 1); '${prefix//%/\\%}/bin/pelswap' -C /srv/bbs/door </dev/null >/dev/null" ]] ||
    fail "the crontab example: $cron_line"

units="$prefix/lib/systemd/system"
service="$units/pelswap@.service" timer="$units/pelswap@.timer"
for line in "Type=oneshot" "WorkingDirectory=%f" "ExecStart=\"${prefix//%/%%}/bin/pelswap\""; do
    grep -qxF "$line" "$service" || fail "pelswap@.service lacks $line"
done
for line in "OnCalendar=daily" "Persistent=true" "WantedBy=timers.target"; do
    grep -qxF "$line" "$timer" || fail "pelswap@.timer lacks $line"
done
grep -qE '^RandomizedDelaySec=[1-9]' "$timer" || fail "pelswap@.timer has no randomized delay"

# pelcfg where there is no title names the title of its own install, not the configured prefix's.
mkdir "$scratch/no-title"
status=0
(cd "$scratch/no-title" && env -u COMSPEC "$prefix/bin/pelcfg" </dev/null >"$scratch/hint.log" 2>&1) || status=$?
((status != 0)) || fail "pelcfg without a title ended with 0"
grep -qF "copy $prefix/share/pelrin/pelrin.bsv here" "$scratch/hint.log" || fail "pelcfg's hint: $(cat "$scratch/hint.log")"

# The crontab line's command as cron hands it to sh: \% is %, a bare % would end the command.
cron_command() {
    local line="$1" out="" ch escaped=0 i
    for ((i = 0; i < ${#line}; i++)); do
        ch="${line:i:1}"
        if ((escaped)); then
            escaped=0
            [[ "$ch" == % ]] && { out="${out%?}%"; continue; }
        elif [[ "$ch" == '\' ]]; then
            escaped=1
        elif [[ "$ch" == % ]]; then
            break
        fi
        out+="$ch"
    done
    printf '%s' "$out"
}
command="$(cron_command "$(sed -E 's/^([^ ]+ +){5}//' <<<"$cron_line")")"
# Run on the scratch door, at once: no sleep for the start within the hour.
cp "$source"/examples/host/lordtxt.* "$source"/examples/host/lenemy.* "$source"/examples/host/pelrin.dat "$host"/
(cd "$scratch" && env -u COMSPEC sh -c "sleep() { :; }; ${command//\/srv\/bbs\/door/$host}") ||
    fail "the crontab line's command failed: $command"
cmp -s "$host/lordtxt.tmp" "$source/examples/host/lordtxt.dat" || fail "no back-up made"
for variant in "$host"/lordtxt.[0-9]*; do
    cmp -s "$variant" "$host/lordtxt.dat" && rotated=yes
done
[[ "${rotated:-}" == yes ]] || fail "lordtxt.dat is no variant"

# A prefix no unit or crontab line can name is refused before anything is installed.
status=0
refusal="$(cmake --install "$build" --prefix "$scratch/pel'rin" 2>&1)" || status=$?
((status != 0)) || fail "a prefix with a quote was installed"
grep -q "pelrin: the install prefix" <<<"$refusal" || fail "the refusal: $refusal"
[[ ! -e "$scratch/pel'rin" ]] || fail "a refused install wrote: $(find "$scratch/pel'rin")"
echo "installed under '$prefix' (umask 077) and rotated by the crontab line; a quote refused"
