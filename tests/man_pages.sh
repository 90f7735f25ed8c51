#!/usr/bin/env bash
# The manual pages: mandoc's lint finds nothing above style level, every page of ours that one
# refers to is there, and the programs' pages name their options and exit statuses.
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

# Each option, and each exit status as an entry of its list.
expect() {
    local page="$1" rendered
    shift
    rendered="$(text "$page")"
    for wanted in "$@"; do
        grep -qE -- "$wanted" <<<"$rendered" || fail "$page does not show /$wanted/"
    done
}
statuses() { for s in "$@"; do printf '^ +%s +[^ ]\n' "$s"; done; }

mapfile -t pelswap_statuses < <(statuses 0 1 2 5 24 53 61 62 70 75 76 129 130 143)
expect pelswap.1 "-C dir, --directory dir" "-T seconds, --time-limit seconds" "--check" "-h, --help" "-V, --version" \
    "EXIT STATUS" "${pelswap_statuses[@]}" "becomes that user" "writable by others|may be written by its group or by others" \
    "OnCalendar|systemd-escape" "crontab"
mapfile -t pelcfg_statuses < <(statuses 0 2 53 62 70 75 129 130 143)
expect pelcfg.1 "-h, --help" "-V, --version" "${pelcfg_statuses[@]}" "/usr/share/pelrin/pelrin.bsv"
mapfile -t peltitle_statuses < <(statuses 0 1 2 130)
expect peltitle.1 "-h, --help" "-V, --version" "${peltitle_statuses[@]}" "make" "show" "ans"
expect pelrin.dat.5 '"Your Name","Your BBS",5,12'
exit "$status"
