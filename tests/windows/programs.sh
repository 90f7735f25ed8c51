#!/usr/bin/env bash
# pelcfg.exe and peltitle.exe end to end under wine, with redirected standard handles (the
# console itself needs a driver that shares it: not here). Usage: programs.sh WINE BINDIR SOURCEDIR
set -uo pipefail
wine=$1 bin=$(cd "$2" && pwd) source=$(cd "$3" && pwd)
failures=0
scratch=$(mktemp -d /tmp/pelrin-win-XXXXXX)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cd "$scratch"

# peltitle: the example art to a title image and back; the image is 80 x 25 cells of two bytes
# (4000), made again the same from the art it gave back. Bytes pass untouched (no CR LF).
timeout 30 "$wine" "$bin/peltitle.exe" make "$source/examples/host/title.ans" pelrin.bsv ||
    fail "peltitle make ended with $?"
timeout 30 "$wine" "$bin/peltitle.exe" ans pelrin.bsv >again.ans || fail "peltitle ans ended with $?"
timeout 30 "$wine" "$bin/peltitle.exe" make again.ans again.bsv >/dev/null || fail "peltitle make again"
cmp -s pelrin.bsv again.bsv || fail "the title image does not survive the way through ANSI art"
grep -q $'\r\r' again.ans && fail "peltitle's standard output turned LF into CR LF"
[[ $(stat -c %s pelrin.bsv) -ge 4000 ]] || fail "the title image holds fewer than 4000 bytes"

# Names outside every ANSI code page arrive whole (the command line in UTF-16) and name files.
LC_ALL=C.UTF-8 timeout 30 "$wine" "$bin/peltitle.exe" make "$source/examples/host/title.ans" 'Tür☺.bsv' ||
    fail "peltitle make Tür☺.bsv ended with $?"
cmp -s pelrin.bsv 'Tür☺.bsv' || fail "peltitle make Tür☺.bsv: $(ls)"
LC_ALL=C.UTF-8 timeout 30 "$wine" "$bin/peltitle.exe" ans 'Tür☺.bsv' >unicode.ans || fail "peltitle ans Tür☺.bsv ended with $?"
cmp -s again.ans unicode.ans || fail "peltitle ans Tür☺.bsv gave other art"

# pelcfg: the answers from a pipe, each ended by CR; the first byte ends the title screen.
printf 'x"Your Name"\rYour BBS\r3\r12\rYES\r' | timeout 30 "$wine" "$bin/pelcfg.exe" >out.txt 2>&1 ||
    fail "pelcfg ended with $?: $(cat out.txt)"
cmp -s pelrin.dat <(printf '"Your Name","Your BBS",3,12\r\n') ||
    fail "pelcfg saved $(od -c pelrin.dat | head -3)"
grep -q $'LENEMY.\\* available:  12 \r$' out.txt || fail "pelcfg showed no answers: $(cat out.txt)"

# A NO goes through the questions again; the second answers are saved over the first file.
printf 'x"A"\rB\r1\r1\rNO\rC\rD\r2\r2\rYES\r' | timeout 30 "$wine" "$bin/pelcfg.exe" >out.txt 2>&1
cmp -s pelrin.dat <(printf '"C","D",2,2\r\n') || fail "pelcfg after NO saved $(od -c pelrin.dat | head -3)"

# Answers from a file of any editor: CR, LF or CR LF each end one answer, as on Linux; LF CR
# is two line ends (here an empty BBS name).
while IFS='|' read -r name answers saved; do
    rm -f pelrin.dat
    printf "$answers" > answers.txt
    timeout 30 "$wine" "$bin/pelcfg.exe" <answers.txt >out.txt 2>&1 ||
        fail "answers with $name line ends: pelcfg ended with $?: $(cat out.txt)"
    cmp -s pelrin.dat <(printf "$saved") ||
        fail "answers with $name line ends saved $(od -c pelrin.dat | head -3)"
done <<'CASES'
LF|xOp\nOwl\n3\n4\nYES\n|"Op","Owl",3,4\r\n
CR LF|xOp\r\nOwl\r\n3\r\n4\r\nYES\r\n|"Op","Owl",3,4\r\n
CR|xOp\rOwl\r3\r4\rYES\r|"Op","Owl",3,4\r\n
mixed|xOp\r\nOwl\n3\r4\r\nYES\n|"Op","Owl",3,4\r\n
LF CR|xOp\n\r3\n4\nYES\n|"Op","",3,4\r\n
CASES
# A CR LF split between two reads of 4096 bytes is still one line end.
{ printf x; for _ in $(seq 214); do printf 'Op\r\nOwl\r\n3\r\n4\r\nNO\r\n'; done; } > answers.txt
name=$(printf 'N%.0s' $(seq $((4095 - $(stat -c %s answers.txt)))))
printf '%s\r\nOwl\r\n3\r\n4\r\nYES\r\n' "$name" >> answers.txt
[[ $(od -An -c -j4095 -N2 answers.txt | tr -d ' ') == '\r\n' ]] || fail "the split answers are not split: $(od -An -c -j4090 -N8 answers.txt)"
rm -f pelrin.dat
timeout 30 "$wine" "$bin/pelcfg.exe" <answers.txt >out.txt 2>&1 || fail "split CR LF: pelcfg ended with $?"
cmp -s pelrin.dat <(printf '"%s","Owl",3,4\r\n' "$name") || fail "split CR LF saved $(od -c pelrin.dat | head -3)"

# Without a title image: "File not found", code 53, and no pelrin.dat made.
mkdir bare && (cd bare && printf 'x' | timeout 30 "$wine" "$bin/pelcfg.exe" >out.txt 2>&1)
status=$?
[[ $status == 53 ]] || fail "pelcfg without a title: status $status"
grep -q 'File not found' bare/out.txt || fail "pelcfg without a title: $(cat bare/out.txt)"
[[ ! -e bare/pelrin.dat ]] || fail "pelcfg without a title made pelrin.dat"

# pelswap.exe carries the event log's message table: each kind of line has its event ID, and
# the text Event Viewer makes of an event is the line itself.
# (The module by its Z: name, as wine maps the Linux root; no second wine program to ask.)
module="Z:${bin//\//\\}\\pelswap.exe"
for id in 0x40000001 0xC0000002; do
    text=$(timeout 30 "$wine" "$bin/event_text.exe" "$module" $id 'lordtxt.dat <- lordtxt.3 in C:\door')
    status=$?
    text=${text//$'\r'/}
    [[ $text == 'lordtxt.dat <- lordtxt.3 in C:\door' ]] || fail "event $id shows: '$text' (status $status)"
done

# --help speaks of Windows: accounts, the task scheduler, Ctrl+Break and the event log, not of
# root, signals and the journal.
timeout 30 "$wine" "$bin/pelswap.exe" --help >help.txt 2>&1 || fail "pelswap --help ended with $?"
timeout 30 "$wine" "$bin/pelcfg.exe" --help >>help.txt 2>&1 || fail "pelcfg --help ended with $?"
for words in "the task scheduler's task" 'under any' 'Ctrl+Break' 'Application event log' \
    'in double quotes or not' "the zip's example folder"; do
    grep -q "$words" help.txt || fail "--help says nothing of '$words': $(cat help.txt)"
done
grep -Eq 'root|SIG[A-Z]+|journalctl|/usr/' help.txt && fail "--help speaks of Linux: $(cat help.txt)"
# peltitle's help speaks of what this build has: the console window, the zip's font.
timeout 30 "$wine" "$bin/peltitle.exe" --help >title-help.txt 2>&1 || fail "peltitle --help ended with $?"
grep -q 'usage: peltitle make' title-help.txt && grep -q 'font folder beside peltitle.exe' title-help.txt ||
    fail "peltitle --help: $(cat title-help.txt)"
grep -Eqi 'fonts-pc|console-data|Debian|terminal' title-help.txt && fail "peltitle --help speaks of Linux: $(cat title-help.txt)"

# "/?" and "-?" ask pelcfg.exe and peltitle.exe for their help, as any Windows program: status
# 0 and the help, in a folder without a title image, where an interview would stop at once.
mkdir -p asked && for program in pelcfg peltitle; do
    for word in '/?' '-?'; do
        (cd asked && timeout 30 "$wine" "$bin/$program.exe" "$word" </dev/null >out.txt 2>&1)
        status=$?
        [[ $status == 0 ]] && grep -q "usage: $program" asked/out.txt && ! grep -q 'ignored' asked/out.txt ||
            fail "$program $word: status $status: $(cat asked/out.txt)"
        [[ $(ls asked) == out.txt ]] || fail "$program $word made files: $(ls asked)"
    done
done

# Every line the programs write ends CR LF, on the standard output and error alike, so that a
# log of both (">> pelswap.log 2>&1") has one kind of line end.
mkdir -p endings && (cd endings &&
    timeout 30 "$wine" "$bin/pelswap.exe" >>log 2>&1
    timeout 30 "$wine" "$bin/pelswap.exe" --check >>log 2>&1
    timeout 30 "$wine" "$bin/pelswap.exe" --help >>log 2>&1
    timeout 30 "$wine" "$bin/pelswap.exe" --no-such-option >>log 2>&1
    timeout 30 "$wine" "$bin/pelcmd.exe" /C del nothing.txt >>log 2>&1
    timeout 30 "$wine" "$bin/pelcfg.exe" --version >>log 2>&1
    timeout 30 "$wine" "$bin/peltitle.exe" show missing.bsv >>log 2>&1)
grep -q 'pelswap: pelrin.dat: no such file' endings/log && grep -q 'usage: pelswap' endings/log ||
    fail "line ends: the log misses lines: $(cat endings/log)"
bare=$(grep -c $'[^\r]$\|^$' endings/log)
[[ $bare == 0 ]] || fail "line ends: $bare line(s) end LF alone: $(grep -n $'[^\r]$\|^$' endings/log)"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all program checks passed"
