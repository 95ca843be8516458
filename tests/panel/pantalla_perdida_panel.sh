#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The panel when its session goes (run it with con_xvfb.sh, which gives CON_XVFB_PID):
#   pantalla_perdida_panel.sh <panel_tablero>
# 1. SIGTERM with its X server stopped ends it. 2. Its X server killed under it: it ends
# within a second, with one line on standard error and an exit code of its own.
set -u
panel=$1
tmp=$(mktemp -d)
pid=""
fallos=0
fallo() { echo "FALLO: $*" >&2; fallos=$((fallos + 1)); }
bien() { echo "ok: $*"; }
fin() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  kill -CONT "$CON_XVFB_PID" 2>/dev/null
  rm -rf "$tmp"
}
trap fin EXIT

arrancar() {
  "$panel" "$tmp/tablero" >/dev/null 2>"$tmp/errores" &
  pid=$!
  for _ in $(seq 200); do
    [ -n "$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null)" ] && return 0
    sleep 0.05
  done
  fallo "the panel's window did not appear: $(cat "$tmp/errores")"
  exit 1
}

# Milliseconds until the panel ends, up to $1 seconds (-1: it did not; it is killed then).
hasta_que_termine() {
  local t0=$(date +%s%N) limite=$(( $(date +%s%N) + $1 * 1000000000 ))
  while kill -0 "$pid" 2>/dev/null && [ "$(date +%s%N)" -lt $limite ]; do sleep 0.01; done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; echo -1; else echo $(( ($(date +%s%N) - t0) / 1000000 )); fi
}

# 1.
arrancar
kill -STOP "$CON_XVFB_PID"
kill -TERM "$pid"
ms=$(hasta_que_termine 10)
wait "$pid" 2>/dev/null
pid=""
kill -CONT "$CON_XVFB_PID"
[ "$ms" -ge 0 ] && bien "SIGTERM ends the panel while its display does not answer ($ms ms)" ||
  fallo "SIGTERM did not end the panel with its display stopped"

# 2.
arrancar
kill -KILL "$CON_XVFB_PID"
ms=$(hasta_que_termine 10)
wait "$pid"
codigo=$?
pid=""
echo "the panel ended $ms ms after its X server, code $codigo"
[ "$ms" -ge 0 ] && [ "$ms" -le 1000 ] && bien "ended within a second of its display" ||
  fallo "did not end within a second of its display ($ms ms)"
[ $codigo -ne 0 ] && [ $codigo -lt 128 ] && bien "exit code $codigo" || fallo "exit code $codigo"
[ "$(wc -l <"$tmp/errores")" = 1 ] && grep -q '^panel_tablero: .*display' "$tmp/errores" &&
  bien "one line: $(cat "$tmp/errores")" || fallo "not one line about the display: $(cat "$tmp/errores")"

[ $fallos -eq 0 ]
