#!/usr/bin/env bash
# pelswap.exe end to end under wine: rotations with wine's cmd.exe and with pelcmd.exe in
# scratch copies of a door directory. Usage: rotation.sh WINE BINDIR SOURCEDIR
#
# Where wine differs from Windows the checks say so: wine's cmd.exe prints messages of its own
# ("File Not Found" for a missing back-up), and as root wine lets its cmd.exe delete a
# read-only file, so the read-only cases are checked with pelcmd.exe, which asks the
# attribute itself as Windows would.
set -uo pipefail
wine=$1 bin=$(cd "$2" && pwd) source=$(cd "$3" && pwd)
failures=0
scratch=$(mktemp -d /tmp/pelrin-win-XXXXXX)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Windows' name for a Linux path (wine maps Z: to /).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# A batch file that sets ComSpec to $1 and runs pelswap.exe with the batch's own arguments;
# prints its Windows name. The checkout's path may hold blanks, and only a file can hand
# cmd.exe a quoted path (wine escapes the quotes of cmd's command line).
pelswap_batch() {
    local batch
    batch=$(mktemp --suffix=.bat "$scratch/pelswap-XXXXXX")
    printf '@set ComSpec=%s\r\n@"%s" %%*\r\n' "$1" "$(windows_path "$bin/pelswap.exe")" >"$batch"
    windows_path "$batch"
}

# A door directory whose names are in mixed case and whose bytes hold CR LF, 1Ah and 00h.
make_host() {
    local host=$scratch/$1
    mkdir -p "$host"
    printf '"Win SysOp","Win BBS",3,2\r\n' > "$host/PELRIN.DAT"
    printf 'live text\r\n\x1a\x00end' > "$host/LordTxt.Dat"
    printf 'live enemy\r\n\x00\x1a' > "$host/LENEMY.DAT"
    for n in 1 2 3; do printf 'text %s\r\n\x1a\x00\xff%s' "$n" "$n" > "$host/LORDTXT.$n"; done
    for n in 1 2; do printf 'enemy %s\x00\r\n\x1a%s' "$n" "$n" > "$host/Lenemy.$n"; done
    echo "$host"
}

# Runs pelswap.exe in a host directory with the given interpreter (and arguments); its output
# in $host/.out.
# wine's own ComSpec outranks one from the Linux environment, so cmd.exe sets it first.
rotate() {
    local host=$1 interpreter=$2 arguments=${3:-}
    (cd "$host" && timeout 60 "$wine" cmd /c "$(pelswap_batch "$interpreter") $arguments" \
        </dev/null >.out 2>&1)
}

# The name under which a file exists in a host directory, whatever its case.
named() { (cd "$1" && ls | grep -ix -- "$2" | head -1); }

# Another program holds a file of a host directory open without sharing (none, the default)
# or sharing reading alone (read-shared) until release_hold:
# hold_open.exe waits on a FIFO whose writer is this shell's descriptor 3.
hold_open() {
    local host=$1 name=$2 sharing=${3:-}
    mkfifo "$host/.hold"
    (cd "$host" && timeout 60 "$wine" "$bin/hold_open.exe" "$name" $sharing <.hold >.held 2>&1) &
    holder=$!
    exec 3>"$host/.hold"
    for _ in $(seq 100); do grep -q held "$host/.held" 2>/dev/null && break; sleep 0.1; done
}
release_hold() {
    exec 3>&-
    wait "$holder"
}

# The live files are whole variants, and the back-ups are the live files from before.
check_rotated() {
    local host=$1 what=$2 live_text=$3 live_enemy=$4
    local text_ok=0 enemy_ok=0
    local text enemy
    text=$host/$(named "$host" lordtxt.dat) enemy=$host/$(named "$host" lenemy.dat)
    for n in 1 2 3; do cmp -s "$text" "$host/LORDTXT.$n" && text_ok=1; done
    for n in 1 2; do cmp -s "$enemy" "$host/Lenemy.$n" && enemy_ok=1; done
    ((text_ok)) || fail "$what: the live text file is no variant"
    ((enemy_ok)) || fail "$what: the live enemy file is no variant"
    local text_backup enemy_backup
    text_backup=$(named "$host" lordtxt.tmp)
    enemy_backup=$(named "$host" lenemy.tmp)
    [[ -n $text_backup ]] && cmp -s "$host/$text_backup" <(printf "$live_text") ||
        fail "$what: lordtxt.tmp is not the old live file"
    [[ -n $enemy_backup ]] && cmp -s "$host/$enemy_backup" <(printf "$live_enemy") ||
        fail "$what: lenemy.tmp is not the old live file"
    # One file of each name: nothing was created beside the mixed-case names.
    local count
    count=$(cd "$host" && ls | grep -ci '^lordtxt\.dat$')
    [[ $count == 1 ]] || fail "$what: $count files named lordtxt.dat"
}

pelcmd=$(windows_path "$bin/pelcmd.exe")

# 1. wine's cmd.exe (its ComSpec), first run: no back-ups yet.
host=$(make_host cmd)
rotate "$host" 'C:\windows\system32\cmd.exe' || fail "cmd.exe: pelswap ended with $?: $(cat "$host/.out")"
check_rotated "$host" cmd.exe 'live text\r\n\x1a\x00end' 'live enemy\r\n\x00\x1a'

# 2. pelcmd.exe, twice: the second run deletes the first run's back-ups.
host=$(make_host pelcmd)
rotate "$host" "$pelcmd" || fail "pelcmd.exe: pelswap ended with $?: $(cat "$host/.out")"
grep -q 'File not found' "$host/.out" || fail "pelcmd.exe: no 'File not found' for the missing back-up"
grep -q '1 file(s) copied' "$host/.out" || fail "pelcmd.exe: no copy reported"
check_rotated "$host" pelcmd.exe 'live text\r\n\x1a\x00end' 'live enemy\r\n\x00\x1a'
cp "$host/$(named "$host" lordtxt.dat)" "$scratch/text-before"
cp "$host/$(named "$host" lenemy.dat)" "$scratch/enemy-before"
rotate "$host" "$pelcmd" || fail "pelcmd.exe second run ended with $?"
cmp -s "$host/lordtxt.tmp" "$scratch/text-before" || fail "pelcmd.exe second run: lordtxt.tmp"
cmp -s "$host/lenemy.tmp" "$scratch/enemy-before" || fail "pelcmd.exe second run: lenemy.tmp"

# 3. A read-only back-up: pelcmd.exe refuses to delete or overwrite it, as Windows does.
host=$(make_host readonly)
printf 'old backup' > "$host/lordtxt.tmp" && chmod a-w "$host/lordtxt.tmp"
rotate "$host" "$pelcmd"
[[ $(grep -c 'Access denied' "$host/.out") -ge 2 ]] ||
    fail "read-only back-up: pelcmd.exe did not deny del and copy: $(cat "$host/.out")"
cmp -s "$host/lordtxt.tmp" <(printf 'old backup') || fail "read-only back-up was changed"

# 4. Read-only variants are read like any other.
host=$(make_host readonly-variants)
chmod a-w "$host"/LORDTXT.* "$host"/Lenemy.*
rotate "$host" "$pelcmd" || fail "read-only variants: pelswap ended with $?: $(cat "$host/.out")"
check_rotated "$host" "read-only variants" 'live text\r\n\x1a\x00end' 'live enemy\r\n\x00\x1a'

# 5. No interpreter can be started: "Illegal function call", and the live files untouched.
host=$(make_host none)
rotate "$host" 'C:\no\such\interpreter.exe'
status=$?
[[ $status == 5 ]] || fail "no interpreter: exit status $status, not 5"
grep -q 'Illegal function call' "$host/.out" || fail "no interpreter: $(cat "$host/.out")"
cmp -s "$host/LordTxt.Dat" <(printf 'live text\r\n\x1a\x00end') || fail "no interpreter: live file changed"

# 6. pelcmd.exe on its own: the tail exactly as written, names in any case.
host=$(make_host pelcmd-alone)
(cd "$host" && timeout 30 "$wine" "$bin/pelcmd.exe" /c COPY lordtxt.1 NEW.TXT >.out 2>&1) ||
    fail "pelcmd.exe copy: $(cat "$host/.out")"
cmp -s "$host/NEW.TXT" "$host/LORDTXT.1" || fail "pelcmd.exe copy: the bytes differ"
(cd "$host" && timeout 30 "$wine" "$bin/pelcmd.exe" /C del new.txt >.out 2>&1)
[[ ! -e $host/NEW.TXT ]] || fail "pelcmd.exe del: NEW.TXT is still there"

# 7. The draw at fixed times, as on Linux (10 variants each: 8 and 4 at midnight, 8 and 2 at
#    12:34:56.00). A stopped clock hangs wine, and so do its waits when the steady clock is
#    slowed too: only the wall clock runs, 10000 times slower.
draw_at() {
    local host=$scratch/draw-$1
    mkdir -p "$host"
    printf '"a","b",10,10\r\n' > "$host/pelrin.dat"
    for n in 1 2 3 4 5 6 7 8 9 10; do echo "text $n" > "$host/lordtxt.$n"; echo "enemy $n" > "$host/lenemy.$n"; done
    echo old > "$host/lordtxt.dat" && echo old > "$host/lenemy.dat"
    (cd "$host" && TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 timeout 60 \
        faketime -f "@2026-01-01 $1 x0.0001" "$wine" cmd /c "$(pelswap_batch "$pelcmd")" \
        </dev/null >/dev/null 2>&1)
    echo "$(cat "$host/lordtxt.dat") / $(cat "$host/lenemy.dat")"
}
if command -v faketime >/dev/null; then
    [[ $(draw_at 00:00:00) == "text 8 / enemy 4" ]] || fail "draw at midnight: $(draw_at 00:00:00)"
    [[ $(draw_at 12:34:56) == "text 8 / enemy 2" ]] || fail "draw at 12:34:56: $(draw_at 12:34:56)"
else
    echo "SKIP: the draw at fixed times needs faketime" >&2
fi

# 8. A drawn variant held open by another program without sharing: "Permission denied" (70)
#    before anything is deleted (midnight draws lordtxt.8).
if command -v faketime >/dev/null; then
    host=$scratch/held
    mkdir -p "$host"
    printf '"a","b",10,10\r\n' > "$host/pelrin.dat"
    for n in 1 2 3 4 5 6 7 8 9 10; do echo "text $n" > "$host/lordtxt.$n"; echo "enemy $n" > "$host/lenemy.$n"; done
    echo old > "$host/lordtxt.dat" && echo old > "$host/lenemy.dat"
    hold_open "$host" LORDTXT.8
    (cd "$host" && TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 timeout 60 \
        faketime -f "@2026-01-01 00:00:00 x0.0001" "$wine" cmd /c "$(pelswap_batch "$pelcmd")" \
        </dev/null >.out 2>&1)
    status=$?
    release_hold
    [[ $status == 70 ]] || fail "held variant: status $status: $(cat "$host/.out")"
    grep -q 'Permission denied' "$host/.out" || fail "held variant: $(cat "$host/.out")"
    [[ $(cat "$host/lordtxt.dat") == old && ! -e $host/lordtxt.tmp ]] || fail "held variant: files changed"
fi

# 8b. A live file held open by another program, as a door reads it (sharing reading alone) or
#     without sharing: it cannot be deleted or replaced, so the run stops before command 1 with
#     "Permission denied" (70), a line that names it, and both live files as they were (no
#     half rotation with the other file installed, no back-up made); --check tells of it.
while read -r held sharing spelled verdict; do
    host=$(make_host "held-$held-$sharing")
    hold_open "$host" "$held" "$sharing"
    (cd "$host" && timeout 60 "$wine" "$bin/pelswap.exe" --check </dev/null >.check 2>&1)
    check_status=$?
    rotate "$host" "$pelcmd"
    status=$?
    release_hold
    what="$held held ($sharing sharing)"
    [[ $status == 70 ]] || fail "$what: status $status: $(cat "$host/.out")"
    grep -q "$spelled is held open by another program; nothing was changed" "$host/.out" ||
        fail "$what: $(cat "$host/.out")"
    cmp -s "$host/LordTxt.Dat" <(printf 'live text\r\n\x1a\x00end') &&
        cmp -s "$host/LENEMY.DAT" <(printf 'live enemy\r\n\x00\x1a') || fail "$what: a live file changed"
    [[ -z $(named "$host" lordtxt.tmp) && -z $(named "$host" lenemy.tmp) ]] || fail "$what: a back-up was made"
    # --check says so too, as of the moment (a hold may end before the night): no failure of
    # its own; a hold without sharing also keeps the live file from being read (1).
    [[ $check_status == "$verdict" ]] && grep -q "$spelled  *held open by another program now" "$host/.check" ||
        fail "$what: --check ended with $check_status: $(cat "$host/.check")"
done <<'CASES'
lordtxt.dat read-shared LordTxt.Dat 0
lenemy.dat read-shared LENEMY.DAT 0
lordtxt.dat none LordTxt.Dat 1
CASES

# 9. The install: each live file is replaced in one step (a new file of the run's own, flushed
#    and moved onto the live name); nothing of the run's own is left.
host=$(make_host install)
rotate "$host" "$pelcmd" || fail "install: pelswap ended with $?: $(cat "$host/.out")"
left=$(cd "$host" && ls -a | grep -c '^\.pelswap[-.]')
[[ $left == 0 ]] || fail "install: $left file(s) of the run's own left: $(ls -a "$host")"
check_rotated "$host" install 'live text\r\n\x1a\x00end' 'live enemy\r\n\x00\x1a'

# 10. A run killed during its install left a live file missing, its back-up whole and a
#     temporary file: the next run puts the back-up back under the live name and removes the
#     temporary before anything else, so the old content survives even a run that then fails
#     (here: its variants are gone, "File not found").
host=$(make_host killed)
mv "$host/LordTxt.Dat" "$host/LORDTXT.TMP"
printf 'half an install' > "$host/.pelswap-lordtxt.dat-4242-0"
rm "$host"/LORDTXT.[123]
rotate "$host" "$pelcmd"
status=$?
[[ $status == 53 ]] || fail "killed run: exit status $status, not 53: $(cat "$host/.out")"
grep -q 'File not found' "$host/.out" || fail "killed run: $(cat "$host/.out")"
cmp -s "$host/$(named "$host" lordtxt.dat)" <(printf 'live text\r\n\x1a\x00end') ||
    fail "killed run: the live file was not put back: $(ls -a "$host")"
cmp -s "$host/LORDTXT.TMP" <(printf 'live text\r\n\x1a\x00end') || fail "killed run: the back-up changed"
[[ ! -e $host/.pelswap-lordtxt.dat-4242-0 ]] || fail "killed run: the temporary file is still there"
cmp -s "$host/LENEMY.DAT" <(printf 'live enemy\r\n\x00\x1a') || fail "killed run: the other live file changed"

# 11. One run at a time, whichever account runs it: the run's lock is a file in the door's
#     folder. Held open by another process (another run, or its interpreter), the run is
#     refused with "Permission denied" (70) before it touches anything.
host=$(make_host locked)
: > "$host/.pelswap.lock"
hold_open "$host" .pelswap.lock
rotate "$host" "$pelcmd"
status=$?
release_hold
[[ $status == 70 ]] || fail "locked: status $status: $(cat "$host/.out")"
grep -q 'in use by another pelswap run' "$host/.out" || fail "locked: $(cat "$host/.out")"
[[ ! -e $host/LORDTXT.TMP && ! -e $host/lordtxt.tmp ]] || fail "locked: a back-up was made"
rm -f "$host/.hold" "$host/.held"
rotate "$host" "$pelcmd" || fail "locked: the run after the holder ended: $?: $(cat "$host/.out")"
[[ ! -e $host/.pelswap.lock ]] || fail "locked: the lock file stayed after the run"

# 12. A door folder whose path holds characters outside every ANSI code page, named by -C
#     (wine hands the program its command line in UTF-16, as Windows does): the run rotates.
host=$(make_host 'Tür☺')
(cd "$scratch" && LC_ALL=C.UTF-8 timeout 60 "$wine" cmd /c "$(pelswap_batch "$pelcmd")" -C "$(windows_path "$host")" \
    </dev/null >"$host/.out" 2>&1) || fail "Tür☺: pelswap ended with $?: $(cat "$host/.out")"
check_rotated "$host" 'Tür☺' 'live text\r\n\x1a\x00end' 'live enemy\r\n\x00\x1a'

# 13. COMSPEC in double quotes, as a path with blanks is written: the name without them.
mkdir -p "$scratch/Program Files"
cp "$bin/pelcmd.exe" "$scratch/Program Files/"
host=$(make_host quoted)
# From a batch file, as a sysop writes it: wine would escape quotes on cmd's command line.
printf '@set ComSpec="%s"\r\n@"%s"\r\n' "$(windows_path "$scratch/Program Files/pelcmd.exe")" \
    "$(windows_path "$bin/pelswap.exe")" > "$scratch/quoted.bat"
(cd "$host" && timeout 60 "$wine" cmd /c "$(windows_path "$scratch/quoted.bat")" </dev/null >.out 2>&1) ||
    fail "quoted COMSPEC: pelswap ended with $?: $(cat "$host/.out")"
check_rotated "$host" 'quoted COMSPEC' 'live text\r\n\x1a\x00end' 'live enemy\r\n\x00\x1a'

# 13b. The same with a blank typed after the closing quote, and a folder named as the
#      interpreter: the first rotates, the second stops before anything with its reason.
host=$(make_host quoted-blank)
printf '@set ComSpec="%s" \r\n@"%s"\r\n' "$(windows_path "$scratch/Program Files/pelcmd.exe")" \
    "$(windows_path "$bin/pelswap.exe")" > "$scratch/quoted-blank.bat"
(cd "$host" && timeout 60 "$wine" cmd /c "$(windows_path "$scratch/quoted-blank.bat")" </dev/null >.out 2>&1) ||
    fail "quoted COMSPEC and a blank: pelswap ended with $?: $(cat "$host/.out")"
check_rotated "$host" 'quoted COMSPEC and a blank' 'live text\r\n\x1a\x00end' 'live enemy\r\n\x00\x1a'
host=$(make_host folder-interpreter)
rotate "$host" "$(windows_path "$scratch/Program Files")"
status=$?
[[ $status == 5 ]] && grep -qF "COMSPEC=$(windows_path "$scratch/Program Files") is a folder, not a program" "$host/.out" ||
    fail "a folder as COMSPEC: status $status: $(cat "$host/.out")"
cmp -s "$host/LordTxt.Dat" <(printf 'live text\r\n\x1a\x00end') && [[ -z $(named "$host" lordtxt.tmp) ]] ||
    fail "a folder as COMSPEC: files changed"

# 14. An interpreter that cannot start: the line gives the system's reason; nothing is deleted.
host=$(make_host missing-interpreter)
rotate "$host" "$(windows_path "$scratch/nowhere/pelcmd.exe")"
status=$?
[[ $status == 5 ]] || fail "missing interpreter: status $status: $(cat "$host/.out")"
grep -q "could not be started for 'del lordtxt.tmp' (No such file or directory)" "$host/.out" ||
    fail "missing interpreter: $(cat "$host/.out")"
cmp -s "$host/LordTxt.Dat" <(printf 'live text\r\n\x1a\x00end') || fail "missing interpreter: the live file changed"

# 15. A door folder whose path is over 260 characters: the interpreter (cmd.exe is not
#     long-path aware) works in its short form; --check and the run agree.
long=$(printf 'a%.0s' {1..120})/$(printf 'b%.0s' {1..120})
host=$(make_host "long/$long")
(cd "$scratch" && timeout 60 "$wine" "$bin/pelswap.exe" --check -C "$(windows_path "$host")" </dev/null >"$host/.check" 2>&1) ||
    fail "long path: --check ended with $?: $(cat "$host/.check")"
grep -q 'verdict: every draw would work' "$host/.check" || fail "long path: $(cat "$host/.check")"
(cd "$scratch" && timeout 60 "$wine" cmd /c "$(pelswap_batch "$pelcmd")" -C "$(windows_path "$host")" \
    </dev/null >"$host/.out" 2>&1) || fail "long path: pelswap ended with $?: $(cat "$host/.out")"
check_rotated "$host" 'long path' 'live text\r\n\x1a\x00end' 'live enemy\r\n\x00\x1a'

# 16. A path too long even in its short form (names of eight letters are their own short
#     form): refused before anything, and --check says so.
deep=$(printf 'dddddddd/%.0s' {1..30})
host=$(make_host "$deep")
(cd "$scratch" && timeout 60 "$wine" "$bin/pelswap.exe" --check -C "$(windows_path "$host")" </dev/null >"$host/.check" 2>&1)
grep -q 'has no short form within 258: no interpreter can be started there: every run would stop' "$host/.check" ||
    fail "deep path: --check: $(cat "$host/.check")"
(cd "$scratch" && timeout 60 "$wine" cmd /c "$(pelswap_batch "$pelcmd")" -C "$(windows_path "$host")" \
    </dev/null >"$host/.out" 2>&1)
status=$?
[[ $status == 5 ]] && grep -q 'no interpreter can be started there' "$host/.out" ||
    fail "deep path: status $status: $(cat "$host/.out")"
cmp -s "$host/LordTxt.Dat" <(printf 'live text\r\n\x1a\x00end') && [[ -z $(named "$host" lordtxt.tmp) ]] ||
    fail "deep path: files changed"

# 17. "/?" and "-?", the way a Windows program is asked for help: the help, status 0, and the
#     door as it was (no word ignored, no rotation).
for word in '/?' '-?'; do
    host=$(make_host "help${word:0:1}")
    before=$(cd "$host" && md5sum * | sort)
    rotate "$host" "$pelcmd" "$word"
    status=$?
    [[ $status == 0 ]] || fail "pelswap $word: status $status: $(cat "$host/.out")"
    grep -q 'usage: pelswap' "$host/.out" && ! grep -q 'ignored' "$host/.out" ||
        fail "pelswap $word: $(cat "$host/.out")"
    [[ $(cd "$host" && md5sum * | sort) == "$before" ]] || fail "pelswap $word changed the door: $(ls -a "$host")"
done

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all rotation checks passed"
