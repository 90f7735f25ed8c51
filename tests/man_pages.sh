#!/usr/bin/env bash
# The manual pages: mandoc's lint finds nothing above style level, every page of ours that one
# refers to is there, and the programs' pages say what a sysop looks for in them.
set -euo pipefail
source="$1"
command -v mandoc >/dev/null || { echo "mandoc is missing: scripts/setup tests installs it"; exit 1; }

status=0
fail() { echo "$*"; status=1; }

for page in "$source"/man/*.[1-8]; do
    report="$(mandoc -Tlint -Wwarning "$page" 2>&1)" || true
    [[ -z "$report" ]] || fail "$report"
    # References to our own pages (pel...) must resolve to a page in man/.
    while read -r name section; do
        [[ -f "$source/man/$name.$section" ]] || fail "$(basename "$page"): no page for $name($section)"
    done < <(sed -n 's/^\.Xr \(pel[^ ]*\) \([0-9]\).*/\1 \2/p' "$page")
done

# The rendered text of a page, without overstrikes or tabs.
text() { mandoc -Tascii "$source/man/$1" | sed 's/.\x08//g' | expand; }

# Words each page must hold. Its options and exit statuses are held to the programs' own tables
# by program_options_test.
expect() {
    local page="$1" rendered
    shift
    rendered="$(text "$page")"
    for wanted in "$@"; do
        grep -qE -- "$wanted" <<<"$rendered" || fail "$page does not show /$wanted/"
    done
}

expect pelswap.1 "EXIT STATUS" "becomes that user" "writable by others|may be written by its group or by others" \
    "OnCalendar|systemd-escape" "crontab"
expect pelcfg.1 "/usr/share/pelrin/pelrin.bsv"
expect peltitle.1 "make" "show" "ans"
expect pelrin.dat.5 '"Your Name","Your BBS",5,12'
exit "$status"
