#!/usr/bin/env bash
# The Windows zip: CPack packs the four programs side by side, the example door directory
# with its title screen, the manual pages as text with CR LF line ends, and the README; and
# the programs in it run from where they were unpacked. Usage: package.sh WINE BINARYDIR CPACK
set -uo pipefail
wine=$1 binary=$(cd "$2" && pwd) cpack=$3
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
failures=0
scratch=$(mktemp -d /tmp/pelrin-win-zip-XXXXXX)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$binary" && "$cpack" -G ZIP -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { echo "FAIL: cpack: $(cat "$scratch/cpack.log")" >&2; exit 1; }
zip=$(ls "$scratch"/out/pelrin-*-win64.zip 2>/dev/null | head -1)
[[ -n $zip ]] || { echo "FAIL: no zip in $(ls "$scratch/out")" >&2; exit 1; }
mkdir "$scratch/unpacked" && (cd "$scratch/unpacked" && unzip -q "$zip") || fail "unzip"
cd "$scratch/unpacked"
for file in pelswap.exe pelcfg.exe peltitle.exe pelcmd.exe README.md LICENSE example/pelrin.bsv \
    example/title.ans example/pelrin.dat example/lordtxt.1 example/lenemy.dat \
    manual/pelswap.1.txt manual/pelcfg.1.txt manual/peltitle.1.txt manual/pelrin.dat.5.txt; do
    [[ -s $file ]] || fail "$file is not in the zip"
done
# Nothing of the Linux layout: no bin/, libexec/, share/ or systemd units.
extra=$(ls | grep -vxE 'pelswap.exe|pelcfg.exe|peltitle.exe|pelcmd.exe|README.md|LICENSE|example|manual')
[[ -z $extra ]] || fail "the zip holds more: $extra"
grep -q $'^NAME\r$' manual/pelswap.1.txt || fail "pelswap.1.txt is not text with CR LF line ends"
# pelswap's and pelcfg's pages begin with what differs on Windows.
for page in pelswap.1 pelcfg.1; do
    for words in 'ON WINDOWS' 'task scheduler' 'Ctrl+Break' 'Application event log' 'accounts'; do
        head -40 "manual/$page.txt" | grep -q "$words" || fail "manual/$page.txt says nothing of '$words'"
    done
done
grep -q 'ON WINDOWS' manual/peltitle.1.txt && fail "peltitle.1.txt holds the note for pelswap and pelcfg"
# Every line of the texts ends CR LF, for Notepad of any age.
for text in README.md manual/*.txt; do
    bare=$(grep -c $'[^\r]$\|^$' "$text")
    [[ $bare == 0 ]] || fail "$text: $bare line(s) end LF alone"
done
cmp -s <(tr -d '\r' <README.md) "$readme" || fail "README.md in the zip is not the README"
! grep -q $'\x1b\|\x08' manual/*.txt || fail "the manual texts hold terminal sequences"
# The example directory rotates as unpacked, with pelcmd.exe found beside pelswap.exe.
(cd example && timeout 60 "$wine" ../pelswap.exe </dev/null >"$scratch/run.out" 2>&1) ||
    fail "pelswap.exe in the unpacked example: $(cat "$scratch/run.out")"
[[ -s example/lordtxt.tmp && -s example/lenemy.tmp ]] || fail "the example did not rotate: $(ls example)"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all package checks passed"
