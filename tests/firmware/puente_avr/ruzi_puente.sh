#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi over the USB bridge on the simulated chip, under an X display (con_xvfb.sh --wm):
#   ruzi_puente.sh <directory of Ruzi> <tablero_ruzi_ayuda> <banco_puente> <tablero> <scratch dir>
# The bench runs the firmware with its pins on its own board file; Ruzi drives it with
# IO_BOARD naming the bench's terminal. The manual watcher stops the motor at its limit,
# the automatic one reverses it, "Salir" ends the program, and the watcher keeps its
# 500 ms period (the board's reads under control 3, counted over a few seconds).
set -u
bin=$(cd "$1" && pwd)
ayuda=$2
banco=$3
tablero=$4
mkdir -p "$5"
trabajo=$(cd "$5" && pwd)
export IO_SIM_FILE=$trabajo/puente.tablero
enlace=$trabajo/ttyPUENTE
rm -f "$IO_SIM_FILE" "$enlace"
pid="" pid_banco=""
. "$(dirname "${BASH_SOURCE[0]}")/../../ruzi/ventanas_ruzi.sh"

fin() {
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  [ -n "$pid_banco" ] && kill -0 "$pid_banco" 2>/dev/null && kill -TERM "$pid_banco" 2>/dev/null
  wait 2>/dev/null
  rm -f "$IO_SIM_FILE"
}
trap fin EXIT

"$banco" --enlace "$enlace" >"$trabajo/banco.txt" 2>&1 &
pid_banco=$!
esperar 10 test -e "$enlace" || { fallo "the bench did not start"; exit 1; }
"$ayuda" modelo 0
(cd "$bin" && IO_BOARD=$enlace exec ./Ruzi >"$trabajo/salida.txt" 2>&1) &
pid=$!
esperar 10 visible Ruzi || { fallo "main window did not appear"; cat "$trabajo/salida.txt" >&2; exit 1; }
bien "Ruzi started over the bridge (pid $pid)"

pulsar Ruzi 10 30  # "Manual"
esperar 5 visible Manual && bien "Manual shown" || fallo "Manual not shown"
xdotool windowmove "$(ventana Manual)" 20 320
sleep 0.3
pulsar Manual 10 20  # "Girar Izquierda"
esperar 5 salidas_son 1 && bien "Girar Izquierda: the board behind the bridge gets 1" || fallo "board has $("$ayuda" salidas), not 1"
"$ayuda" entradas 1  # left turning limit reached
esperar 3 salidas_son 0 && bien "manual watcher: limit 1 stops the motor over the bridge" || fallo "board has $("$ayuda" salidas) after limit 1 in manual mode"
"$ayuda" entradas 0

# The watcher's period: its digital reads (control 3, read, control 1, read) reach the
# board through the pins; count the board's status reads over 3 s.
"$tablero" set runs off
"$tablero" clear
sleep 3
lecturas=$("$tablero" trace | grep -c "	R	889	")
"$tablero" set runs on
# 6 watcher cycles in 3 s, 2 reads each: a loaded machine gets its slack.
if [ "$lecturas" -ge 8 ] && [ "$lecturas" -le 16 ]; then
  bien "watcher period kept over the bridge ($lecturas status reads in 3 s)"
else
  fallo "watcher made $lecturas status reads in 3 s (6 cycles of 2 expected)"
fi

pulsar Ruzi 200 30  # "Automatico"
esperar 5 visible Automatico && bien "Automatico shown" || fallo "Automatico not shown"
xdotool windowmove "$(ventana Automatico)" 20 640
sleep 0.3
pulsar Automatico 10 20  # "Girar Izquierda"
esperar 5 salidas_son 1 && bien "automatic Girar Izquierda: board gets 1" || fallo "board has $("$ayuda" salidas), not 1"
"$ayuda" entradas 1
esperar 3 salidas_son 2 && bien "automatic watcher: limit 1 reverses the motor over the bridge" || fallo "board has $("$ayuda" salidas) after limit 1 in automatic mode"
"$ayuda" entradas 0
pulsar Automatico 200 170  # "Volver"
esperar 5 salidas_son 0 && bien "Volver writes 0" || fallo "board has $("$ayuda" salidas) after Volver"
pulsar Ruzi 100 100  # "Salir"
esperar 8 muerto && bien "Salir ends the program" || fallo "still running after Salir"
if grep -q "stopped answering\|closed the stream\|not there" "$trabajo/salida.txt"; then
  fallo "the link failed during the run: $(cat "$trabajo/salida.txt")"
fi
[ $fallos = 0 ] && echo "all passed" || echo "$fallos failed"
exit $((fallos > 0))
