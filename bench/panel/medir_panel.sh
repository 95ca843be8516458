#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The board panel's CPU use beside a board where nothing changes, and while an input
# changes twice a second.
#   bench/panel/medir_panel.sh [build directory] [seconds]     (defaults: build, 20)
# Starts its own Xvfb unless DISPLAY is set. Target: idle under 0.1 % of one core.
set -u
raiz=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$raiz/build}" && pwd)
segundos=${2:-20}
if [ -z "${DISPLAY:-}" ]; then
  exec "$raiz/scripts/con_xvfb.sh" -- "$0" "$build" "$segundos"
fi
bin=$build/bin
[ -x "$bin/panel_tablero" ] && [ -x "$bin/tablero" ] || { echo "no $bin/panel_tablero: build first" >&2; exit 2; }
tmp=$(mktemp -d)
export IO_SIM_FILE=$tmp/tablero
"$bin/panel_tablero" --reiniciar --sin-modelo >/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$tmp"' EXIT

# CPU time of all the panel's threads in ns (the scheduler's own count), and the same from
# /proc/PID/stat's utime+stime (clock ticks, coarse).
cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
ticks() { awk '{print $14 + $15}' /proc/"$pid"/stat; }
hz=$(getconf CLK_TCK)
medir() {  # $1: what is measured
  local c0 k0 t0 c1 k1 t1
  c0=$(cpu_ns); k0=$(ticks); t0=$(date +%s%N)
  sleep "$segundos"
  c1=$(cpu_ns); k1=$(ticks); t1=$(date +%s%N)
  awk -v c=$((c1 - c0)) -v k=$((k1 - k0)) -v hz="$hz" -v t=$((t1 - t0)) -v que="$1" \
    'BEGIN {printf "%s over %.1f s: %.3f %% of a core (utime+stime: %d ticks = %.3f %%)\n",
            que, t / 1e9, 100 * c / t, k, 100 * k / hz / (t / 1e9)}'
}

# The reset is a change: its edge scrolls through the longest view first.
sleep 12
kill -0 $pid 2>/dev/null || { echo "the panel did not start" >&2; exit 1; }
medir "idle (target < 0.1)"

# Input 7 forced on and off by the board tool, each for half a second: two wake-ups and
# redraws a second, and the timeline scrolling all along.
( while :; do "$bin/tablero" force input 7 1 >/dev/null; sleep 0.5
    "$bin/tablero" force input 7 off >/dev/null; sleep 0.5; done ) &
cambios=$!
medir "an input toggled every second"
kill $cambios 2>/dev/null
wait $cambios 2>/dev/null
