#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tools that run until stopped end within a second of SIGTERM or SIGHUP, as a session's
# end sends them (a lab PC's logout must not leave them behind):
#   termina_con_senal.sh <tablero> <comprobar_placa>
set -u
tablero=$1 comprobar=$2
tmp=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
export IO_SIM_FILE=$tmp/tablero
unset IO_BOARD
fallos=0
while IFS='|' read -r senal orden; do
  # shellcheck disable=SC2086  # the command's words
  # exec: $! is then the tool itself, not a shell around it that a signal would end alone.
  eval "exec $orden" >"$tmp/salida" 2>&1 &
  pid=$!
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { echo "FALLO: $orden ended by itself: $(cat "$tmp/salida")"; fallos=$((fallos + 1)); pid=""; continue; }
  t0=$(date +%s%N)
  kill -"$senal" "$pid"
  while kill -0 "$pid" 2>/dev/null && [ $(( $(date +%s%N) - t0 )) -lt 5000000000 ]; do sleep 0.01; done
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  if kill -0 "$pid" 2>/dev/null; then
    echo "FALLO: $orden still running 5 s after SIG$senal"
    fallos=$((fallos + 1))
  elif [ $ms -gt 1000 ]; then
    echo "FALLO: $orden ended $ms ms after SIG$senal"
    fallos=$((fallos + 1))
  else
    echo "ok: $orden ended $ms ms after SIG$senal"
  fi
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
done <<CASOS
TERM|"$tablero" watch
HUP|"$tablero" watch
TERM|"$tablero" servir --socket "$tmp/s.sock"
HUP|"$tablero" servir --socket "$tmp/s2.sock"
TERM|"$comprobar" wait 60000
HUP|"$comprobar" output 1 wait 60000
CASOS
[ $fallos -eq 0 ]
