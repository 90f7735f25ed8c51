#!/usr/bin/env bash
# The installed systemd units pass systemd-analyze verify: their settings parse, ExecStart is
# the installed pelswap and the manual pages they name exist. The prefix holds a space, a % and
# a $, which the unit must quote and escape. Skipped (77) without systemd.
set -euo pipefail
build="$1"
if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze is not installed (no systemd on this machine)"
    exit 77
fi
scratch="$(mktemp -d /tmp/pelrin-units-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/pel rin 100% \$HOME"
cmake --install "$build" --prefix "$prefix" >/dev/null

cd "$prefix/lib/systemd/system"
status=0
report="$(MANPATH="$prefix/share/man" systemd-analyze verify ./pelswap@.service ./pelswap@.timer 2>&1)" ||
    status=$?
# A setting it cannot parse is only "ignored": any message at all is a fault.
if ((status != 0)) || [[ -n "$report" ]]; then
    echo "systemd-analyze verify (status $status):"
    echo "$report"
    exit 1
fi
