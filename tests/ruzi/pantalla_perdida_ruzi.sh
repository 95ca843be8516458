#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi when its session goes (run it with con_xvfb.sh --wm, which gives CON_XVFB_PID):
#   pantalla_perdida_ruzi.sh <directory of Ruzi> <tablero_ruzi_ayuda> [<tablero>]
# 1. The X server stopped (SIGSTOP), so that closing a window blocks in Xlib; SIGTERM still
#    ends Ruzi, the outputs as they were.
# 2. The X server killed under Ruzi with a motor on: Ruzi ends within a second with one
#    line on standard error, switches nothing (the motor stays as it was) and releases io.
# With the board tool, Ruzi is on a served board (`tablero servir`, IO_BOARD=unix:PATH):
# the release is seen there, as the session's goodbye; the outputs are then the server's
# fail-safe's to switch, and are not checked.
set -u
bin=$(cd "$1" && pwd)
ayuda=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
tablero=${3:-}
tmp=$(mktemp -d)
export IO_SIM_FILE=$tmp/tablero
pid=""
servidor=""
. "$(dirname "${BASH_SOURCE[0]}")/ventanas_ruzi.sh"
fin() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$servidor" ] && kill -TERM "$servidor" 2>/dev/null && wait "$servidor"
  kill -CONT "$CON_XVFB_PID" 2>/dev/null
  rm -rf "$tmp"
}
trap fin EXIT

# Milliseconds until Ruzi ends, up to $1 seconds (-1: it did not).
hasta_que_termine() {
  local t0=$(date +%s%N) limite=$(( $(date +%s%N) + $1 * 1000000000 ))
  while kill -0 "$pid" 2>/dev/null && [ "$(date +%s%N)" -lt $limite ]; do sleep 0.01; done
  if kill -0 "$pid" 2>/dev/null; then echo -1; else echo $(( ($(date +%s%N) - t0) / 1000000 )); fi
}

# The outputs as they were: not a served board's to check (its fail-safe decides).
salidas_siguen() {
  if [ -n "$tablero" ]; then
    bien "outputs: the server's fail-safe's"
  else
    salidas_son 1 && bien "$1" || fallo "outputs changed: $("$ayuda" salidas)"
  fi
}

# The served board's word that Ruzi's session ended by its goodbye (io released).
despedida() {
  [ -n "$tablero" ] || return 0
  esperar 3 grep -q "(pid $1) left: said goodbye" "$tmp/servidor" && bien "io released: the session said goodbye" ||
    fallo "no goodbye from Ruzi's session: $(cat "$tmp/servidor")"
}

if [ -n "$tablero" ]; then
  "$tablero" --file "$IO_SIM_FILE" servir --socket "$tmp/s.sock" >"$tmp/servidor" 2>&1 &
  servidor=$!
  esperar 5 test -S "$tmp/s.sock" || { fallo "tablero servir did not start: $(cat "$tmp/servidor")"; exit 1; }
  export IO_BOARD=unix:$tmp/s.sock
fi

# Ruzi started, its manual window open and motor 1 switched on (output 1).
arrancar() {
  "$ayuda" reiniciar && "$ayuda" modelo 0 || { fallo "board file"; exit 1; }
  (cd "$bin" && exec ./Ruzi >"$tmp/salida" 2>"$tmp/errores") &
  pid=$!
  esperar 10 visible Ruzi || { fallo "main window did not appear"; exit 1; }
  pulsar Ruzi 10 30 && esperar 5 visible Manual || { fallo "manual window did not open"; exit 1; }
  xdotool windowmove "$(ventana Manual)" 20 320
  sleep 0.3
  pulsar Manual 10 20 && esperar 5 salidas_son 1 || fallo "motor 1 did not start: $("$ayuda" salidas)"
}

# 1.
arrancar
kill -STOP "$CON_XVFB_PID"
kill -TERM "$pid"
ms=$(hasta_que_termine 10)
echo "with the X server stopped, Ruzi ended $ms ms after SIGTERM"
[ "$ms" -ge 0 ] && bien "SIGTERM ends Ruzi while its display does not answer" ||
  fallo "SIGTERM did not end Ruzi with its display stopped: $(cat "$tmp/errores")"
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
despedida "$pid"
pid=""
kill -CONT "$CON_XVFB_PID"
salidas_siguen "outputs as they were"

# 2.
arrancar
kill -KILL "$CON_XVFB_PID"
ms=$(hasta_que_termine 10)
echo "Ruzi ended $ms ms after its X server"
[ "$ms" -ge 0 ] || kill -KILL "$pid"
[ "$ms" -ge 0 ] && [ "$ms" -le 1000 ] && bien "ended within a second of its display" ||
  fallo "did not end within a second of its display ($ms ms): $(cat "$tmp/errores")"
wait "$pid"
codigo=$?
despedida "$pid"
pid=""
[ $codigo -ne 0 ] && [ $codigo -lt 128 ] && bien "ended with code $codigo, not by a signal" ||
  fallo "exit code $codigo"
lineas=$(grep -vc '^io: ' "$tmp/errores")  # the library's own lines say which board
[ "$lineas" = 1 ] && grep -q '^Ruzi: .*display' "$tmp/errores" && bien "one line: $(grep -v '^io: ' "$tmp/errores")" ||
  fallo "not one line about the display: $(cat "$tmp/errores")"
salidas_siguen "switched nothing"

[ $fallos -eq 0 ]
