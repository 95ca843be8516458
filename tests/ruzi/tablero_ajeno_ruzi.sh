#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi against a board it cannot have, under an X display (run it with con_xvfb.sh):
#   tablero_ajeno_ruzi.sh <directory of Ruzi> <ayudante_tablero>
# 1. A user's file named as the board file: Ruzi runs as with no board and the file stays
#    byte for byte as it was.
# 2. The board held by another process past any board step while Ruzi's watcher waits for
#    it: SIGTERM still ends Ruzi promptly, saying what it skipped.
set -u
bin=$(cd "$1" && pwd)
ayudante=$2
tmp=$(mktemp -d)
pid=""
retiene=""
fallos=0
fin() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$retiene" ] && kill -KILL "$retiene" 2>/dev/null
  rm -rf "$tmp"
}
trap fin EXIT
fallo() { echo "FALLO: $*" >&2; fallos=$((fallos + 1)); }
bien() { echo "ok: $*"; }

# Starts Ruzi on board file $1; its standard error goes to $tmp/errores.
arrancar() {
  (cd "$bin" && IO_SIM_FILE=$1 exec ./Ruzi 2>"$tmp/errores") &
  pid=$!
  sleep 2
}

# Sends SIGTERM and waits up to $1 seconds; prints the milliseconds it took.
terminar() {
  local t0 hasta
  t0=$(date +%s%N)
  kill -TERM "$pid"
  hasta=$((t0 + $1 * 1000000000))
  while kill -0 "$pid" 2>/dev/null && [ "$(date +%s%N)" -lt $hasta ]; do sleep 0.02; done
  if kill -0 "$pid" 2>/dev/null; then
    echo -1
  else
    echo $(( ($(date +%s%N) - t0) / 1000000 ))
  fi
  wait "$pid" 2>/dev/null
  pid=""
}

# 1.
notas=$tmp/notas.txt
printf 'shopping: bread, milk\n' >"$notas"
chmod 644 "$notas"
cp -p "$notas" "$tmp/copia"
arrancar "$notas"
ms=$(terminar 10)
[ "$ms" -ge 0 ] && bien "ended on SIGTERM" || fallo "did not end on SIGTERM"
cmp -s "$notas" "$tmp/copia" && bien "the user's file is as it was" || fallo "the user's file was changed"
[ "$(stat -c %a "$notas")" = 644 ] && bien "its mode too" || fallo "its mode was changed"
grep -q "$notas is not a board file" "$tmp/errores" && bien "said so" || fallo "no message: $(cat "$tmp/errores")"

# 2. A holder that keeps the board (alive, not stopped) costs the watcher a wait of two
# seconds; SIGTERM comes within it.
tablero=$tmp/tablero
arrancar "$tablero"
IO_SIM_FILE=$tablero "$ayudante" retener >"$tmp/retiene" &
retiene=$!
for _ in $(seq 100); do grep -q held "$tmp/retiene" && break; sleep 0.02; done
sleep 0.8
ms=$(terminar 10)
echo "Ruzi ended $ms ms after SIGTERM"
[ "$ms" -ge 0 ] && [ "$ms" -lt 5000 ] && bien "ended promptly with the board stuck" || fallo "did not end promptly ($ms ms)"
grep -q "left behind" "$tmp/errores" && bien "said what it skipped" || fallo "no word of the stuck watcher: $(cat "$tmp/errores")"

[ $fallos -eq 0 ]
