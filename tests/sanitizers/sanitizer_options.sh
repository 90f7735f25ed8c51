# Sanitizer settings shared by the sanitized suite and the fuzz runs (sourced, not run).
#   verify_asan_link_order=0   the tests' fixed-clock preload comes before the ASan runtime
#   halt_on_error=1            the first report ends the program
#   detect_leaks=1             a leak is a report too
#
# sanitizer_environment [REPORTS]: with a folder, reports go to files there, so a report in a
# program whose exit status nobody looks at (pelcmd under pelswap, a program on a
# pseudo-terminal) is still seen; check_reports then fails when the folder holds any.
#
# The options are one string that the sanitizers split at blanks, colons and commas and whose
# quotes they take as their own, so a folder named there must be a plain path: the checkout's
# may hold anything, so the reports go to a folder of report_folder's instead.
sanitizer_environment() {
    asan="verify_asan_link_order=0:detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1"
    ubsan="halt_on_error=1:print_stacktrace=1"
    if [ -n "${1:-}" ]; then
        if ! plain_path "$1"; then
            echo "sanitizer reports: $1 cannot be named in the sanitizers' options" >&2
            return 1
        fi
        mkdir -p "$1"
        # Programs run as an unprivileged user (setpriv) must be able to write their reports.
        chmod 1777 "$1"
        asan="$asan:log_path=$1/asan"
        ubsan="$ubsan:log_path=$1/ubsan"
    fi
    export ASAN_OPTIONS="$asan" UBSAN_OPTIONS="$ubsan"
}

# Whether $1 is an absolute path of letters, digits, '.', '_', '-' and '/' only.
plain_path() {
    case $1 in
    /*) ;;
    *) return 1 ;;
    esac
    case $1 in
    *[!A-Za-z0-9._/-]*) return 1 ;;
    esac
    return 0
}

# Prints a new folder, made by mktemp (so nobody else's), on a plain path: in $TMPDIR when its
# path is plain, else in /tmp. Other users may pass through it (mode 0711) but not list it: the
# programs the tests run as an unprivileged user write their reports in a folder inside.
report_folder() {
    for parent in "${TMPDIR:-/tmp}" /tmp; do
        plain_path "$parent" || continue
        made=$(mktemp -d "$parent/pelrin-reports.XXXXXX" 2>/dev/null) || continue
        # mktemp's name is plain, but the check costs nothing and guards the options.
        if plain_path "$made" && chmod 0711 "$made"; then
            echo "$made"
            return 0
        fi
        rm -rf "$made"
    done
    echo "sanitizer reports: no folder on a plain path can be made in ${TMPDIR:-/tmp} or /tmp" >&2
    return 1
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
