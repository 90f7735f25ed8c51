#!/bin/sh
# One fuzz test: replays the kept regression inputs, then fuzzes for a bounded time from the
# seed corpus. A crash or a failed invariant fails the test; its input is kept in the build
# tree (printed below) to be added to the regressions folder.
# Usage: run_fuzz.sh FUZZER SEED_CORPUS REGRESSIONS WORK_DIR SECONDS
set -eu
fuzzer=$1 seeds=$2 regressions=$3 work=$4 seconds=$5
. "$(dirname "$0")/../sanitizers/sanitizer_options.sh"

rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/artifacts"
# libFuzzer prints the sanitizer's or the check's report itself, on standard error.
sanitizer_environment

if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions" 2>/dev/null)" ]; then
    count=$(ls -A "$regressions" | wc -l)
    echo "replaying $count regression input(s) from $regressions"
    if ! "$fuzzer" "$regressions"/* >"$work/replay.log" 2>&1; then
        cat "$work/replay.log" >&2
        echo "FAILED: a regression input fails again" >&2
        exit 1
    fi
fi

echo "fuzzing for $seconds s from $seeds; failing inputs go to $work/artifacts/"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    # The report without libFuzzer's progress lines.
    grep -v -E '^#[0-9]+' "$work/fuzz.log" | head -n 120 >&2
    echo "FAILED (status $status): the input that failed is kept in $work/artifacts/:" >&2
    ls -l "$work/artifacts/" >&2
    echo "copy it into $regressions/ so that it is replayed from now on" >&2
    exit 1
fi
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::)' "$work/fuzz.log"
