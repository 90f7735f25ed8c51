#!/bin/sh
# Runs every test of the sanitized tree; fails on a failed test or on any sanitizer report.
# The reports are written to a folder of report_folder's (the checkout's path may hold blanks
# or quotes, which the sanitizers' options cannot carry); any found are copied into
# BUILD_DIR/sanitizer-reports.
# Usage: run_sanitized_suite.sh BUILD_DIR CTEST
set -eu
build_dir=$1 ctest=$2
. "$(dirname "$0")/sanitizer_options.sh"

kept="$build_dir/sanitizer-reports"
rm -rf "$kept"
folder=$(report_folder)
trap 'rm -rf "$folder"' EXIT
reports="$folder/reports"
sanitizer_environment "$reports"

status=0
"$ctest" --test-dir "$build_dir" -j8 --output-on-failure --timeout 300 || status=$?
if ! check_reports "$reports"; then
    cp -R "$reports" "$kept"
    echo "sanitized suite: sanitizer reports found (kept in $kept)" >&2
    status=1
fi
exit "$status"
