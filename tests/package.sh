#!/usr/bin/env bash
# The Debian package as CPack makes it from this build tree: its name, its computed
# dependencies, lintian without errors, and the layout under /usr. Extracted into a scratch
# root, its programs set up a door with the installed title and rotate it, pelswap finding
# pelcmd in the extracted libexec.
set -euo pipefail
build="$1" source="$2" cpack="$3" version="$4"
scratch="$(mktemp -d /tmp/pelrin-package-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || fail "$tool is missing: scripts/setup tests installs it"
done

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    fail "cpack failed"
fi
deb="$scratch/out/pelrin_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "no $(basename "$deb") among: $(ls "$scratch/out")"
[[ "$(dpkg-deb -f "$deb" Package)" == pelrin ]] || fail "package name $(dpkg-deb -f "$deb" Package)"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "version $(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
[[ "$depends" =~ libc6\ \(\>=\ [0-9.]+\) ]] || fail "dependencies not computed: '$depends'"

# lintian: errors fail; warnings are shown.
lintian_status=0
lintian_report="$(lintian "$deb" 2>&1)" || lintian_status=$?
if ((lintian_status != 0)) || grep -q '^E: ' <<<"$lintian_report"; then
    echo "$lintian_report"
    fail "lintian reports errors (status $lintian_status)"
fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
[[ -z "$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)" ]] || fail "files outside /usr"
for file in bin/pelswap bin/pelcfg bin/peltitle libexec/pelrin/pelcmd; do
    [[ -x "$root/usr/$file" ]] || fail "missing /usr/$file"
done
for file in share/man/man1/pelswap.1.gz share/man/man1/pelcfg.1.gz share/man/man1/peltitle.1.gz \
    share/man/man5/pelrin.dat.5.gz share/pelrin/pelrin.bsv share/doc/pelrin/copyright \
    share/doc/pelrin/changelog.gz share/doc/pelrin/examples/crontab \
    share/doc/pelrin/examples/host/pelrin.dat lib/systemd/system/pelswap@.service \
    lib/systemd/system/pelswap@.timer; do
    [[ -f "$root/usr/$file" ]] || fail "missing /usr/$file"
done
readelf -lW "$root/usr/libexec/pelrin/pelcmd" | grep -q 'program interpreter' &&
    fail "the packaged pelcmd is dynamically linked"
grep -qx 'ExecStart=/usr/bin/pelswap' "$root/usr/lib/systemd/system/pelswap@.service" ||
    fail "the service does not start /usr/bin/pelswap"
grep -q '^0 4 \* \* \* .* /usr/bin/pelswap ' "$root/usr/share/doc/pelrin/examples/crontab" ||
    fail "the crontab example does not run /usr/bin/pelswap"

# A door set up and rotated by the extracted programs, as the README has it.
door="$scratch/door"
mkdir "$door"
cp "$root"/usr/share/doc/pelrin/examples/host/{lordtxt,lenemy}.* "$door"/
cp "$root/usr/share/pelrin/pelrin.bsv" "$door"/
(cd "$door" && printf 'xOp Name\nNight Owl\n3\n3\nYES\n' | env -u COMSPEC "$root/usr/bin/pelcfg" >/dev/null 2>&1) ||
    fail "pelcfg with the installed title failed"
[[ "$(cat "$door/pelrin.dat")" == $'"Op Name","Night Owl",3,3\r' ]] || fail "pelrin.dat: $(cat -A "$door/pelrin.dat")"
# The check before the first night: every draw would work, pelcmd found in its libexec.
(cd "$door" && env -u COMSPEC "$root/usr/bin/pelswap" --check >"$scratch/check.log" 2>&1) || {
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
env -u COMSPEC "$root/usr/bin/pelswap" -C "$scratch/short-door" --check >"$scratch/check.log" 2>&1 || status=$?
[[ $status == 1 ]] || fail "check of a short door: status $status"
grep -qx 'verdict: lordtxt.4 missing: 1 of 4 draws would stop the run' "$scratch/check.log" ||
    fail "check of a short door: $(cat "$scratch/check.log")"
(cd "$door" && env -u COMSPEC "$root/usr/bin/pelswap" </dev/null >"$scratch/rotation.log" 2>&1) || {
    cat "$scratch/rotation.log"
    fail "the extracted pelswap failed"
}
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
echo "package $(basename "$deb") ($depends): lintian clean of errors, door set up, checked and rotated"
