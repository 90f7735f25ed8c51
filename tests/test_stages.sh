#!/usr/bin/env bash
# scripts/test runs every stage (the format check, the default tree, the Windows stage) even
# when one fails, and then fails naming each stage that failed. It runs here in a scratch copy
# of the tree whose stages are stand-ins that note they ran and fail on request.
set -euo pipefail
source="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/tree/scripts" "$scratch/tree/tests/support" "$scratch/bin"
cp "$source/scripts/test" "$scratch/tree/scripts/test"
# The stand-ins: each notes its stage in the log, and fails when FAIL names that stage.
stand_in() { # PATH STAGE
    printf '#!/bin/sh\necho %s >>"$LOG"\ncase " $FAIL " in *" %s "*) exit 1;; esac\nexit 0\n' \
        "$2" "$2" >"$1"
    chmod +x "$1"
}
printf '#!/bin/sh\nexit 0\n' >"$scratch/tree/scripts/setup"
printf '#!/bin/sh\nexit 0\n' >"$scratch/tree/tests/support/temporary_folder.sh"
chmod +x "$scratch/tree/scripts/setup" "$scratch/tree/tests/support/temporary_folder.sh"
stand_in "$scratch/tree/scripts/test-windows" windows
stand_in "$scratch/bin/clang-format" format
stand_in "$scratch/bin/ctest" tests
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
printf '#!/bin/sh\necho a.cpp\n' >"$scratch/bin/git"
chmod +x "$scratch/bin/cmake" "$scratch/bin/git"

status=0
fail() { echo "$*"; status=1; }

# FAIL: the stages that fail; the stage lines the run must end with.
while IFS='|' read -r failing listed; do
    : >"$scratch/log"
    code=0
    output=$(LOG="$scratch/log" FAIL="$failing" PATH="$scratch/bin:$PATH" \
        timeout 30 bash "$scratch/tree/scripts/test" 2>&1) || code=$?
    ran=$(tr '\n' ' ' <"$scratch/log")
    [[ "$ran" == "format tests windows " ]] || fail "failing '$failing': the stages run were '$ran'"
    if [[ -z "$listed" ]]; then
        [[ $code == 0 ]] || fail "failing nothing: status $code"$'\n'"$output"
        continue
    fi
    [[ $code == 1 ]] || fail "failing '$failing': status $code, not 1"
    summary=$(sed -n '/stage(s) failed:/,$p' <<<"$output" | tail -n +2 | sed 's/^ *//' | paste -sd '|')
    [[ "$summary" == "$listed" ]] || fail "failing '$failing': listed '$summary', not '$listed'"
done <<'CASES'
|
format|the format check
tests|the default tree's tests
windows|the Windows stage
format windows|the format check|the Windows stage
format tests windows|the format check|the default tree's tests|the Windows stage
CASES
exit $status
