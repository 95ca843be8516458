#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Our io.dll over a COM port under Wine: the native bridge bench (the firmware on the
# simulated chip, its UART a pseudo terminal) linked as COM5 of the Wine prefix
# (dosdevices/com5 -> the terminal), and a Windows program with IO_BOARD=COM5.
#   puente_wine.sh cliente todas_primitivas_win.exe WINEPREFIX WORKDIR
#     the client's output and the board's changes equal those of the native client on
#     the simulated board directly
#   puente_wine.sh ruzi Ruzi.exe WINEPREFIX WORKDIR ayudante_wine.exe     (needs DISPLAY)
#     "Manual", "Girar Izquierda" put 1 on the board behind the bridge; limit 1 stops the
#     motor (the watcher over COM5); "Salir" ends the program
# RUZI_NATIVO names the native build's folder (pruebas/banco_puente, bin/tablero,
# pruebas/todas_primitivas); without it the test is skipped (exit 77).
set -uo pipefail
modo=$1 exe=$2 prefijo=$3 obra=$4 ayudante=${5:-}
aqui=$(cd "$(dirname "$0")" && pwd)
ejecutar="$aqui/wine_ejecutar.sh"
nativo=${RUZI_NATIVO:-}
if [ -z "$nativo" ] || [ ! -x "$nativo/pruebas/banco_puente" ] || [ ! -x "$nativo/bin/tablero" ]; then
  echo "no native build with the bridge bench (RUZI_NATIVO=$nativo): skipped"
  exit 77
fi
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
rm -rf "$obra"
mkdir -p "$obra"
export WINEPREFIX=$prefijo
if [ ! -f "$WINEPREFIX/system.reg" ]; then  # as wine_ejecutar.sh makes it
  mkdir -p "$WINEPREFIX"
  ( flock 9; [ -f "$WINEPREFIX/system.reg" ] || { DISPLAY= wineboot -i >/dev/null 2>&1; wineserver -w; } ) 9>"$WINEPREFIX.lock"
fi
com="$WINEPREFIX/dosdevices/com5"
if [ -e "$com" ] && [ ! -L "$com" ]; then
  echo "FALLO: $com exists and is not a link; left alone"
  exit 1
fi
export IO_SIM_FILE=$obra/puente.tablero
"$nativo/pruebas/banco_puente" --enlace "$com" >"$obra/banco.txt" 2>&1 &
banco=$!
terminar() {
  kill -TERM "$banco" 2>/dev/null
  wait "$banco" 2>/dev/null
  rm -f "$IO_SIM_FILE"
}
trap terminar EXIT
for _ in $(seq 100); do grep -q '^terminal ' "$obra/banco.txt" 2>/dev/null && break; sleep 0.1; done
grep -q '^terminal ' "$obra/banco.txt" || { falla "the bench did not start: $(cat "$obra/banco.txt")"; exit 1; }
echo "COM5 -> $(readlink "$com")"

preparar() { # board file
  IO_SIM_FILE=$1 "$nativo/bin/tablero" set model off &&
    IO_SIM_FILE=$1 "$nativo/bin/tablero" set inputs 0x41 &&
    IO_SIM_FILE=$1 "$nativo/bin/tablero" set analog 1 10 && IO_SIM_FILE=$1 "$nativo/bin/tablero" set analog 2 100 &&
    IO_SIM_FILE=$1 "$nativo/bin/tablero" set analog 3 200 && IO_SIM_FILE=$1 "$nativo/bin/tablero" set analog 4 255
}

if [ "$modo" = cliente ]; then
  [ -x "$nativo/pruebas/todas_primitivas" ] || { echo "no native todas_primitivas: skipped"; exit 77; }
  preparar "$IO_SIM_FILE" || { falla "board file"; exit 1; }
  IO_BOARD=COM5 timeout 60 "$ejecutar" "$exe" >"$obra/windows.txt" 2>"$obra/windows.err"
  rc=$?
  [ "$rc" = 0 ] || falla "the Windows client ended with $rc: $(cat "$obra/windows.err")"
  grep -q "COM5" "$obra/windows.err" || falla "io.dll did not say it uses COM5: $(cat "$obra/windows.err")"
  directo=$obra/directo.tablero
  preparar "$directo" || { falla "board file"; exit 1; }
  env -u IO_BOARD IO_SIM_FILE="$directo" "$nativo/pruebas/todas_primitivas" >"$obra/nativo.txt" 2>/dev/null
  if diff "$obra/nativo.txt" "$obra/windows.txt" >"$obra/diferencias.txt"; then
    echo "the Windows client over COM5 reads what the native one reads on the simulated board ($(wc -l <"$obra/windows.txt") lines)"
  else
    falla "the outputs differ: $(cat "$obra/diferencias.txt")"
  fi
  sleep 0.5
  salidas=$(IO_SIM_FILE=$IO_SIM_FILE "$nativo/bin/tablero" get outputs)
  [ "$salidas" = 0 ] || falla "the board behind the bridge ends with outputs $salidas, expected 0"
  rm -f "$directo"
  exit $((fallos > 0))
fi

# ---- Ruzi.exe over COM5 ----
[ -n "${DISPLAY:-}" ] || { echo "FALLO: no DISPLAY (run under scripts/con_xvfb.sh)"; exit 1; }
bin=$(cd "$(dirname "$exe")" && pwd)
[ -n "$ayudante" ] || { echo "FALLO: no ayudante_wine.exe given" >&2; exit 1; }
mkdir -p "$obra/programa"
cp "$bin/Ruzi.exe" "$bin/io.dll" "$obra/programa/"
cp "$bin"/*.bmp "$obra/"
cd "$obra"
preparar "$IO_SIM_FILE" && IO_SIM_FILE=$IO_SIM_FILE "$nativo/bin/tablero" set inputs 0 || { falla "board file"; exit 1; }
salidas() { IO_SIM_FILE=$IO_SIM_FILE "$nativo/bin/tablero" get outputs; }
esperar_salidas() { # value, tries of 0.2 s
  local s=""
  for _ in $(seq "$2"); do s=$(salidas); [ "$s" = "$1" ] && return 0; sleep 0.2; done
  echo "$s"; return 1
}
IO_BOARD=COM5 "$ejecutar" "$obra/programa/Ruzi.exe" >"$obra/ruzi.out" 2>"$obra/ruzi.err" &
ruzi=$!
clic() { # window title, button caption
  local xy x y
  xy=$(env -u IO_BOARD "$ejecutar" "$ayudante" boton "$1" "$2") || { falla "no button \"$2\" in \"$1\""; return 1; }
  read -r x y <<<"$xy"
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5
}
env -u IO_BOARD "$ejecutar" "$ayudante" ventana Ruzi 40 >/dev/null || { falla "main window did not appear: $(cat "$obra/ruzi.err")"; kill "$ruzi"; exit 1; }
sleep 1
clic Ruzi Manual
env -u IO_BOARD "$ejecutar" "$ayudante" ventana Manual 10 >/dev/null || falla "\"Manual\" did not show the manual window"
for w in $(xdotool search --name '^Manual$' 2>/dev/null); do xdotool windowmove "$w" 380 250; done
sleep 0.5
clic Manual "Girar Izquierda"
visto=$(esperar_salidas 1 40) && echo "Girar Izquierda: the board behind COM5 shows 1" || falla "after \"Girar Izquierda\" the board shows $visto, expected 1"
IO_SIM_FILE=$IO_SIM_FILE "$nativo/bin/tablero" set inputs 1
visto=$(esperar_salidas 0 40) && echo "the manual watcher stopped the motor at limit 1 over COM5" || falla "after limit 1 the board shows $visto, expected 0"
IO_SIM_FILE=$IO_SIM_FILE "$nativo/bin/tablero" set inputs 0
clic Ruzi Salir
for _ in $(seq 100); do kill -0 "$ruzi" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$ruzi" 2>/dev/null; then
  falla "Ruzi.exe still runs after \"Salir\""
  kill "$ruzi"
else
  wait "$ruzi"; rc=$?
  [ "$rc" = 0 ] || falla "exit code $rc after \"Salir\", expected 0"
fi
grep -q "stopped answering\|closed the stream\|not there" "$obra/ruzi.err" && falla "the link failed: $(cat "$obra/ruzi.err")"
[ $fallos = 0 ] && echo "Ruzi.exe over COM5: Manual, Girar Izquierda, the watcher at the limit, Salir"
exit $((fallos > 0))
