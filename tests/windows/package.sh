#!/usr/bin/env bash
# The Windows zip: CPack packs the four programs side by side, the example door directory
# with its title screen, the manual pages as text in Windows terms with CR LF line ends, the
# Windows guide, the licence and the Task Scheduler task; the programs in it run from where
# they were unpacked, and so does the task's command. Usage: package.sh WINE BINARYDIR CPACK
set -uo pipefail
wine=$1 binary=$(cd "$2" && pwd) cpack=$3
source=$(cd "$(dirname "$0")/../.." && pwd)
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
for file in pelswap.exe pelcfg.exe peltitle.exe pelcmd.exe README.txt LICENSE pelrin-task.xml example/pelrin.bsv \
    example/title.ans example/pelrin.dat example/lordtxt.1 example/lenemy.dat \
    manual/pelswap.1.txt manual/pelcfg.1.txt manual/peltitle.1.txt manual/pelrin.dat.5.txt; do
    [[ -s $file ]] || fail "$file is not in the zip"
done
# Nothing of the Linux layout: no bin/, libexec/, share/ or systemd units.
extra=$(ls | grep -vxE 'pelswap.exe|pelcfg.exe|peltitle.exe|pelcmd.exe|README.txt|LICENSE|pelrin-task.xml|example|manual|font')
[[ -z $extra ]] || fail "the zip holds more: $extra"
grep -q $'^NAME\r$' manual/pelswap.1.txt || fail "pelswap.1.txt is not text with CR LF line ends"
# The manual texts are the pages in Windows terms: what a Windows sysop meets, and nothing of
# Linux (cron, systemd, root, signals, the journal, Debian's paths).
linux_words='cron|systemd|journal|\<root\>|\<SIG(INT|TERM|HUP|QUIT|TSTP|CONT|USR1)\>|/usr/|/srv/|/dev/|Debian|sudo|runuser|syslog|console-data|fonts-pc|crontab'
for page in pelswap.1 pelcfg.1 peltitle.1 pelrin.dat.5; do
    found=$(grep -Eion "$linux_words" "manual/$page.txt" | head -5)
    [[ -z $found ]] || fail "manual/$page.txt speaks of Linux: $found"
done
while IFS='|' read -r page words; do
    grep -q -- "$words" "manual/$page.txt" || fail "manual/$page.txt says nothing of '$words'"
done <<'WORDS'
pelswap.1|the Task Scheduler
pelswap.1|Ctrl+Break
pelswap.1|Application event log
pelswap.1|rights of the account
pelswap.1|schtasks /Create
pelswap.1|is held open by another program;
pelswap.1|-h, --help, /?, -?
pelcfg.1|Ctrl+C or Ctrl+Break
pelcfg.1|console window
peltitle.1|peltitle ans file.bsv
WORDS
grep -q 'Windows Imaging Component' manual/peltitle.1.txt || fail "peltitle.1.txt: no word of the png on Windows"
# Every line of the texts ends CR LF, for Notepad of any age; the guide is the Windows guide
# (with UTF-8's byte-order mark), the licence the licence.
for text in README.txt LICENSE manual/*.txt; do
    bare=$(grep -c $'[^\r]$\|^$' "$text")
    [[ $bare == 0 ]] || fail "$text: $bare line(s) end LF alone"
done
cmp -s <(tail -c +4 README.txt | tr -d '\r') "$source/packaging/windows_readme.txt" ||
    fail "README.txt in the zip is not the Windows guide"
[[ $(head -c 3 README.txt | od -An -tx1 | tr -d ' ') == efbbbf ]] || fail "README.txt has no byte-order mark"
found=$(grep -Eion "$linux_words|apt|/etc/" README.txt | head -5)
[[ -z $found ]] || fail "README.txt speaks of Linux: $found"
cmp -s <(tr -d '\r' <LICENSE) "$source/LICENSE" || fail "LICENSE in the zip is not the licence"
! grep -q $'\x1b\|\x08' manual/*.txt || fail "the manual texts hold terminal sequences"

# The Task Scheduler task: UTF-16 with its byte-order mark, and the parts the task schema
# requires of a task that runs pelswap.exe nightly, logged on or not, at a random moment in
# an hour, in the door's folder, with no command line of its own to cut.
task=pelrin-task.xml
[[ $(head -c 2 $task | od -An -tx1 | tr -d ' ') == fffe ]] || fail "$task is not UTF-16 with its byte-order mark"
xmllint --noout $task 2>"$scratch/xmllint.out" || fail "$task is no XML: $(cat "$scratch/xmllint.out")"
part() { xmllint --xpath "string($1)" $task 2>/dev/null; }
t="/*[local-name()='Task']"
while IFS='|' read -r path wanted; do
    got=$(part "$path")
    [[ $got == "$wanted" ]] || fail "$task: $path is '$got', not '$wanted'"
done <<PARTS
namespace-uri($t)|http://schemas.microsoft.com/windows/2004/02/mit/task
$t/@version|1.2
$t/*[local-name()='Triggers']/*[local-name()='CalendarTrigger']/*[local-name()='RandomDelay']|PT1H
$t/*[local-name()='Triggers']/*[local-name()='CalendarTrigger']/*[local-name()='ScheduleByDay']/*[local-name()='DaysInterval']|1
$t/*[local-name()='Triggers']/*[local-name()='CalendarTrigger']/*[local-name()='Enabled']|true
$t/*[local-name()='Principals']/*[local-name()='Principal']/*[local-name()='LogonType']|Password
$t/*[local-name()='Principals']/*[local-name()='Principal']/@id|Author
$t/*[local-name()='Actions']/@Context|Author
$t/*[local-name()='Settings']/*[local-name()='Enabled']|true
$t/*[local-name()='Settings']/*[local-name()='MultipleInstancesPolicy']|IgnoreNew
PARTS
boundary=$(part "$t/*[local-name()='Triggers']/*[local-name()='CalendarTrigger']/*[local-name()='StartBoundary']")
[[ $boundary =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T04:00:00$ ]] || fail "$task: the trigger starts at '$boundary'"
exec_part() { part "$t/*[local-name()='Actions']/*[local-name()='Exec']/*[local-name()='$1']"; }
command=$(exec_part Command) folder=$(exec_part WorkingDirectory) arguments=$(exec_part Arguments)
[[ $command == *'\pelswap.exe' && $folder == [A-Z]:'\'* ]] ||
    fail "$task: the action is '$command' in '$folder'"
# Its command, as the task starts it: the program the Command names, in the folder the
# WorkingDirectory names (both mapped onto wine's drive C: here), with its arguments.
drive_c=${WINEPREFIX:?}/drive_c
door=$(printf '%s' "${folder#?:\\}" | tr '\\' /) program=$(printf '%s' "${command#?:\\}" | tr '\\' /)
door_unix=$drive_c/$door program_unix=$drive_c/$program
# What the run makes there goes again: the top folders of both paths, which were not there.
made=("$drive_c/${door%%/*}" "$drive_c/${program%%/*}")
if [[ -e ${made[0]} || -e ${made[1]} ]]; then
    fail "$task: the folders of $folder or $command are taken in the wine prefix"
else
    mkdir -p "$(dirname "$door_unix")" "$(dirname "$program_unix")"
    cp -r example "$door_unix" && cp pelswap.exe pelcmd.exe "$(dirname "$program_unix")/"
    (cd "$door_unix" && timeout 60 "$wine" "$command" $arguments </dev/null >"$scratch/task.out" 2>&1) ||
        fail "the task's command ended with $?: $(cat "$scratch/task.out")"
    [[ -s $door_unix/lordtxt.tmp && -s $door_unix/lenemy.tmp ]] || fail "the task's command did not rotate: $(ls "$door_unix")"
    rm -rf "${made[@]}"
fi

# peltitle.exe draws with the fonts the zip carries beside it (under their licence): the
# example title is the Linux build's picture of it (examples/title.png), pixel for pixel.
[[ -s font/vga8x16.psf && -s font/vga9x16.psf ]] && grep -q 'Attribution-ShareAlike 4.0' font/COPYING.txt ||
    fail "the zip carries no fonts with their licence: $(ls font 2>&1)"
(cd example && timeout 60 "$wine" ../peltitle.exe png pelrin.bsv "$scratch/title.png" >"$scratch/png.out" 2>&1) ||
    fail "peltitle.exe png in the unpacked zip: $(cat "$scratch/png.out")"
timeout 30 "$wine" "$binary/bin/png_pixels.exe" "$scratch/title.png" >"$scratch/windows.pixels" &&
    timeout 30 "$wine" "$binary/bin/png_pixels.exe" "$source/examples/title.png" >"$scratch/linux.pixels" &&
    cmp -s "$scratch/windows.pixels" "$scratch/linux.pixels" ||
    fail "the zip's picture of the example title is not the Linux build's ($(cmp "$scratch/windows.pixels" "$scratch/linux.pixels" 2>&1))"

# The example directory rotates as unpacked, with pelcmd.exe found beside pelswap.exe.
(cd example && timeout 60 "$wine" ../pelswap.exe </dev/null >"$scratch/run.out" 2>&1) ||
    fail "pelswap.exe in the unpacked example: $(cat "$scratch/run.out")"
[[ -s example/lordtxt.tmp && -s example/lenemy.tmp ]] || fail "the example did not rotate: $(ls example)"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all package checks passed"
