#!/usr/bin/env bash
# Two workbench processes of one user: each keeps its own recovery file. A second workbench started
# while the first runs offers nothing and leaves the first one's file alone; once the first is
# killed (SIGKILL, as a crashing plug-in would end it) a third workbench offers its file, not the
# running second one's, and answered Yes holds the killed one's chart. A fourth, the third killed
# too, is answered No (Escape): the third one's file goes, the second one's stays.
# Usage: TwoWorkbenchesRecoveryTest.sh <tarvex> <chart.trx>
source "$(dirname "$0")/RecoveryTestSetup.sh" "$@"

xvfb-run -a -s "-screen 0 1280x800x24" bash -s "$tarvex" "$tmp" <<'RUN'
set -u
tarvex=$1 tmp=$2
recovery="$XDG_CONFIG_HOME/Tarvex/Recovery"
pids=()
fail() { echo "FAIL: $*"; for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; exit 1; }
# Waits up to $1 seconds for the condition in the remaining arguments.
wait_for() {
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
# The window of process $1 whose name matches $2.
window_of() { xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -1; }
shown() { [ -n "$(window_of "$1" "$2")" ]; }
start() {  # a workbench with the arguments given; its process in $pid
  QT_QPA_PLATFORM=xcb "$tarvex" "$@" >>"$tmp/workbenches.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}
answer() {  # the recovery question of process $1 answered with key $2, again while it stays
  local w tries
  for tries in 1 2 3; do
    w=$(window_of "$1" "^Recovery\$")
    [ -z "$w" ] && return 0
    xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w" 2>/dev/null
    xdotool key --window "$w" "$2"
    wait_for 5 bash -c "[ -z \"\$(xdotool search --all --onlyvisible --pid $1 --name '^Recovery\$' 2>/dev/null)\" ]" && return 0
  done
  return 1
}
kill_hard() { kill -9 "$1"; wait "$1" 2>/dev/null; }

start "$tmp/Mine.trx"
first=$pid
wait_for 30 shown "$first" "Tarvex [0-9]" || fail "the first workbench did not show its window"
wait_for 30 test -f "$recovery/$first-1/Chart.trx" || fail "no recovery file of the first workbench"
sleep 2
cp "$recovery/$first-1/Chart.trx" "$tmp/first.trx"

start
second=$pid
wait_for 30 shown "$second" "Tarvex [0-9]" || fail "the second workbench did not show its window"
sleep 3
shown "$second" "^Recovery\$" && fail "the second workbench offered the running first one's file"
test -d "$recovery/$second-1" || fail "the second workbench has no recovery folder of its own"
cmp -s "$recovery/$first-1/Chart.trx" "$tmp/first.trx" || fail "the first workbench's file changed"

kill_hard "$first"
start
third=$pid
wait_for 30 shown "$third" "^Recovery\$" || fail "the killed workbench's file was not offered"
answer "$third" Return || fail "the question of the third workbench was not answered"
wait_for 30 bash -c "xdotool search --all --pid $third --name 'Mine.trx' | grep -q ." ||
  fail "the third workbench does not hold the killed one's chart"
test -e "$recovery/$first-1" && fail "the killed workbench's folder was not taken over"
test -d "$recovery/$second-1" || fail "the running second workbench's folder went"
wait_for 30 test -f "$recovery/$third-1/Chart.trx" || fail "the third workbench wrote no recovery file"
sleep 2
cmp -s "$recovery/$third-1/Chart.trx" "$tmp/first.trx" || fail "the recovered chart differs from the killed one's"

kill_hard "$third"
start
fourth=$pid
wait_for 30 shown "$fourth" "^Recovery\$" || fail "the killed third workbench's file was not offered"
answer "$fourth" Escape || fail "the question of the fourth workbench was not answered"
wait_for 10 bash -c "! test -e '$recovery/$third-1'" || fail "answered No, the third one's file stayed"
sleep 2
shown "$fourth" "^Recovery\$" && fail "a second question came: the running second workbench's file was offered"
test -d "$recovery/$second-1" || fail "the running second workbench's folder went"
for p in "$second" "$fourth"; do kill "$p"; wait "$p" 2>/dev/null; done
echo "PASS: each workbench kept its own recovery file; only those of killed workbenches were offered"
RUN
