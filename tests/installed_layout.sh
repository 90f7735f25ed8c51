#!/usr/bin/env bash
# An installed pelswap finds its pelcmd in libexec/pelrin without any setting.
set -euo pipefail
build="$1" source="$2"
prefix="$(mktemp -d /tmp/pelrin-install-XXXXXX)"
host="$(mktemp -d /tmp/pelrin-installed-host-XXXXXX)"
trap 'rm -rf "$prefix" "$host"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in bin/pelswap bin/pelcfg bin/peltitle libexec/pelrin/pelcmd; do
    [[ -x "$prefix/$program" ]] || { echo "missing $program"; exit 1; }
done

cp "$source"/examples/host/lordtxt.* "$source"/examples/host/lenemy.* "$source"/examples/host/pelrin.dat "$host"/
(cd "$host" && env -u COMSPEC "$prefix/bin/pelswap" </dev/null >/dev/null)
cmp -s "$host/lordtxt.tmp" "$source/examples/host/lordtxt.dat" || { echo "no back-up made"; exit 1; }
for variant in "$host"/lordtxt.[0-9]*; do
    cmp -s "$variant" "$host/lordtxt.dat" && { echo "installed pelswap rotated"; exit 0; }
done
echo "lordtxt.dat is no variant"
exit 1
