#!/usr/bin/env bash
# Ruzi started from a working directory that holds a planted libio.so (and hostile
# pictures: a FIFO as ruzi.bmp, /dev/zero as gruagiro1.bmp), by an absolute path, a
# relative one, through a symlink, with LD_LIBRARY_PATH reaching the working directory: it
# binds the genuine libio.so beside it (its watcher's reads reach the simulated board), the
# planted one never runs, and SIGTERM ends it. Needs a display (run under con_xvfb.sh).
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

caso() { # NAME LD_LIBRARY_PATH COMMAND
  local nombre=$1 ld=$2 orden=$3
  n=$((n + 1))
  local board=$tmp/tablero.$n marca=$tmp/marca.$n
  (cd "$tmp/trabajo" && IO_SIM_FILE=$board IO_MARCA=$marca LD_LIBRARY_PATH=$ld exec "$orden") \
    >"$tmp/salida.$n" 2>"$tmp/error.$n" &
  local pid=$! vista=
  for _ in $(seq 1 100); do
    vista=$("$tablero" --file "$board" trace 2>/dev/null)
    [ -n "$vista" ] && break
    sleep 0.1
  done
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
exit $((fallos > 0))
