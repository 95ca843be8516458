#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi started from a working directory that holds a planted libio.so (and hostile
# pictures: a FIFO as ruzi.bmp, /dev/zero as gruagiro1.bmp), by an absolute path, a
# relative one, through a symlink, with LD_LIBRARY_PATH reaching the working directory: it
# binds the genuine libio.so beside it (its watcher's reads reach the simulated board), the
# planted one never runs, and SIGTERM ends it. Then "Girar Izquierda" is clicked with
# gruagiro1.bmp a device and a BMP of height INT32_MIN: the click's write reaches the
# board, the picture is passed over with its line, Ruzi runs on. Needs a display and a
# window manager (run under con_xvfb.sh --wm).
#   carga_ruzi.sh BIN_DIR PLANTED_LIBIO
set -uo pipefail
bin=$(cd "$1" && pwd) plantada=$2
tablero=$bin/tablero
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fallos=0 n=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }

mkdir -p "$tmp/trabajo" "$tmp/enlace"
cp "$plantada" "$tmp/trabajo/libio.so"
mkfifo "$tmp/trabajo/ruzi.bmp"
ln -s /dev/zero "$tmp/trabajo/gruagiro1.bmp"
ln -s "$bin/Ruzi" "$tmp/enlace/Ruzi"
rel=$(realpath --relative-to="$tmp/trabajo" "$bin")

ventana() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
pulsar() { # the middle of the 150 x 40 button at (x, y) of window $1
  local w=
  for _ in $(seq 1 100); do
    w=$(ventana "$1")
    [ -n "$w" ] && break
    sleep 0.1
  done
  [ -n "$w" ] || { falla "no window $1 to click"; return 1; }
  xdotool mousemove --window "$w" $(($2 + 75)) $(($3 + 20)) click 1
}

caso() { # NAME LD_LIBRARY_PATH COMMAND [click]
  local nombre=$1 ld=$2 orden=$3 clic=${4:-}
  n=$((n + 1))
  local board=$tmp/tablero.$n marca=$tmp/marca.$n
  (cd "$tmp/trabajo" && IO_SIM_FILE=$board IO_MARCA=$marca LD_LIBRARY_PATH=$ld exec "$orden") \
    >"$tmp/salida.$n" 2>"$tmp/error.$n" &
  local pid=$! vista=
  for _ in $(seq 1 100); do
    # Past the header line: an access Ruzi made.
    vista=$("$tablero" --file "$board" trace 2>/dev/null | sed 1d)
    [ -n "$vista" ] && break
    sleep 0.1
  done
  if [ -n "$clic" ] && [ -n "$vista" ]; then
    pulsar Ruzi 10 30 && pulsar Manual 10 20  # "Manual", then "Girar Izquierda"
    local salidas=
    for _ in $(seq 1 100); do
      salidas=$("$tablero" --file "$board" get outputs 2>/dev/null)
      [ "$salidas" = 1 ] && grep -q 'gruagiro1.bmp' "$tmp/error.$n" && break
      sleep 0.1
    done
    [ "$salidas" = 1 ] || falla "$nombre: the click did not reach the board (outputs '$salidas')"
    grep -q "Ruzi: gruagiro1.bmp: $clic; not drawn" "$tmp/error.$n" ||
      falla "$nombre: the picture of the click was not named: $(cat "$tmp/error.$n")"
    kill -0 $pid 2>/dev/null || falla "$nombre: Ruzi ended after the click"
  fi
  kill -TERM $pid 2>/dev/null
  local fin=no
  for _ in $(seq 1 100); do
    kill -0 $pid 2>/dev/null || { fin=si; break; }
    sleep 0.1
  done
  [ $fin = si ] || { falla "$nombre: SIGTERM did not end Ruzi"; kill -KILL $pid 2>/dev/null; }
  wait $pid 2>/dev/null
  [ -n "$vista" ] || falla "$nombre: the genuine io was not bound (empty trace): $(cat "$tmp/error.$n")"
  [ -e "$marca" ] && falla "$nombre: the planted libio.so ran"
  grep -q 'Ruzi: ruzi.bmp: not a regular file; not drawn' "$tmp/error.$n" ||
    falla "$nombre: the FIFO picture was not named: $(cat "$tmp/error.$n")"
  return 0
}

caso "absolute path" "" "$bin/Ruzi"
caso "relative path" "" "$rel/Ruzi"
caso "through a symlink" "" "$tmp/enlace/Ruzi"
caso "LD_LIBRARY_PATH=." . "$bin/Ruzi"
caso "LD_LIBRARY_PATH=\$PWD" "$tmp/trabajo" "$bin/Ruzi"
caso "LD_LIBRARY_PATH=/proc/self/cwd" /proc/self/cwd "$bin/Ruzi"
caso "click, gruagiro1.bmp a device" "" "$bin/Ruzi" "not a regular file"
# 300 wide, INT32_MIN high, 24 bits, no pixel data.
rm -f "$tmp/trabajo/gruagiro1.bmp"
printf 'BM\066\000\000\000\000\000\000\000\066\000\000\000\050\000\000\000\054\001\000\000\000\000\000\200\001\000\030\000' \
  >"$tmp/trabajo/gruagiro1.bmp"
head -c 24 /dev/zero >>"$tmp/trabajo/gruagiro1.bmp"
caso "click, gruagiro1.bmp of height INT32_MIN" "" "$bin/Ruzi" "declared size 300 x -2147483648 is no picture for this window"
exit $((fallos > 0))
