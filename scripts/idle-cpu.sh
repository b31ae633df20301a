#!/usr/bin/env bash
# CPU time of the workbench left alone: starts it on a virtual X server with a settings folder of
# its own, lets start-up settle, and reads the whole process's utime+stime (/proc/PID/stat) and
# the sum of its threads' run times (/proc/PID/task/*/schedstat, nanoseconds) before and after the
# wait. A "Failure" dialog (a sound card that cannot open) is closed as "Ignore" first.
# Usage: scripts/idle-cpu.sh <tarvex> [chart.trx|-] [runs=3] [seconds=30] [settle=8]
# Prints each run's milliseconds and the min/median/max of the utime+stime figures.
set -euo pipefail
tarvex=$(realpath "$1")
chart=${2:--}
runs=${3:-3}
seconds=${4:-30}
settle=${5:-8}
[ "$chart" = - ] || chart=$(realpath "$chart")
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"

one_run() {
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    tarvex=$1 chart=$2 seconds=$3 settle=$4
    config=$(mktemp -d)
    trap "rm -rf \"$config\"" EXIT
    if [ "$chart" = - ]; then
      XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb "$tarvex" >/dev/null 2>&1 &
    else
      XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb "$tarvex" "$chart" >/dev/null 2>&1 &
    fi
    pid=$!
    sleep "$settle"
    for window in $(xdotool search --name "^Failure$" 2>/dev/null); do
      xdotool key --window "$window" Escape
    done
    sleep 2
    kill -0 "$pid" 2>/dev/null || { echo "the workbench ended early" >&2; exit 1; }
    ticks() { awk "{print \$14 + \$15}" "/proc/$pid/stat"; }
    nanos() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk "{s += \$1} END {printf \"%.0f\", s}"; }
    t0=$(ticks) n0=$(nanos)
    sleep "$seconds"
    t1=$(ticks) n1=$(nanos)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    hz=$(getconf CLK_TCK)
    echo "$(( (t1 - t0) * 1000 / hz )) $(( (n1 - n0) / 1000000 ))"
  ' bash "$tarvex" "$chart" "$seconds" "$settle"
}

stat=()
for ((i = 1; i <= runs; i++)); do
  read -r ms threads < <(one_run)
  echo "run $i: utime+stime ${ms} ms, threads' run time ${threads} ms in ${seconds} s"
  stat+=("$ms")
done
sorted=($(printf '%s\n' "${stat[@]}" | sort -n))
echo "utime+stime ms: min ${sorted[0]} median ${sorted[$((runs / 2))]} max ${sorted[$((runs - 1))]}"
