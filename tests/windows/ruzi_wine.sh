#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi.exe under Wine on the display that DISPLAY names (scripts/probar_windows.sh starts
# Xvfb with a window manager): the windows appear, the picture window ("Ruzi - Imagen")
# shows "ruzi.bmp",
# "Manual" then "Girar Izquierda" (real mouse clicks through X) put 1 on the simulated
# board and "gruagiro1.bmp" in the picture window, "Salir" writes 0 last and the program
# ends with exit code 0. The program lies in WORKDIR/programa with the genuine io.dll; the
# working directory (WORKDIR: the pictures, and a planted io.dll) must not give its io.dll.
# Screenshots are left in WORKDIR (pantalla_*.png).
#   ruzi_wine.sh BINDIR ayudante_wine.exe PLANTED_io.dll WORKDIR
set -uo pipefail
bin=$1 ayudante=$2 plantado=$3 obra=$4
aqui=$(cd "$(dirname "$0")" && pwd)
ejecutar="$aqui/wine_ejecutar.sh"
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
[ -n "${DISPLAY:-}" ] || { echo "FALLO: no DISPLAY (run under scripts/con_xvfb.sh)"; exit 1; }

rm -rf "$obra"
mkdir -p "$obra/programa"
cp "$bin/Ruzi.exe" "$bin/io.dll" "$obra/programa/"
cp "$bin"/*.bmp "$obra/"
cp "$plantado" "$obra/io.dll"
cd "$obra"
ayuda() { "$ejecutar" "$ayudante" "$@"; }

# The picture window where nothing else lies (SDL 1.2 honours this placement hint).
export SDL_VIDEO_WINDOW_POS=800,600

# Holds the board (reset, crane model off) for the whole run, so its trace outlives Ruzi.
ayuda tablero mantener "$obra/fin" 200 >"$obra/tablero.txt" 2>&1 &
sostenedor=$!
for _ in $(seq 100); do grep -q '^listo' "$obra/tablero.txt" 2>/dev/null && break; sleep 0.2; done
grep -q '^listo' "$obra/tablero.txt" || { falla "board holder did not start: $(cat "$obra/tablero.txt")"; exit 1; }

"$ejecutar" "$obra/programa/Ruzi.exe" >"$obra/ruzi.out" 2>"$obra/ruzi.err" &
ruzi=$!

terminar() {
  touch "$obra/fin"
  kill "$ruzi" 2>/dev/null
  wait "$sostenedor" 2>/dev/null
}

captura() { import -window root "$obra/pantalla_$1.png" 2>/dev/null; }

# Compares the 300 x 300 picture window with a BMP; fewer than 1% of pixels may differ.
comparar_imagen() { # bmp, label
  local rect x y
  rect=$(ayuda clase SDL_app 10) || { falla "$2: no picture window"; return; }
  read -r x y _ _ <<<"$rect"
  convert "$obra/pantalla_$2.png" -crop "300x300+$x+$y" +repage "$obra/ventana_$2.png"
  convert "$1" -crop 300x300+0+0 +repage "$obra/esperada_$2.png"
  local distintos
  distintos=$(compare -metric AE "$obra/esperada_$2.png" "$obra/ventana_$2.png" null: 2>&1 | awk '{print int($1)}')
  echo "$2: picture window at $x,$y, $distintos of 90000 pixels differ from $(basename "$1")"
  [ -n "$distintos" ] && [ "$distintos" -lt 900 ] || falla "$2: the picture window does not show $(basename "$1")"
}

clic() { # window title, button caption
  local xy x y
  xy=$(ayuda boton "$1" "$2") || { falla "no button \"$2\" in \"$1\""; return 1; }
  read -r x y <<<"$xy"
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5
}

principal=$(ayuda ventana Ruzi 40) || { falla "main window \"Ruzi\" did not appear"; terminar; exit 1; }
echo "main window: $principal"
sleep 1
captura inicio
comparar_imagen "$obra/ruzi.bmp" inicio
ayuda oculta Manual 0 >/dev/null || falla "the manual window is visible before \"Manual\""
# The picture window has a title of its own (not SDL's "SDL_app"), here and under X.
imagen=$(ayuda ventana "Ruzi - Imagen" 5) || falla "no window titled \"Ruzi - Imagen\""
[ "$imagen" = "$(ayuda clase SDL_app 5)" ] || falla "\"Ruzi - Imagen\" is not the picture window"
xdotool search --name '^Ruzi - Imagen$' >/dev/null 2>&1 || falla "X has no window named \"Ruzi - Imagen\""

clic Ruzi Manual
manual=$(ayuda ventana Manual 10) || falla "\"Manual\" did not show the manual window"
echo "manual window: ${manual:-none}"
# Keep it clear of the main window and the picture window.
for w in $(xdotool search --name '^Manual$' 2>/dev/null); do xdotool windowmove "$w" 380 250; done
sleep 0.5

clic Manual "Girar Izquierda"
salidas=""
for _ in $(seq 25); do
  salidas=$(ayuda tablero salidas)
  [ "$salidas" = 1 ] && break
  sleep 0.2
done
[ "$salidas" = 1 ] || falla "after \"Girar Izquierda\" the board shows $salidas, expected 1"
sleep 0.5
captura girar
comparar_imagen "$obra/gruagiro1.bmp" girar

clic Ruzi Salir
rc=""
for _ in $(seq 100); do
  if ! kill -0 "$ruzi" 2>/dev/null; then break; fi
  sleep 0.2
done
if kill -0 "$ruzi" 2>/dev/null; then
  falla "Ruzi.exe still runs after \"Salir\""
else
  wait "$ruzi"
  rc=$?
  [ "$rc" = 0 ] || falla "exit code $rc after \"Salir\", expected 0"
fi
datos=$(ayuda tablero datos | tr '\n' ' ')
echo "bytes written to 888: $datos"
ultimo=$(awk '{print $NF}' <<<"$datos")
[ "$ultimo" = 0 ] || falla "the last byte written to 888 is '$ultimo', expected 0"
grep -qw 1 <<<"$datos" || falla "1 was never written to 888"
[ -e "$obra/plantado_cargado.txt" ] && falla "Ruzi.exe loaded the io.dll planted in its working directory"
[ -s "$obra/ruzi.out" ] && echo "Ruzi standard output: $(cat "$obra/ruzi.out")"

terminar
[ $fallos = 0 ] && echo "Ruzi.exe under Wine: windows, pictures, Manual/Girar Izquierda, Salir, exit code ${rc:-?}"
exit $((fallos > 0))
