# Sanitizer settings shared by the sanitized suite and the fuzz runs (sourced, not run).
#   verify_asan_link_order=0   the tests' fixed-clock preload comes before the ASan runtime
#   halt_on_error=1            the first report ends the program
#   detect_leaks=1             a leak is a report too
#
# sanitizer_environment [REPORTS]: with a folder, reports go to files there, so a report in a
# program whose exit status nobody looks at (pelcmd under pelswap, a program on a
# pseudo-terminal) is still seen; check_reports then fails when the folder holds any.
sanitizer_environment() {
    asan="verify_asan_link_order=0:detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1"
    ubsan="halt_on_error=1:print_stacktrace=1"
    if [ -n "${1:-}" ]; then
        mkdir -p "$1"
        # Programs run as an unprivileged user (setpriv) must be able to write their reports.
        chmod 1777 "$1"
        asan="$asan:log_path=$1/asan"
        ubsan="$ubsan:log_path=$1/ubsan"
    fi
    export ASAN_OPTIONS="$asan" UBSAN_OPTIONS="$ubsan"
}

# Prints every report under $1 and fails when there is one.
check_reports() {
    found=0
    for report in "$1"/*; do
        [ -e "$report" ] || continue
        found=1
        echo "==== sanitizer report $report" >&2
        cat "$report" >&2
    done
    [ "$found" -eq 0 ]
}
