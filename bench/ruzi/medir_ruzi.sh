#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi's start-up time, idle CPU use and resident memory on the simulated board.
#   bench/ruzi/medir_ruzi.sh [build directory]     (default: build)
# Starts its own Xvfb (no window manager) unless DISPLAY is set. Targets: all windows
# shown within 300 ms, under 0.5 % CPU while idle for 10 s, under 40 MB resident.
set -u
raiz=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$raiz/build}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec "$raiz/scripts/con_xvfb.sh" -- "$0" "$build"
fi
bin=$build/bin
[ -x "$bin/Ruzi" ] || { echo "no $bin/Ruzi: build first" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/esperar_ventanas" "$raiz/bench/ruzi/esperar_ventanas.c" -lX11 || exit 2
export IO_SIM_FILE=$tmp/tablero
cd "$bin"

echo "start-up, ms until the main window / the picture window is mapped:"
for i in 1 2 3 4 5; do
  read -r pid t_main t_imagen < <("$tmp/esperar_ventanas" ./Ruzi 2>/dev/null)
  echo "  run $i: main $t_main, picture $t_imagen"
  echo "$t_imagen $t_main" >>"$tmp/tiempos"
  if [ $i -lt 5 ]; then kill -TERM "$pid"; while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done; fi
done
peor=$(awk '{m = ($1 > $2 ? $1 : $2); if (m > p) p = m} END {print p}' "$tmp/tiempos")
mediana=$(awk '{print ($1 > $2 ? $1 : $2)}' "$tmp/tiempos" | sort -n | sed -n 3p)
echo "  all windows shown: median $mediana ms, worst $peor ms (target <= 300)"

# Idle: the last run stays up; the watcher reads the board every 500 ms meanwhile.
sleep 1
# CPU time of all the process's threads, in ns (the scheduler's own count).
cpu() { cat /proc/"$pid"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
c0=$(cpu); t0=$(date +%s%N)
sleep 10
c1=$(cpu); t1=$(date +%s%N)
awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) \
  'BEGIN {printf "idle CPU over %.1f s: %.3f %% (target < 0.5)\n", t / 1e9, 100 * c / t}'
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
awk -v r="$rss" -v h="$hwm" 'BEGIN {printf "resident memory: %.1f MB (peak %.1f MB) (target < 40)\n", r / 1024, h / 1024}'
kill -TERM "$pid"
while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
