#!/usr/bin/env bash
# Starts the workbench on a virtual X server (Xvfb), waits until it has started up, and saves a
# picture of the screen. Usage: xvfb-screenshot.sh <tarvex> <grab_screen> <out.png>
set -euo pipefail
tarvex=$1
grab=$2
out=$3
mkdir -p "$(dirname "$out")"
rm -f "$out"
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME="$config"
# Sanitizer reports of the killed workbench are not this test's business; its own exit is.
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  QT_QPA_PLATFORM=xcb "$1" &
  pid=$!
  sleep 4                      # start-up runs on the first tick, 500 ms after the window shows
  kill -0 "$pid" || { echo "the workbench ended early"; exit 1; }
  QT_QPA_PLATFORM=xcb "$2" "$3"
  rc=$?
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  exit $rc' bash "$tarvex" "$grab" "$out"
test -s "$out"
echo "screenshot: $out"
