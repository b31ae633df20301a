# Sourced by the tests that run the real workbench under Xvfb with a window manager: skips (77)
# without the tools, gives the program a settings folder of its own, starts openbox, and on exit
# ends the workbench started as $app_pid and the window manager.
for tool in openbox xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
config=$(mktemp -d)
wm_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  rm -rf "$config"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$config"
# Leaks of the desktop libraries Qt loads (D-Bus) at the workbench's end are not these tests'
# business; its own exit is. The last setting wins.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
openbox >/dev/null 2>&1 &
wm_pid=$!
# A window mapped before the window manager runs is not managed (placed, maximised) at once: the
# workbench starts only once the manager has announced itself on the screen (at most 30 s).
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || { echo "FAIL: the window manager never started"; exit 1; }
