#!/usr/bin/env bash
# The real workbench at twice the scale on a 1600x1000 screen with a window manager: the main
# window must fit the screen it opens on. Leaves a picture of the screen.
# Usage: ScaledWindowTest.sh <tarvex> <grab_screen> <out.png>   (run inside xvfb-run at 1600x1000)
set -uo pipefail
tarvex=$1
grab=$2
out=$3
source "$(dirname "$0")/WindowManagerSession.sh"
mkdir -p "$(dirname "$out")"
QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=xcb "$tarvex" &
app_pid=$!
main=
for _ in $(seq 1 300); do
  main=$(xdotool search --onlyvisible --name " Tarvex " 2>/dev/null | head -1)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || { echo "FAIL: the main window never showed"; exit 1; }
# The window is found by the title start-up gives it; it is measured once the window manager has
# maximised it, as it asks (at most 30 s).
maximised() { xprop -id "$main" _NET_WM_STATE 2>/dev/null | grep -q "MAXIMIZED_VERT.*MAXIMIZED_HORZ\|MAXIMIZED_HORZ.*MAXIMIZED_VERT"; }
for _ in $(seq 1 300); do
  maximised && break
  sleep 0.1
done
maximised || { echo "FAIL: the window manager never maximised the main window"; exit 1; }
read -r screen_w screen_h < <(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
read -r x y w h < <(xwininfo -id "$main" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 "$grab" "$out" || echo "no picture taken"
echo "screen ${screen_w}x${screen_h}; main window ${w}x${h} at ${x},${y}"
if [ "$((x + w))" -gt "$screen_w" ] || [ "$((y + h))" -gt "$screen_h" ] || [ "$x" -lt 0 ] || [ "$y" -lt 0 ]; then
  echo "FAIL: the main window does not fit the screen"
  exit 1
fi
echo "PASS: the main window fits the screen at twice the scale"
