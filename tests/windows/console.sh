#!/usr/bin/env bash
# pelcfg.exe on a console under wine: wine gives a program started on a terminal a console of
# its own on that terminal, which turns the terminal's key sequences into console key events.
# A whole interview is typed with editing keys, each answer only once its question shows, and
# the saved bytes are checked. Then the same interview through console_driver.exe, which
# shares the console with pelcfg.exe: it types console key events and reads the cells, their
# attributes and the cursor back, so the title screen's colours, the cursor's shapes, Pause
# and the answers on the screen are checked too. Usage: console.sh WINE BINDIR SOURCEDIR
set -uo pipefail
wine=$1 bin=$(cd "$2" && pwd) source=$(cd "$3" && pwd)
failures=0
scratch=$(mktemp -d /tmp/pelrin-win-XXXXXX)
cleanup() {
    exec 3>&- 2>/dev/null
    [[ -n ${session:-} ]] && kill "$session" 2>/dev/null
    [[ -n ${KEEP:-} ]] || rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# console_driver.exe with SCRIPT and pelcfg.exe (or the words of the array `driven`: a program
# and its arguments) on a terminal of their own, its transcript in TRANSCRIPT; NAME=VALUE words
# after them go into the program's environment. Sets $status. The command script(1) hands its
# shell is quoted word by word: the checkout's path may hold blanks and quotes.
driven=()
run_driver() {
    local transcript=$1 script_file=$2
    shift 2
    local -a program=("$bin/pelcfg.exe")
    ((${#driven[@]} == 0)) || program=("${driven[@]}")
    local command='' word
    for word in timeout --foreground 60 "$wine" "$bin/console_driver.exe" "$transcript" \
        "$script_file" "${program[@]}"; do
        command+="'${word//\'/\'\\\'\'}' " # a POSIX shell's single quotes, whatever it holds
    done
    script -qfc "$* $command" /dev/null <driver.input >/dev/null 2>&1 &
    session=$!
    exec 3>driver.input
    wait "$session"
    status=$?
    session=
    exec 3>&-
}
command -v script >/dev/null || { echo "SKIP: no script(1) for a terminal" >&2; exit 0; }

cd "$scratch"
timeout 30 "$wine" "$bin/peltitle.exe" make "$source/examples/host/title.ans" pelrin.bsv ||
    { echo "FAIL: no title image" >&2; exit 1; }

mkfifo keys
printf -v command '%q ' timeout --foreground 60 "$wine" "$bin/pelcfg.exe"
script -qfc "$command" /dev/null <keys >screen.out 2>&1 &
session=$!
exec 3>keys

# What the terminal shows so far, without its control sequences.
shown() { sed 's/\x1b\[[0-9;?]*[ -\/]*[@-~]//g' screen.out | tr -d '\r\n'; }
wait_for() {
    for _ in $(seq 200); do
        shown | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "the screen never showed '$1'"
    return 1
}
type_keys() { printf '%b' "$1" >&3; sleep 0.3; }

left='\e[D' home='\e[H' end='\e[F' insert='\e[2~' delete='\e[3~' ctrl_end='\e[1;5F'

wait_for 'pelrin' # the title screen
type_keys x
wait_for "SysOp's name?"
# Overwrite mode: Left and a letter replace; Home, Ins and a letter insert; End goes on.
type_keys "Jo${left}h${home}${insert}X${end}n\r"
wait_for 'BBS name?'
# Ctrl+End erases to the end of the line; Del takes the character under the cursor. (wine's
# terminal console hands over no lone Esc: the key table's test has Esc.)
type_keys "Boaardxyz${left}${left}${left}${ctrl_end}${left}${left}${left}${delete}\r"
wait_for 'LORDTXT.* files are available?'
type_keys '12\b5\r'
wait_for 'LENEMY.* files are available?'
type_keys '3\r'
wait_for 'Is this information correct?'
type_keys 'YES\r'
for _ in $(seq 100); do kill -0 "$session" 2>/dev/null || break; sleep 0.1; done
exec 3>&-
wait "$session"
status=$?
session=
[[ $status == 0 ]] || fail "pelcfg ended with $status"
cmp -s pelrin.dat <(printf '"XJhn","Board",15,3\r\n') ||
    fail "pelcfg saved: $(od -c pelrin.dat 2>&1 | head -3)"

# The interview through the driver. script(1) gets a standard input that stays open: at the
# end of one it would type an end-of-file key into the console.
rm -f pelrin.dat
cat > driver.script <<'SCRIPT'
wait Press any key to configure
attr 1 1
attr 2 1
line 25
keys x
wait SysOp's name?
line 1
cursor
attr 1 1
attr 1 27
keys Jo{left}h{home}{ins}
cursor
keys X{end}n{enter}
wait BBS name?
line 1
cursor
keys {pause}
keys B
line 3
keys oard{enter}
wait LORDTXT.* files are available?
keys 12{bs}5{enter}
wait LENEMY.* files are available?
keys 3{enter}
wait Is this information correct?
keys YES{enter}
end
SCRIPT
mkfifo driver.input
run_driver driver.out driver.script
[[ $status == 0 ]] || fail "console_driver ended with $status: $(cat driver.out 2>&1)"
# Bit 7 is a bright background on the console; the title's first lines are bright blue on
# black and blue on black. Overwrite mode shows the underline (12% of the cell), insert mode
# the half block. The key that ends a pause is used up: "B" never reaches the answer.
expected=$(cat <<'TRANSCRIPT'
attr 1 1: 09
attr 2 1: 01
line 25: ▒▒▒                        Press any key to configure                        ▒▒▒
line 1: What is the SysOp's name?
cursor 1 27 12 shown
attr 1 1: 02
attr 1 27: 07
cursor 1 27 50 shown
line 1: What is the SysOp's name? XJhn
cursor 3 23 12 shown
line 3: What is the BBS name?
exit 0
TRANSCRIPT
)
diff <(printf '%s\n' "$expected") driver.out >driver.diff ||
    fail "the console's cells differ from what pelcfg draws: $(cat driver.diff)"
cmp -s pelrin.dat <(printf '"XJhn","oard",15,3\r\n') ||
    fail "pelcfg through the driver saved: $(od -c pelrin.dat 2>&1 | head -3)"

# Ctrl+PrtSc: the printer echo goes on at the first question, so what pelcfg prints after it
# (not the typed answer) also goes to the printer (PELRIN_PRINTER, a file here), and off again
# at the next one: as on Linux, the line end, the empty line and the next question.
rm -f pelrin.dat printer.txt
cat > echo.script <<'SCRIPT'
wait Press any key to configure
keys x
wait SysOp's name?
keys {ctrl_prtsc}
keys Sam{enter}
wait BBS name?
keys {ctrl_prtsc}
keys Hub{enter}
wait LORDTXT.* files are available?
keys 2{enter}
wait LENEMY.* files are available?
keys 2{enter}
wait Is this information correct?
keys YES{enter}
end
SCRIPT
run_driver echo.out echo.script PELRIN_PRINTER=printer.txt
[[ $status == 0 && $(cat echo.out) == "exit 0" ]] || fail "the echo run: $status: $(cat echo.out 2>&1)"
cmp -s printer.txt <(printf '\r\n\r\nWhat is the BBS name? ') ||
    fail "the printer got: $(od -c printer.txt 2>&1 | head -5)"
cmp -s pelrin.dat <(printf '"Sam","Hub",2,2\r\n') || fail "the echo run saved: $(od -c pelrin.dat 2>&1 | head -3)"

# Ctrl+C typed at a question ends the interview (after the key prompt) with status 130 and a
# line in Windows' words (no signal's name), and saves nothing.
rm -f pelrin.dat
cat > break.script <<'SCRIPT'
wait Press any key to configure
keys x
wait SysOp's name?
keys Sam{ctrl_c}
wait Hit any key to return to system
keys x
end
wait pelcfg: interrupted (Ctrl+C)
SCRIPT
run_driver break.out break.script
[[ $status == 0 && $(cat break.out) == "exit 130" ]] || fail "Ctrl+C: $status: $(cat break.out 2>&1)"
[[ ! -e pelrin.dat ]] || fail "Ctrl+C: pelrin.dat was saved"

# A name in any script shows on the console as it is (the text goes out as UTF-16): here a
# folder named in Latin-1 letters and a symbol outside every ANSI code page. Redirected, the
# same line is UTF-8 (the bytes of the name as given).
cat > names.script <<'SCRIPT'
wait Hit any key to return to system
keys x
end
wait pelswap: Café☺
SCRIPT
driven=("$bin/pelswap.exe" -C "Café☺")
run_driver names.out names.script LC_ALL=C.UTF-8
driven=()
[[ $status == 0 && $(cat names.out) == "exit 76" ]] || fail "a name on the console: $status: $(cat names.out 2>&1)"
LC_ALL=C.UTF-8 timeout 30 "$wine" "$bin/pelswap.exe" -C Café☺ >names.txt 2>&1
grep -q 'pelswap: Café☺' names.txt || fail "a name redirected: $(od -c names.txt | head -5)"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all console checks passed"
