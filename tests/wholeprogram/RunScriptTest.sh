#!/usr/bin/env bash
# The run script started from another folder with a relative chart path: the program it starts
# must find the chart from where it runs. The build steps and the program are stand-ins here.
set -euo pipefail
script="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/repo/scripts" "$tmp/repo/build/release/src" "$tmp/bin" "$tmp/caller/my charts"
cp "$script" "$tmp/repo/scripts/run.sh"
printf '#!/bin/sh\nexit 0\n' >"$tmp/repo/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/cmake"
cat >"$tmp/repo/build/release/src/tarvex" <<'STUB'
#!/bin/sh
if [ -f "$1" ]; then echo "found $1"; else echo "cannot find $1 from $(pwd)"; fi
STUB
chmod +x "$tmp/repo/scripts/install-deps.sh" "$tmp/bin/cmake" "$tmp/repo/build/release/src/tarvex"
echo chart >"$tmp/caller/my charts/Mine Chart.trx"

out="$(cd "$tmp/caller" && PATH="$tmp/bin:$PATH" bash "$tmp/repo/scripts/run.sh" "my charts/Mine Chart.trx")"
if [ "$out" != "found my charts/Mine Chart.trx" ]; then
  echo "FAIL: the program was started with a chart it cannot find: $out"
  exit 1
fi
echo "PASS: $out"
