#!/bin/sh
# The sanitized suite's runner from a build folder whose path holds a blank and a quote, as a
# checkout's may: a sanitized program still starts (its options name no such path), and a
# report one writes still fails the run and is kept in the build folder.
# Usage: reports_folder_test.sh SANITIZED_DIR CTEST
set -eu
sanitized=$1 ctest=$2
runner="$(cd "$(dirname "$0")" && pwd)/run_sanitized_suite.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build="$scratch/the door's build"
mkdir -p "$build" "$scratch/door"

# A CTest folder of two tests: pelcmd of the sanitized tree, and one that, when asked, writes a
# report where the options say, as a sanitizer would.
cat >"$scratch/write_report.sh" <<'SCRIPT'
#!/bin/sh
[ "${WRITE_REPORT:-}" = true ] || exit 0
path=${ASAN_OPTIONS##*log_path=}
echo planted >"${path%%:*}.1"
SCRIPT
cat >"$build/CTestTestfile.cmake" <<TESTS
add_test(sanitized_program "$sanitized/bin/pelcmd" "/C" "del" "nothing.here")
set_tests_properties(sanitized_program PROPERTIES WORKING_DIRECTORY "$scratch/door"
                     PASS_REGULAR_EXPRESSION "^File not found" FAIL_REGULAR_EXPRESSION "Sanitizer")
add_test(writes_a_report sh "$scratch/write_report.sh")
TESTS

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

output=$("$runner" "$build" "$ctest" 2>&1) || fail "a clean run failed:
$output"
[ ! -e "$build/sanitizer-reports" ] || fail "a clean run kept reports"

status=0
output=$(WRITE_REPORT=true "$runner" "$build" "$ctest" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "a run with a report passed:
$output"
grep -q '^planted$' "$build/sanitizer-reports/asan.1" || fail "the report was not kept:
$output"
echo "a build folder at '$build' runs sanitized and keeps its reports"
