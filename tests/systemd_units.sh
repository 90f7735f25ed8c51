#!/usr/bin/env bash
# The installed systemd units: they pass systemd-analyze verify (their settings parse, ExecStart
# is the installed pelswap and the manual pages they name exist; the prefix holds a space, a %
# and a $, which the unit must quote and escape); the service's exposure by systemd-analyze
# security is 2.5 or less; and, as root, nights under the service's own settings rotate a door
# root owns under /srv, one another user owns in a 0700 folder under /home, and a group's tree
# through the User= drop-in, each leaving one line in a journal of the test's own and calling
# only what the unit's system call filter lets through. Skipped (77) without systemd.
#   systemd_units.sh BUILD PRIVATE_JOURNAL
set -euo pipefail
build="$1" private_journal="$2"
if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze is not installed (no systemd on this machine)"
    exit 77
fi
scratch="$(mktemp -d /tmp/pelrin-units-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
# A fault that leaves the rest worth running (the exposure, beside what the nights show), and
# one that ends the test, after those found before it.
faults=""
fail() {
    printf '%s' "$faults"
    echo "$*"
    exit 1
}
fault() { faults+="$*"$'\n'; }
# The end: the faults found, else the summary.
finish() {
    if [[ -n "$faults" ]]; then
        printf '%s' "$faults"
        exit 1
    fi
    echo "$*"
    exit 0
}
prefix="$scratch/pel rin 100% \$HOME"
cmake --install "$build" --prefix "$prefix" >/dev/null

units="$prefix/lib/systemd/system"
cd "$units"
status=0
report="$(MANPATH="$prefix/share/man" systemd-analyze verify ./pelswap@.service ./pelswap@.timer 2>&1)" ||
    status=$?
# A setting it cannot parse is only "ignored": any message at all is a fault.
if ((status != 0)) || [[ -n "$report" ]]; then
    echo "systemd-analyze verify (status $status):"
    echo "$report"
    exit 1
fi

# ---- the exposure: what a run may do beyond what it needs
security="$(systemd-analyze security --offline=true ./pelswap@.service 2>&1)" ||
    fail "systemd-analyze security: $security"
exposure="$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$security")"
[[ -n "$exposure" ]] || fail "systemd-analyze security gave no exposure: $security"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' ||
    fault "the service's exposure is $exposure (at most 2.5): $(grep '✗' <<<"$security" | head -15)"
[[ "$(grep -c '^TimeoutStartSec=1h$' pelswap@.service)" == 1 ]] ||
    fail "the service does not end a run after an hour (TimeoutStartSec=1h)"

# ---- nights under the service's settings, with systemd stood in for
if [[ "$(id -u)" != 0 ]]; then
    finish "units verified, exposure $exposure; no nights under the unit's settings: not root"
fi
for tool in setpriv unshare systemd-cat strace journalctl; do
    command -v "$tool" >/dev/null ||
        fail "$tool is missing: nights under the unit's settings cannot be run (scripts/setup installs it)"
done
user=nobody group="$(id -gn nobody)"
for place in /srv /home; do
    [[ -d "$place" ]] || fail "$place is missing: a door under it cannot be tried"
done

# One setting of the service, the last one given (as systemd takes a repeated single value).
setting() { sed -n "s/^$1=//p" "$units/pelswap@.service" | tail -1; }
# Every name of a system call group, the groups within it taken apart.
expand_calls() {
    local name names
    names="$(systemd-analyze syscall-filter "$@" </dev/null | sed -n 's/^ \+\([@a-z0-9_-]\+\)$/\1/p')"
    for name in $names; do
        if [[ "$name" == @* ]]; then expand_calls "$name"; else echo "$name"; fi
    done
}
# What the filter lets through: its allowed groups and calls, less those after a ~.
allowed="$scratch/allowed" denied="$scratch/denied"
: >"$allowed"
: >"$denied"
while read -r filter; do
    if [[ "$filter" == "~"* ]]; then
        expand_calls ${filter#\~} >>"$denied"
    else
        expand_calls $filter >>"$allowed"
    fi
done < <(sed -n 's/^SystemCallFilter=//p' "$units/pelswap@.service")
sort -u -o "$allowed" "$allowed"
# No filter lets every call through (the exposure counts that).
[[ -s "$allowed" ]] || systemd-analyze syscall-filter </dev/null 2>/dev/null | sed -n 's/^ \+\([a-z0-9_]\+\)$/\1/p' >"$allowed"
grep -vxFf "$denied" "$allowed" >"$scratch/filter" || true

# The stand-in's runs, from what the unit says; applied here: the bounding set and no new
# privileges (setpriv), no network (unshare -n), a read-only system with the door writable and
# private /tmp and /var/tmp (a mount namespace), /dev with null and the log socket only
# (private_journal), the working directory, where standard output and error go. The other
# settings only systemd can apply; the filter is checked against the calls the run made.
privileges=()
# No CapabilityBoundingSet= is every capability root has.
if grep -q '^CapabilityBoundingSet=' "$units/pelswap@.service"; then
    caps="-all"
    for cap in $(setting CapabilityBoundingSet); do caps+=",+$(tr 'A-Z' 'a-z' <<<"${cap#CAP_}")"; done
    privileges+=(--bounding-set "$caps" --inh-caps -all)
fi
[[ "$(setting NoNewPrivileges)" == yes ]] && privileges+=(--no-new-privs)
network=()
[[ "$(setting PrivateNetwork)" == yes ]] && network+=(--net)
read_only="$(setting ProtectSystem)" private_tmp="$(setting PrivateTmp)"
[[ "$(setting WorkingDirectory)" == %f && "$(setting ReadWritePaths)" == %f ]] ||
    fail "the service does not work in and write only the instance's directory"
# Standard output and error as systemd sends them: inherit and journal (the defaults) go to
# the journal under SyslogIdentifier at info, null nowhere.
output="$(setting StandardOutput)" errors="$(setting StandardError)"
redirect=""
[[ "$output" == null ]] && redirect+=" >/dev/null"
[[ "$errors" == null || ("$errors" == inherit || -z "$errors") && "$output" == null ]] &&
    redirect+=" 2>/dev/null"
identifier="$(setting SyslogIdentifier)"
# systemd's own umask for a service that names none.
umask_of_unit="$(setting UMask)"

# One night in a mount namespace of its own. The places systemd makes read-only
# (ProtectSystem=strict: all but /dev, /proc and /sys) where a run could write; the test's
# helpers elsewhere are left alone. The directory is entered as root, as systemd enters it for
# root, and again as the run's user with its capabilities, as systemd does for User=.
cat >"$scratch/night.sh" <<EOF
set -e
door="\$1" account="\$2"
# The trace goes out through descriptor 3, opened before the private /tmp hides the test's own.
trace=/tmp/pelrin-night.trace
if [ "$read_only" = strict ]; then
    awk '{ print \$5 }' /proc/self/mountinfo | while read -r point; do
        point="\$(printf '%b' "\$point")"
        case "\$point" in
        /|/srv|/srv/*|/home|/home/*|/usr|/usr/*|/etc|/etc/*|/var|/var/*|/run|/run/*|/opt|/opt/*|/root|/root/*|/boot|/boot/*)
            mount -o remount,bind,ro "\$point" ;;
        esac
    done
    mount --bind "\$door" "\$door"
    mount -o remount,bind,rw "\$door"
fi
if [ "$private_tmp" = yes ]; then
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    mount -t tmpfs -o mode=1777 tmpfs /var/tmp
fi
umask ${umask_of_unit:-0022}
cd "\$door"
identity=""
[ "\$account" = - ] || identity="--reuid=\$account --regid=\$(id -g "\$account") --init-groups"
status=0
unshare ${network[*]} systemd-cat --identifier="$identifier" --priority=info \\
    strace -f -qq -o "\$trace" setpriv ${privileges[*]} \$identity \\
    /bin/sh -c 'cd "\$0" && exec "\$@"$redirect' "\$door" /srv/pelrin-units/prefix/bin/pelswap \\
    </dev/null 3>&- || status=\$?
cat "\$trace" >&3
exit \$status
EOF

# Three doors from the example: root's, another user's in a 0700 home, a group's tree (root
# owns it, its group may write) that only a run as a user of the group may rotate: refused as
# the unit is, rotated through the drop-in.
cat >"$scratch/nights.sh" <<'EOF'
set -e
scratch="$1" prefix="$2" user="$3" group="$4" dropin_user="$5"
# The doors as a sysop makes them, whatever the test's own umask.
umask 022
mount -t tmpfs -o mode=0755 tmpfs /srv
mount -t tmpfs -o mode=0755 tmpfs /home
mkdir -p /srv/pelrin-units
cp -r "$prefix" /srv/pelrin-units/prefix
cp "$scratch/night.sh" /srv/pelrin-units/
chmod -R go+rX /srv/pelrin-units
example=/srv/pelrin-units/prefix/share/doc/pelrin/examples/host
door() {
    mkdir -p "$1"
    cp "$example"/lordtxt.* "$example"/lenemy.* "$example"/pelrin.dat "$1"/
    cp "$1/lordtxt.dat" "$1/lordtxt.before"
    cp "$1/lenemy.dat" "$1/lenemy.before"
}
door /srv/bbs/door
chmod 0755 /srv/bbs /srv/bbs/door
mkdir -m 0700 /home/sysop1
door /home/sysop1/door
chmod 0700 /home/sysop1/door
chown -R "$user:$group" /home/sysop1
door /srv/bbs-group
chgrp -R "$group" /srv/bbs-group
chmod 2775 /srv/bbs-group
chmod g+w /srv/bbs-group/*
# Each night: the door, the user the drop-in names (-: the unit as it is).
lines=0
while read -r name path account; do
    status=0
    unshare --mount --propagation private sh /srv/pelrin-units/night.sh "$path" "$account" \
        3>"$scratch/$name.trace" >"$scratch/$name.out" 2>&1 || status=$?
    journalctl --sync
    journalctl --identifier=pelswap --output=cat >"$scratch/$name.journal"
    total=$(wc -l <"$scratch/$name.journal")
    tail -n "$((total - lines))" "$scratch/$name.journal" >"$scratch/$name.night"
    lines=$total
    # Rotated: the back-ups hold the live files as they were, the live files a variant each.
    untouched=no
    cmp -s "$path/lordtxt.dat" "$path/lordtxt.before" && cmp -s "$path/lenemy.dat" "$path/lenemy.before" &&
        [ ! -e "$path/lordtxt.tmp" ] && [ ! -e "$path/lenemy.tmp" ] && untouched=yes
    backups=no
    cmp -s "$path/lordtxt.tmp" "$path/lordtxt.before" && cmp -s "$path/lenemy.tmp" "$path/lenemy.before" &&
        backups=yes
    installed=""
    for file in lordtxt lenemy; do
        for n in 1 2 3; do
            cmp -s "$path/$file.dat" "$path/$file.$n" && installed="$installed $file.$n" && break
        done
    done
    echo "$name $path $status $untouched $backups${installed:- none none}"
done <<LIST
root /srv/bbs/door -
user /home/sysop1/door -
refused /srv/bbs-group -
group /srv/bbs-group $dropin_user
LIST
EOF
# The drop-in a sysop writes for a group's tree (systemctl edit), its user a member of the group.
printf '[Service]\nUser=%s\n' "$user" >"$scratch/user.conf"
dropin_user="$(sed -n 's/^User=//p' "$scratch/user.conf")"
status=0
"$private_journal" 'sh "$@"' "$scratch/nights.sh" "$scratch" "$prefix" "$user" "$group" "$dropin_user" \
    >"$scratch/nights" 2>&1 || status=$?
if ((status == 77)); then
    finish "units verified, exposure $exposure; no nights under the unit's settings: $(cat "$scratch/nights")"
fi
((status == 0)) || fail "the nights could not be run (status $status): $(cat "$scratch/nights")"

# What each night left behind it, in the private namespace's doors: the files are gone with it,
# so the night is judged by its exit, its journal and its calls.
nights=0
while read -r name path night_status untouched backups text enemy; do
    journal="$(cat "$scratch/$name.night")"
    nights=$((nights + 1))
    # As root, without the drop-in, the group's tree is refused, untouched, and the line in the
    # journal names the way out.
    if [[ "$name" == refused ]]; then
        ((night_status == 70)) && [[ "$untouched" == yes ]] ||
            fault "the group's tree without the drop-in: status $night_status, untouched $untouched"
        [[ "$journal" == *"writable by its group"*"User=USER in a drop-in (systemctl edit "* ]] ||
            fault "the group's tree without the drop-in logged: $journal"
        continue
    fi
    ((night_status == 0)) ||
        fault "the night in $path ($name) ended with status $night_status: $(cat "$scratch/$name.out" "$scratch/$name.night")"
    [[ "$backups" == yes && "$text" == lordtxt.? && "$enemy" == lenemy.? ]] ||
        fault "the night in $path ($name) did not rotate: back-ups $backups, installed $text $enemy"
    [[ "$(wc -l <"$scratch/$name.night")" == 1 ]] ||
        fault "the night in $path ($name) left $(wc -l <"$scratch/$name.night") lines in the journal, not 1:"$'\n'"$journal"
    [[ "$journal" == "lordtxt.dat <- $text, lenemy.dat <- $enemy in $path" ]] ||
        fault "the night in $path ($name) logged: $journal"
    # The calls from pelswap's start on, its interpreters' included, each one the filter allows.
    calls="$(awk '/execve\(".*\/pelswap"/ { on = 1 } on' "$scratch/$name.trace" |
        sed -n 's/^[0-9]\+ \+\([a-z0-9_]\+\)(.*/\1/p' | sort -u)"
    [[ -n "$calls" ]] || fault "no calls of pelswap traced in $path ($name)"
    outside="$(grep -vxFf "$scratch/filter" <<<"$calls" || true)"
    [[ -z "$outside" ]] || fault "the night in $path ($name) called what the filter refuses: $outside"
done <"$scratch/nights"
((nights == 4)) || fail "$nights nights of 4 were run: $(cat "$scratch/nights")"
finish "units verified, exposure $exposure; nights under the unit's settings: root's door in /srv," \
    "another user's in /home and a group's tree through User= rotated with one journal line" \
    "each, the group's tree without it refused"
