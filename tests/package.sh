#!/usr/bin/env bash
# The Debian package as scripts/package makes it (dpkg-buildpackage in a clean copy of the
# source), in a tree of its own built under umask 077: its fields and computed dependencies,
# lintian --pedantic without a finding on the binary and the source package, modes 0755/0644,
# hardened and stripped programs on the shared C and C++ libraries that name only the
# package's places, the maintainer scripts (run with dpkg --root, and against a stand-in
# systemd), the copyright file, the cron line shared by the example, the README and the manual
# page, and a door set up, checked and rotated by the extracted programs.
#   package.sh SOURCE VERSION
set -euo pipefail
source="$(cd "$1" && pwd)" version="$2"
scratch="$(mktemp -d /tmp/pelrin-package-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }
for tool in dpkg-buildpackage dh dpkg-deb dpkg-shlibdeps dpkg-buildflags lintian readelf strings; do
    command -v "$tool" >/dev/null || fail "$tool is missing: scripts/setup tests installs it"
done

# ---- the package, built as a sysop builds it, by a builder whose umask keeps everything private
tree="$scratch/tree"
if ! (umask 077 && PELRIN_PACKAGE_JOBS=4 "$source/scripts/package" "$tree") >"$scratch/build.log" 2>&1; then
    tail -40 "$scratch/build.log"
    fail "scripts/package failed"
fi
deb="$tree/pelrin_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "no $(basename "$deb") among: $(ls "$tree")"
[[ "$(stat -c %a "$deb")" == 644 ]] || fail "the package file is mode $(stat -c %a "$deb")"
[[ "$(dpkg-deb -f "$deb" Package)" == pelrin ]] || fail "package name $(dpkg-deb -f "$deb" Package)"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "version $(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libstdc++6 libgcc-s1 libfreetype6; do
    [[ "$depends" =~ (^|, )"$library (>= "[0-9.]+\) ]] || fail "no computed dependency on $library: '$depends'"
done
# peltitle png's fonts come from fonts-pc, which asks nothing on install (console-data asks
# for a keymap); without them only the picture is refused, with the package's name.
[[ "$(dpkg-deb -f "$deb" Recommends)" == fonts-pc ]] || fail "Recommends: '$(dpkg-deb -f "$deb" Recommends)'"
[[ "$(dpkg-deb -f "$deb" Suggests)" == "cron | systemd-cron" ]] || fail "Suggests: '$(dpkg-deb -f "$deb" Suggests)'"
grep -q console-data <<<"$(dpkg-deb -f "$deb" Depends Recommends Suggests)" && fail "the package still pulls in console-data"

# lintian at its most particular: nothing at all, info and pedantic findings included (the
# meant findings are overridden in the package); the source package's at the end.
lintian_report="$(lintian --pedantic --display-info "$deb" 2>/dev/null)" || fail "lintian failed: $lintian_report"
[[ -z "$lintian_report" ]] || fail "lintian --pedantic --display-info: $lintian_report"

# Modes and owners as a Debian package has them, whatever the umask of the build.
bad_modes="$(dpkg-deb -c "$deb" | awk '
    $2 != "root/root" { print; next }
    /^d/ && $1 != "drwxr-xr-x" { print; next }
    /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" { print }')"
[[ -z "$bad_modes" ]] || fail "modes or owners a package may not have: $bad_modes"
dpkg-deb -c "$deb" | awk '$1 == "-rwxr-xr-x" { print $6 }' | sort >"$scratch/executables"
printf '%s\n' ./usr/bin/pelcfg ./usr/bin/pelswap ./usr/bin/peltitle ./usr/libexec/pelrin/pelcmd |
    sort | cmp -s - "$scratch/executables" || fail "executables: $(cat "$scratch/executables")"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
# Everything under /usr but the units, which go where this release's systemd and
# dh_installsystemd have them.
outside="$(cd "$root" && find . -mindepth 1 ! -path ./usr ! -path './usr/*' ! -path ./lib ! -path ./lib/systemd \
    ! -path ./lib/systemd/system ! -path './lib/systemd/system/pelswap@.*')"
[[ -z "$outside" ]] || fail "files outside /usr: $outside"
for file in usr/share/man/man1/pelswap.1.gz usr/share/man/man1/pelcfg.1.gz usr/share/man/man1/peltitle.1.gz \
    usr/share/man/man5/pelrin.dat.5.gz usr/share/pelrin/pelrin.bsv usr/share/doc/pelrin/copyright \
    usr/share/doc/pelrin/changelog.gz usr/share/doc/pelrin/examples/crontab \
    usr/share/doc/pelrin/examples/host/pelrin.dat usr/share/doc/pelrin/examples/host/pelrin.bsv \
    lib/systemd/system/pelswap@.service lib/systemd/system/pelswap@.timer; do
    [[ -f "$root/$file" ]] || fail "missing /$file"
done
# The pages as the source has them, compressed.
for page in pelswap.1 pelcfg.1 peltitle.1 pelrin.dat.5; do
    gzip -dc "$root/usr/share/man/man${page##*.}/$page.gz" | cmp -s - "$source/man/$page" ||
        fail "the packaged $page is not man/$page"
done

# ---- hardened as dpkg-buildflags has it, stripped
dynamic_section() { readelf -dW "$1"; }
for program in bin/pelswap bin/pelcfg bin/peltitle libexec/pelrin/pelcmd; do
    file="$root/usr/$program"
    grep -Eq 'Type: +DYN' <<<"$(readelf -hW "$file")" || fail "/usr/$program is not a PIE"
    grep -q GNU_RELRO <<<"$(readelf -lW "$file")" || fail "/usr/$program has no RELRO"
    grep -Eq 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<<"$(dynamic_section "$file")" || fail "/usr/$program binds lazily"
    grep -Eq '\.symtab|\.debug_|\.comment|\] \.note ' <<<"$(readelf -SW "$file")" &&
        fail "/usr/$program is not stripped: $(readelf -SW "$file" | grep -E 'symtab|debug|comment|\.note ')"
done
# On the system's shared C++ runtime, so that its updates reach the programs.
for program in bin/pelswap bin/pelcfg bin/peltitle; do
    for library in libstdc++.so.6 libgcc_s.so.1 libc.so.6; do
        grep -qF "NEEDED) Shared library: [$library]" <<<"$(dynamic_section "$root/usr/$program" | tr -s ' ')" ||
            fail "/usr/$program is not linked with $library"
    done
done
grep -qF "NEEDED) Shared library: [libfreetype.so.6]" <<<"$(dynamic_section "$root/usr/bin/peltitle" | tr -s ' ')" ||
    fail "/usr/bin/peltitle is not linked with FreeType"
for program in bin/pelswap bin/pelcfg bin/peltitle; do
    symbols="$(readelf --dyn-syms -W "$root/usr/$program")"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "/usr/$program has no stack protector"
    grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || fail "/usr/$program calls no fortified function"
done
# ---- libsystemd: pelswap --check opens it, no program needs it at its start, so dpkg-shlibdeps
# cannot see it and the package names it, at least at the version that brought the newest
# sd_journal call pelswap makes (libsystemd0's symbols file).
for program in bin/pelswap bin/pelcfg bin/peltitle; do
    grep -q 'NEEDED.*libsystemd' <<<"$(dynamic_section "$root/usr/$program")" &&
        fail "/usr/$program maps libsystemd at its start"
done
symbols_file="$(dpkg-query --control-path libsystemd0 symbols 2>/dev/null | head -1)"
[[ -f "$symbols_file" ]] || fail "no symbols file of libsystemd0"
journal_calls="$(strings -n 8 "$root/usr/bin/pelswap" | grep -E '^sd_journal_[a-z_]+$' | sort -u)"
[[ -n "$journal_calls" ]] || fail "pelswap names no sd_journal call"
needed=0
for call in $journal_calls; do
    symbol_version="$(awk -v symbol="$call@" 'index($1, symbol) == 1 { print $2 }' "$symbols_file")"
    [[ -n "$symbol_version" ]] || fail "libsystemd0 has no $call"
    dpkg --compare-versions "$symbol_version" gt "$needed" && needed="$symbol_version"
done
[[ "$depends" =~ libsystemd0\ \(\>=\ ([0-9.]+)\) ]] || fail "the package does not name libsystemd0: '$depends'"
dpkg --compare-versions "${BASH_REMATCH[1]}" ge "$needed" ||
    fail "the package names libsystemd0 (>= ${BASH_REMATCH[1]}), pelswap's calls need $needed"

# pelcmd starts six times a run: fully static (no loader, no library), a static PIE.
pelcmd="$root/usr/libexec/pelrin/pelcmd"
grep -q 'program interpreter' <<<"$(readelf -lW "$pelcmd")" && fail "the packaged pelcmd needs the loader"
grep -q NEEDED <<<"$(dynamic_section "$pelcmd")" && fail "the packaged pelcmd needs shared libraries"
grep -q __stack_chk_fail <<<"$(nm "$tree/pelrin-$version/obj-"*/bin/pelcmd)" || fail "pelcmd has no stack protector"
# Linked statically, it carries objects of the C library and the C++ runtime: the package names
# their sources, exactly those installed here.
c_library="$(dpkg-query -W -f '${source:Package} (= ${source:Version})' libc6-dev)"
cxx_runtime="$(dpkg-query -W -f '${source:Package} (= ${source:Version})' "libstdc++-$(gcc -dumpversion)-dev")"
[[ "$(dpkg-deb -f "$deb" Built-Using)" == "$c_library" ]] || fail "Built-Using: '$(dpkg-deb -f "$deb" Built-Using)'"
static_sources="$(printf '%s\n' "$c_library" "$cxx_runtime" | sort | paste -sd, | sed 's/,/, /g')"
[[ "$(dpkg-deb -f "$deb" Static-Built-Using)" == "$static_sources" ]] ||
    fail "Static-Built-Using: '$(dpkg-deb -f "$deb" Static-Built-Using)', not '$static_sources'"

# ---- the places the programs name are the package's: nothing of another prefix or the build
for program in bin/pelswap bin/pelcfg bin/peltitle libexec/pelrin/pelcmd; do
    foreign="$(strings -n 6 "$root/usr/$program" | grep -F -e /usr/local -e "$tree" -e "$source" || true)"
    [[ -z "$foreign" ]] || fail "/usr/$program names places outside the package: $foreign"
done
# pelcfg where there is no title tells where the package's title is: beside the extracted
# programs the extracted one, and for a pelcfg copied elsewhere the one the package installs.
mkdir "$scratch/no-title" "$scratch/copied"
cp "$root/usr/bin/pelcfg" "$root/usr/bin/pelswap" "$scratch/copied/"
for pelcfg_and_title in "$root/usr/bin/pelcfg=$root/usr/share/pelrin/pelrin.bsv" \
    "$scratch/copied/pelcfg=/usr/share/pelrin/pelrin.bsv"; do
    status=0
    (cd "$scratch/no-title" && timeout 20 env -u COMSPEC "${pelcfg_and_title%%=*}" </dev/null >"$scratch/hint.log" 2>&1) ||
        status=$?
    ((status != 0)) || fail "pelcfg without a title ended with 0"
    grep -qF "copy ${pelcfg_and_title#*=} here" "$scratch/hint.log" ||
        fail "${pelcfg_and_title%%=*}'s hint: $(cat "$scratch/hint.log")"
done
door="$scratch/door"
mkdir "$door"
cp "$root"/usr/share/doc/pelrin/examples/host/{lordtxt,lenemy}.* "$root/usr/share/pelrin/pelrin.bsv" "$door"/

# ---- the host files: the unit, the cron line everywhere the same, the try-out door, the licence
grep -qx 'ExecStart=/usr/bin/pelswap' "$root/lib/systemd/system/pelswap@.service" ||
    fail "the service does not start /usr/bin/pelswap"
cron_line() { grep -E '^[0-9]+ [0-9]+ \* \* \* ' "$@"; }
example_line="$(cron_line "$root/usr/share/doc/pelrin/examples/crontab")"
[[ "$(wc -l <<<"$example_line")" == 1 ]] || fail "the crontab example holds $(wc -l <<<"$example_line") lines"
[[ "$example_line" == *'sleep $(shuf -i 0-3599 -n 1); /usr/bin/pelswap '*'</dev/null >/dev/null' ]] ||
    fail "the crontab example: $example_line"
readme_lines="$(sed 's/^ *//' "$source/README.md" | cron_line | sort -u)"
[[ "$readme_lines" == "$example_line" ]] || fail "the README's cron lines: $readme_lines, the example's: $example_line"
man_line="$(gzip -dc "$root/usr/share/man/man1/pelswap.1.gz" | cron_line)"
[[ "$man_line" == "$example_line" ]] || fail "pelswap(1)'s cron line: $man_line, the example's: $example_line"
# A door under /tmp or /var/tmp is out of sight of a timer's run (PrivateTmp).
grep -qx 'PrivateTmp=yes' "$root/lib/systemd/system/pelswap@.service" || fail "the service has no PrivateTmp"
try_doors="$(grep -oE 'cp -r /usr/share/doc/pelrin/examples/host [^ `]+' "$source/README.md" | awk '{print $4}')"
[[ -n "$try_doors" ]] || fail "the README names no door to try the example in"
while read -r try_door; do
    [[ "$try_door" == /tmp/* || "$try_door" == /var/tmp/* ]] &&
        fail "the README's door to try, $try_door, is hidden from the timer's run by PrivateTmp"
done <<<"$try_doors"
copyright="$root/usr/share/doc/pelrin/copyright"
grep -qx 'Files: \*' "$copyright" && grep -qx 'License: Expat' "$copyright" || fail "copyright: $(cat "$copyright")"
# The licence text in the copyright file is the one in LICENSE, line for line.
sed -n '/^ Permission/,$p' "$copyright" | sed -e 's/^ //' -e 's/^\.$//' |
    grep -v '^$' >"$scratch/copyright-licence"
sed -n '/^Permission/,$p' "$source/LICENSE" | grep -v '^$' | cmp -s - "$scratch/copyright-licence" ||
    fail "the copyright file's licence is not LICENSE's"
head -1 "$source/LICENSE" | grep -qx 'MIT License' || fail "LICENSE is not the MIT licence"

# ---- the maintainer scripts through dpkg, into a scratch root without systemd
# (dpkg installs as root only: without root this part and the next are left out.)
if [[ "$(id -u)" == 0 ]]; then
    dpkg_root="$scratch/dpkg-root"
    mkdir -p "$dpkg_root/var/lib/dpkg/updates" "$dpkg_root/var/lib/dpkg/info" \
        "$dpkg_root/etc/systemd/system/timers.target.wants" "$dpkg_root/etc/systemd/system/multi-user.target.wants"
    touch "$dpkg_root/var/lib/dpkg/status"
    # A door's timer a sysop enabled, and a link of another package's that must stay.
    door_link="$dpkg_root/etc/systemd/system/timers.target.wants/pelswap@srv-bbs-door.timer"
    ln -s /lib/systemd/system/pelswap@.timer "$door_link"
    ln -s /usr/lib/systemd/system/other.service "$dpkg_root/etc/systemd/system/multi-user.target.wants/other.service"
    # A stand-in systemctl and its helpers: with no systemd running nothing may call them.
    stubs="$scratch/stubs" calls="$scratch/calls"
    mkdir "$stubs"
    for stub in systemctl deb-systemd-invoke; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$stub" "$calls" >"$stubs/$stub"
        chmod +x "$stubs/$stub"
    done
    dpkg_run() {
        PATH="$stubs:$PATH" dpkg --root="$dpkg_root" --force-script-chrootless --force-depends "$@" \
            >>"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg $*"; }
    }
    dpkg_run --install "$deb"
    [[ -x "$dpkg_root/usr/bin/pelswap" ]] || fail "dpkg --root did not install pelswap"
    dpkg_run --install "$deb" # an upgrade to the same version
    dpkg_run --remove pelrin
    left="$(find "$dpkg_root/usr" "$dpkg_root/lib" -type f 2>/dev/null || true)"
    [[ -z "$left" ]] || fail "files left after removal: $left"
    [[ -L "$door_link" ]] || fail "removal took the door timer's enable link (a sysop's configuration)"
    dpkg_run --purge pelrin
    [[ -e "$door_link" || -L "$door_link" ]] && fail "purge left the door timer's enable link"
    [[ -L "$dpkg_root/etc/systemd/system/multi-user.target.wants/other.service" ]] ||
        fail "purge took another package's enable link"
    [[ ! -e "$calls" ]] || fail "maintainer scripts called systemd without one running: $(cat "$calls")"
    through_dpkg="through dpkg --root"
else
    through_dpkg="(not through dpkg: no root)"
fi

# ---- the maintainer scripts with a systemd running: a mount namespace of their own, where /run
# holds /run/systemd/system and /etc/systemd/system is an empty scratch one, so the host is
# untouched.
if [[ "$(id -u)" == 0 && -d /run && -d /etc/systemd/system ]] &&
    unshare --mount --propagation private true 2>/dev/null; then
    control="$scratch/control"
    dpkg-deb -e "$deb" "$control"
    cp "$stubs/systemctl" "$stubs/deb-systemd-helper"
    sed -i 's/systemctl/deb-systemd-helper/' "$stubs/deb-systemd-helper"
    cat >"$scratch/with-systemd.sh" <<EOF
set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/system
mount -t tmpfs tmpfs /etc/systemd/system
mkdir /etc/systemd/system/timers.target.wants
ln -s /lib/systemd/system/pelswap@.timer /etc/systemd/system/timers.target.wants/pelswap@srv-bbs-door.timer
export PATH="$stubs:\$PATH" DPKG_MAINTSCRIPT_PACKAGE=pelrin
unset DPKG_ROOT
step() { echo "-- \$*" >>"$calls"; sh "$control/\$1" "\$2" \$3; }
step postinst configure
step postinst configure 1.0.0
step prerm upgrade 1.0.0
step postrm upgrade 1.0.0
step prerm remove
step postrm remove
[ -L /etc/systemd/system/timers.target.wants/pelswap@srv-bbs-door.timer ]
step postrm purge
[ ! -e /etc/systemd/system/timers.target.wants/pelswap@srv-bbs-door.timer ]
EOF
    unshare --mount --propagation private sh "$scratch/with-systemd.sh" >"$scratch/with-systemd.log" 2>&1 ||
        fail "the maintainer scripts with systemd: $(cat "$scratch/with-systemd.log") $(cat "$calls" 2>/dev/null)"
    expected_calls='-- postinst configure
systemctl --system daemon-reload
-- postinst configure 1.0.0
systemctl --system daemon-reload
-- prerm upgrade 1.0.0
-- postrm upgrade 1.0.0
-- prerm remove
deb-systemd-invoke stop pelswap@*.timer
deb-systemd-invoke stop pelswap@*.service
-- postrm remove
systemctl --system daemon-reload
-- postrm purge
deb-systemd-helper purge pelswap@srv-bbs-door.timer
systemctl --system daemon-reload'
    [[ "$(cat "$calls")" == "$expected_calls" ]] ||
        fail "the maintainer scripts with systemd called: $(cat "$calls")"
    with_systemd="and with a stand-in systemd"
else
    with_systemd="(not with a stand-in systemd: no root, no /etc/systemd/system or no mount namespace here)"
fi

# ---- a door set up and rotated by the extracted programs, as the README has it
(cd "$door" && printf 'xOp Name\nNight Owl\n3\n3\nYES\n' | timeout 20 env -u COMSPEC "$root/usr/bin/pelcfg" >/dev/null 2>&1) ||
    fail "pelcfg with the installed title failed"
[[ "$(cat "$door/pelrin.dat")" == $'"Op Name","Night Owl",3,3\r' ]] || fail "pelrin.dat: $(cat -A "$door/pelrin.dat")"
# The check before the first night: every draw would work, pelcmd found in its libexec.
(cd "$door" && timeout 20 env -u COMSPEC "$root/usr/bin/pelswap" --check >"$scratch/check.log" 2>&1) || {
    cat "$scratch/check.log"
    fail "pelswap --check on the set-up door failed"
}
grep -qx 'verdict: every draw would work' "$scratch/check.log" || fail "check: $(cat "$scratch/check.log")"
grep -Eq "^  interpreter +$root/usr/(bin/\.\./)?libexec/pelrin/pelcmd\$" "$scratch/check.log" ||
    fail "check: pelcmd is not the extracted one: $(cat "$scratch/check.log")"
# A count the variants do not cover is found, from another directory with -C.
cp -r "$door" "$scratch/short-door"
printf '"Op Name","Night Owl",4,3\r\n' >"$scratch/short-door/pelrin.dat"
status=0
timeout 20 env -u COMSPEC "$root/usr/bin/pelswap" -C "$scratch/short-door" --check >"$scratch/check.log" 2>&1 || status=$?
[[ $status == 1 ]] || fail "check of a short door: status $status"
grep -qx 'verdict: lordtxt.4 missing: 1 of 4 draws would stop the run' "$scratch/check.log" ||
    fail "check of a short door: $(cat "$scratch/check.log")"
(cd "$door" && timeout 20 env -u COMSPEC "$root/usr/bin/pelswap" </dev/null >"$scratch/rotation.log" 2>&1) || {
    cat "$scratch/rotation.log"
    fail "the extracted pelswap failed"
}
# A pelswap copied elsewhere looks for its pelcmd in the package's libexec, never /usr/local's.
(cd "$door" && timeout 20 env -u COMSPEC "$scratch/copied/pelswap" --check >"$scratch/copied.log" 2>&1) || true
grep -q '/usr/libexec/pelrin' "$scratch/copied.log" || fail "a copied pelswap: $(cat "$scratch/copied.log")"
grep -q '/usr/local' "$scratch/copied.log" && fail "a copied pelswap: $(cat "$scratch/copied.log")"
for file in lordtxt lenemy; do
    cmp -s "$door/$file.tmp" "$root/usr/share/doc/pelrin/examples/host/$file.dat" ||
        fail "no back-up of $file.dat"
    installed=no
    for variant in "$door/$file".[1-3]; do cmp -s "$variant" "$door/$file.dat" && installed=yes; done
    [[ $installed == yes ]] || fail "$file.dat is no variant"
done

# The installed title goes back and forth through peltitle unchanged.
"$root/usr/bin/peltitle" ans "$root/usr/share/pelrin/pelrin.bsv" >"$scratch/title.ans"
"$root/usr/bin/peltitle" make "$scratch/title.ans" "$scratch/title.bsv"
cmp -s "$scratch/title.bsv" "$root/usr/share/pelrin/pelrin.bsv" || fail "peltitle changed the title"
# ---- the source package, made from the same clean copy: lintian --pedantic clean too
(cd "$tree/pelrin-$version" && dpkg-buildpackage -S -us -uc -d) >"$scratch/source.log" 2>&1 ||
    fail "the source package: $(tail -20 "$scratch/source.log")"
dsc="$tree/pelrin_$version.dsc"
[[ -f "$dsc" ]] || fail "no $(basename "$dsc") among: $(ls "$tree")"
lintian_report="$(lintian --pedantic --display-info "$dsc" 2>/dev/null)" || fail "lintian failed: $lintian_report"
[[ -z "$lintian_report" ]] || fail "lintian --pedantic --display-info on the source: $lintian_report"
# Nothing of a build in the source package: its files are those of the checkout, but for git's
# own, which dpkg-source leaves out.
tar -tf "$tree/pelrin_$version.tar.xz" | sed -e 's|^pelrin-[^/]*/||' -e '/^$/d' -e '/\/$/d' | sort >"$scratch/source-files"
if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1; then
    git -C "$source" ls-files --cached --others --exclude-standard | while IFS= read -r file; do
        [[ -e "$source/$file" || -L "$source/$file" ]] && printf '%s\n' "$file"
    done | grep -v '^\.git' | sort | diff - "$scratch/source-files" >"$scratch/source-diff" ||
        fail "the source package's files are not the checkout's: $(head -20 "$scratch/source-diff")"
fi

echo "package $(basename "$deb") ($depends), built under umask 077: lintian --pedantic clean (and its source)," \
    "hardened, its places /usr; maintainer scripts $through_dpkg $with_systemd;" \
    "door set up, checked and rotated"
