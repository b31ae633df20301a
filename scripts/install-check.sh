#!/usr/bin/env bash
# Installs a built tree into a temporary prefix with `cmake --install`, checks what was
# installed, and starts the installed workbench once (offscreen, as a fresh user): it must keep
# running, find its shipped tutorial chart in the prefix and make the user's folders under the
# XDG data folder, writing nothing into the prefix. Usage: install-check.sh <build folder>
set -euo pipefail
build=$1
tmp=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "install check: $*"; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tarvex "share/tarvex/Tarvex Help/contents.html" "share/tarvex/Charts/Tutorial Chart.trx" \
         share/applications/tarvex.desktop share/icons/hicolor/scalable/apps/tarvex.svg; do
  [ -s "$prefix/$f" ] || fail "not installed: $f"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/tarvex.png"
  [ -s "$png" ] || fail "not installed: $png"
  # The PNG header's width and height (big-endian words at bytes 16 and 20).
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done
if command -v xmllint >/dev/null; then
  xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/tarvex.svg" || fail "the SVG icon is not well-formed"
fi
grep -qx "Exec=tarvex %f" "$prefix/share/applications/tarvex.desktop" || fail "the desktop entry starts no tarvex"
grep -qx "Icon=tarvex" "$prefix/share/applications/tarvex.desktop" || fail "the desktop entry names no icon"

export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
# The workbench is ended by a signal: leak reports of a killed process are not this check's business.
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
"$prefix/bin/tarvex" >"$tmp/out.log" 2>&1 &
pid=$!
tutorial="$XDG_DATA_HOME/Tarvex/Charts/Tutorial Chart.trx"
for _ in $(seq 150); do
  [ -s "$tutorial" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$tmp/out.log"; fail "the installed workbench ended early"; }
  sleep 0.1
done
[ -s "$tutorial" ] || { cat "$tmp/out.log"; fail "no tutorial chart copied to $tutorial"; }
for folder in "VST Plug-Ins" "MIDI files" "Wav Files"; do
  [ -d "$XDG_DATA_HOME/Tarvex/$folder" ] || fail "no user folder $folder"
done
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$tmp/out.log"; fail "the installed workbench ended"; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
[ "$(ls "$prefix/bin")" = "tarvex" ] || fail "the workbench wrote into $prefix/bin: $(ls "$prefix/bin")"
echo "installed into a temporary prefix; the installed workbench ran"
