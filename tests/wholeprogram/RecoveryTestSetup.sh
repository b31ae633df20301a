# Sourced by the recovery tests of the real workbench: the program and a copy of the chart
# ($tmp/Mine.trx) in a folder of their own, which goes at the end, with the settings and recovery
# files there too. Arguments: <tarvex> <chart.trx>.
set -euo pipefail
tarvex=$(realpath "$1")
source_chart=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$XDG_CONFIG_HOME"
cp "$source_chart" "$tmp/Mine.trx"
# Sanitizer reports of killed workbenches are not these tests' business.
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
