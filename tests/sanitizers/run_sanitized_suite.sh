#!/bin/sh
# Runs every test of the sanitized tree; fails on a failed test or on any sanitizer report.
# Usage: run_sanitized_suite.sh BUILD_DIR CTEST
set -eu
build_dir=$1 ctest=$2
. "$(dirname "$0")/sanitizer_options.sh"

reports="$build_dir/sanitizer-reports"
rm -rf "$reports"
sanitizer_environment "$reports"

status=0
"$ctest" --test-dir "$build_dir" -j8 --output-on-failure --timeout 300 || status=$?
if ! check_reports "$reports"; then
    echo "sanitized suite: sanitizer reports found (kept in $reports)" >&2
    status=1
fi
exit "$status"
