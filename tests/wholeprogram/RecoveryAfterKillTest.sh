#!/usr/bin/env bash
# The recovery file proved on the real workbench process: a chart is opened and its history
# edited by the keys a person uses (Back, then "Clear following mods"); once the recovery file is
# written the process is killed (SIGKILL, as a crashing plug-in would end it) and started again.
# The recovery question must come, and answered Yes the workbench must hold the same chart and
# history: it writes its own recovery file of what it opened, which must equal the one left by
# the killed process, byte for byte, and the caption names the chart it came from.
# Usage: RecoveryAfterKillTest.sh <tarvex> <chart.trx>
source "$(dirname "$0")/RecoveryTestSetup.sh" "$@"

xvfb-run -a -s "-screen 0 1280x800x24" bash -s "$tarvex" "$tmp" <<'RUN'
set -u
tarvex=$1 tmp=$2
recovery="$XDG_CONFIG_HOME/Tarvex/Recovery"
fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
# Waits up to $1 seconds for the condition in the remaining arguments.
wait_for() {
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
main_window() { xdotool search --name "Tarvex [0-9]" 2>/dev/null | head -1; }
window_named() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }
shown() { [ -n "$("$@")" ]; }
press() {  # keys to the main window, focused first
  local w; w=$(main_window)
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key --clearmodifiers "$@"
}

QT_QPA_PLATFORM=xcb "$tarvex" "$tmp/Mine.trx" >"$tmp/first.log" 2>&1 &
pid=$!
wait_for 30 shown main_window || fail "the workbench did not show its window"
# The chart loads on the ticks after start-up; the recovery file of the opened chart follows.
# Each workbench writes into its own folder, named after its process.
first="$recovery/$pid-1"
wait_for 30 test -f "$first/Chart.trx" || fail "no recovery file after opening the chart"
sleep 1
press ctrl+b
sleep 1
press ctrl+b
sleep 1
press ctrl+l
# The edit stands for a second before it is written: wait for the file to change.
before=$(md5sum <"$first/Chart.trx")
wait_for 20 bash -c "[ \"\$(md5sum <'$first/Chart.trx')\" != '$before' ]" ||
  fail "the recovery file was not rewritten after the edits"
sleep 2  # the last write has settled
cp "$first/Chart.trx" "$tmp/killed.trx"
kill -9 "$pid"
wait "$pid" 2>/dev/null
cmp -s "$tmp/killed.trx" "$tmp/Mine.trx" && fail "the edits did not reach the recovery file"

QT_QPA_PLATFORM=xcb "$tarvex" >"$tmp/second.log" 2>&1 &
pid=$!
wait_for 30 shown window_named Recovery || fail "the recovery file was not offered"
w=$(window_named Recovery)
xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w" 2>/dev/null
xdotool key Return
# The killed workbench's folder becomes this one's, and the opened chart is written again as its
# recovery file (the previous one kept beside it as the save's backup).
second="$recovery/$pid-1"
wait_for 30 test -f "$second/OldChart.trx" || fail "the recovered chart was not written again"
test -e "$first" && fail "the killed workbench's folder was left beside the new one's"
sleep 2
cmp "$second/Chart.trx" "$tmp/killed.trx" || fail "the recovered chart or history differs from the killed one's"
title=$(xdotool getwindowname "$(main_window)")
case "$title" in *Mine.trx*) ;; *) fail "the caption \"$title\" does not name the chart it came from" ;; esac
kill "$pid"
wait "$pid" 2>/dev/null
echo "PASS: the recovery file of the killed workbench reopened to the same chart and history"
RUN
