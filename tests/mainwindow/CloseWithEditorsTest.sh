#!/usr/bin/env bash
# The real workbench on an X server with a window manager: the tutorial chart shows its editor
# windows; closing the main window by its close box must end the process within seconds, with the
# settings written, and leave no window of it on the screen.
# The windows may take long to show under a sanitizer on a loaded machine: up to 90 s.
# Usage: CloseWithEditorsTest.sh <tarvex> <chart>   (run inside xvfb-run)
set -uo pipefail
tarvex=$1
chart=$2
source "$(dirname "$0")/WindowManagerSession.sh"
QT_QPA_PLATFORM=xcb "$tarvex" "$chart" &
app_pid=$!

main=
for _ in $(seq 1 900); do
  main=$(xdotool search --onlyvisible --name "Tutorial Chart.trx - " 2>/dev/null | head -1)
  shown=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)
  [ -n "$main" ] && [ "$shown" -ge 4 ] && break
  sleep 0.1
done
[ -n "$main" ] || { echo "FAIL: the main window with the tutorial chart never showed"; exit 1; }
echo "windows shown: $shown (the main window and the editor windows)"
[ "$shown" -ge 4 ] || { echo "FAIL: the tutorial chart's three editor windows did not show"; exit 1; }

# The close box: the window manager sends the close request.
# The key goes to the active window: it is sent again should an editor window have held the
# focus when it came.
# With no sound card here the tutorial's output card fails, and its "Failure" dialog, modal, may
# come up at any moment: the main window takes no close request while it is shown, as with any
# modal dialog, so it is answered first; on a loaded machine it can come some seconds late.
# An activation waits at most 3 s: a dialog that comes up meanwhile takes the focus, and the main
# window would never become active (the next round answers the dialog).
for _ in $(seq 1 15); do
  for dialog in $(xdotool search --all --onlyvisible --pid "$app_pid" --name "^Failure$" 2>/dev/null); do
    timeout 3 xdotool windowactivate --sync "$dialog" 2>/dev/null
    xdotool key --window "$dialog" Escape
    sleep 0.3
  done
  timeout 3 xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool key --window "$main" alt+F4
  start=$(date +%s%N)
  for _ in $(seq 1 10); do
    xdotool search --onlyvisible --name "Tutorial Chart.trx - " >/dev/null 2>&1 || break 2
    sleep 0.1
  done
done
for _ in $(seq 1 50); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  left=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)
  echo "FAIL: the process still runs 5 s after the main window closed ($left windows still shown)"
  exit 1
fi
wait "$app_pid"
rc=$?
echo "ended $(( ($(date +%s%N) - start) / 1000000 )) ms after the close request"
app_pid=
[ "$rc" -eq 0 ] || { echo "FAIL: the workbench ended with $rc"; exit 1; }
ls "$config"/Tarvex/* >/dev/null 2>&1 || { echo "FAIL: no settings were written in $config/Tarvex"; exit 1; }
grep -rq "Tutorial Chart.trx" "$config"/Tarvex || { echo "FAIL: the recent-file list lost the tutorial chart"; exit 1; }
echo "PASS: the workbench ended after its main window closed, settings written"
