#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi end to end on the simulated board, under an X display (run it with con_xvfb.sh --wm):
#   extremo_ruzi.sh <directory of Ruzi> <tablero_ruzi_ayuda> <directory for screenshots> [<tablero>]
# Clicks through the windows with xdotool, checks the board's bytes and the picture
# window's pixels, ends with "Salir" (and, in a second run, with SIGTERM). With the board
# tool as a fourth argument, Ruzi reaches the board through `tablero servir`
# (IO_BOARD=unix:PATH) while the checks read the board file the server serves.
set -u
mkdir -p "$3"
bin=$(cd "$1" && pwd)
ayuda=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
capturas=$(cd "$3" && pwd)
export IO_SIM_FILE
IO_SIM_FILE=$(mktemp -u /tmp/ruzi_extremo_XXXXXX.tablero)
pid=""
. "$(dirname "${BASH_SOURCE[0]}")/ventanas_ruzi.sh"

servidor=""
fin() {
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  [ -n "$servidor" ] && kill -TERM "$servidor" 2>/dev/null && wait "$servidor"
  rm -f "$IO_SIM_FILE"
}
trap fin EXIT

vivo() { kill -0 "$pid" 2>/dev/null; }

# The picture window: the 300 x 300 window of Ruzi's process.
ventana_imagen() {
  local w
  for w in $(xdotool search --pid "$pid" 2>/dev/null); do
    if xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 300' &&
       xwininfo -id "$w" | grep -q 'Height: 300' &&
       xwininfo -id "$w" | grep -q 'IsViewable'; then
      echo "$w"; return 0
    fi
  done
  return 1
}

# The picture window shows BMP $1 pixel for pixel.
muestra() {
  local w
  w=$(ventana_imagen) || return 1
  import -window "$w" "$capturas/imagen_actual.png" 2>/dev/null || return 1
  [ "$(compare -metric AE "$capturas/imagen_actual.png" "$bin/$1" null: 2>&1)" = "0" ]
}

captura() { # window title, file
  local w
  w=$(ventana "$1")
  [ -n "$w" ] && import -window "$w" "$capturas/$2" 2>/dev/null
}

arrancar() {
  "$ayuda" reiniciar && "$ayuda" modelo 0 || { fallo "board file"; exit 1; }
  (cd "$bin" && exec ./Ruzi >"$capturas/salida.txt" 2>&1) &
  pid=$!
  esperar 10 visible Ruzi || { fallo "main window did not appear"; exit 1; }
  esperar 10 ventana_imagen || { fallo "picture window did not appear"; exit 1; }
}

if [ -n "${4:-}" ]; then
  toma=$(mktemp -d /tmp/ruzi_extremo_XXXXXX)/tablero.sock
  "$4" --file "$IO_SIM_FILE" servir --socket "$toma" >"$capturas/servidor.txt" 2>&1 &
  servidor=$!
  esperar 10 test -S "$toma" || { fallo "the board server did not start"; cat "$capturas/servidor.txt"; exit 1; }
  export IO_BOARD=unix:$toma
  bien "the board served on $toma (pid $servidor)"
fi

# ---- First run: both control windows, the watcher in both modes, "Salir". ----
arrancar
bien "Ruzi started (pid $pid)"
esperar 5 muestra ruzi.bmp && bien "picture window shows ruzi.bmp" || fallo "picture window is not ruzi.bmp"
cp "$capturas/imagen_actual.png" "$capturas/imagen_ruzi.png" 2>/dev/null
captura Ruzi principal.png
# The picture window out of the way of the control windows (it is not redrawn when uncovered).
xdotool windowmove "$(ventana_imagen)" 960 700

pulsar Ruzi 10 30  # "Manual"
esperar 5 visible Manual && bien "Manual shown" || fallo "Manual not shown"
xdotool windowmove "$(ventana Manual)" 20 320
sleep 0.3
pulsar Manual 10 20  # "Girar Izquierda"
esperar 3 salidas_son 1 && bien "Girar Izquierda: board gets 1" || fallo "board has $("$ayuda" salidas), not 1"
esperar 3 muestra gruagiro1.bmp && bien "picture window shows gruagiro1.bmp" || fallo "picture window is not gruagiro1.bmp"
cp "$capturas/imagen_actual.png" "$capturas/imagen_giro1.png" 2>/dev/null
captura Manual manual.png

"$ayuda" entradas 1  # left turning limit reached
esperar 2 salidas_son 0 && bien "manual mode: limit 1 stops the motor" || fallo "board has $("$ayuda" salidas) after limit 1 in manual mode"
"$ayuda" entradas 0

# The other commands of the manual window: x y board-byte picture (stops keep the last one).
while read -r x y byte imagen nombre; do
  pulsar Manual "$x" "$y"
  esperar 3 salidas_son "$byte" || fallo "$nombre: board has $("$ayuda" salidas), not $byte"
  esperar 3 muestra "$imagen" || fallo "$nombre: picture window is not $imagen"
done <<'TABLA'
390 20 2 gruagiro2.bmp Girar_Derecha
10 70 6 gruacuerdaabajo.bmp Soltar_Cuerda
390 70 10 gruacuerdaarriba.bmp Recoger_Cuerda
10 120 26 gruabarradentro.bmp Rail_Atras
390 120 42 gruabarrafuera.bmp Rail_Adelante
200 20 40 gruabarrafuera.bmp Parar_Giro
200 70 32 gruabarrafuera.bmp Parar_Cuerda
200 120 0 gruabarrafuera.bmp Parar_Rail
TABLA
bien "the manual window's nine commands drive the board and show their pictures"

pulsar Ruzi 200 30  # "Automatico"
esperar 5 visible Automatico && bien "Automatico shown" || fallo "Automatico not shown"
xdotool windowmove "$(ventana Automatico)" 20 640
sleep 0.3
captura Automatico automatico.png
pulsar Automatico 10 20  # "Girar Izquierda"
esperar 3 salidas_son 1 && bien "automatic Girar Izquierda: board gets 1" || fallo "board has $("$ayuda" salidas), not 1"
"$ayuda" entradas 1
esperar 2 salidas_son 2 && bien "automatic mode: limit 1 reverses the motor" || fallo "board has $("$ayuda" salidas) after limit 1 in automatic mode"
"$ayuda" entradas 0
import -window root "$capturas/pantalla.png" 2>/dev/null

pulsar Automatico 200 170  # "Volver"
esperar 3 salidas_son 0 && bien "Volver writes 0" || fallo "board has $("$ayuda" salidas) after Volver"
esperar 3 no_visible Automatico && bien "Volver hides the window" || fallo "Automatico still shown after Volver"

# The watcher rewrites the kept motor on every cycle while limit 1 is active: "Salir" must
# still leave 0 as the last byte.
"$ayuda" entradas 1
esperar 2 salidas_son 2 || fallo "watcher did not react before Salir"
antes=$("$ayuda" ultimo)
pulsar Ruzi 100 100  # "Salir"
esperar 5 muerto && bien "Salir ends the program" || fallo "still running after Salir"
wait "$pid"; rc=$?
pid=""
[ "$rc" = 0 ] && bien "exit code 0" || fallo "exit code $rc"
ultimo=$("$ayuda" ultimo)
sleep 1.2
datos=$("$ayuda" datos "$antes")
[ "$("$ayuda" ultimo)" = "$ultimo" ] && bien "nothing reaches the board after the end" || fallo "board accessed after the end"
[ "${datos% }" != "" ] && [ "${datos##* }" = "" ] && datos=${datos% }
[ "${datos##* }" = 0 ] && salidas_son 0 && bien "last byte 0 (writes after Salir: $datos)" || fallo "last bytes $datos"

# ---- Second run: SIGTERM ends it as the close box does, writing nothing. ----
arrancar
pulsar Ruzi 10 30
esperar 5 visible Manual || fallo "Manual not shown (second run)"
pulsar Manual 390 20  # "Girar Derecha"
esperar 3 salidas_son 2 || fallo "Girar Derecha did not write 2"
antes=$("$ayuda" ultimo)
kill -TERM "$pid"
esperar 5 muerto && bien "SIGTERM ends the program" || fallo "still running after SIGTERM"
wait "$pid"; rc=$?
pid=""
[ "$rc" = 0 ] && bien "exit code 0 after SIGTERM" || fallo "exit code $rc after SIGTERM"
[ "$("$ayuda" ultimo)" = "$antes" ] && salidas_son 2 && bien "SIGTERM leaves the board as it was" || fallo "board changed on SIGTERM"

# ---- Third run: Ctrl+C (SIGINT) likewise. ----
arrancar
kill -INT "$pid"
esperar 5 muerto && bien "SIGINT ends the program" || fallo "still running after SIGINT"
wait "$pid"; rc=$?
pid=""
[ "$rc" = 0 ] && bien "exit code 0 after SIGINT" || fallo "exit code $rc after SIGINT"

if [ -n "$servidor" ]; then
  kill -TERM "$servidor"; wait "$servidor"; rc=$?
  servidor=""
  [ "$rc" = 0 ] && bien "the board server ended cleanly" || fallo "the board server: exit code $rc"
  grep -q "connected" "$capturas/servidor.txt" && bien "the server saw Ruzi" || fallo "no client in the server's output"
  [ ! -e "$toma" ] && bien "its socket is removed" || fallo "its socket is left behind"
  rmdir "$(dirname "$toma")" 2>/dev/null
fi
[ $fallos = 0 ] && echo "all passed" || echo "$fallos failures"
exit $fallos
