#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Spanish on Windows, under Wine in a prefix of its own (DISPLAY: scripts/probar_windows.sh
# starts Xvfb with a window manager): with a Spanish user (LANG=es_ES.UTF-8; LC_ALL too,
# for a host without that locale, where Wine would fall back to English) the messages
# come from the catalogue built in:
#   tablero.exe --help describes Windows in Spanish, in UTF-8 when written to a file;
#   LANGUAGE=en forces English for that user, LANGUAGE=es Spanish for an English one;
#   a console program's board line from io.dll is Spanish;
#   Ruzi.exe on a board io.dll cannot drive: the box "Ruzi: problema con la placa" in
#   Spanish (one screenshot in WORKDIR, pantalla_espanol.png).
#   espanol.sh BINDIR ayudante_wine.exe cliente_enlazado.exe WORKDIR
set -uo pipefail
bin=$1 ayudante=$2 consola=$3 obra=$4
aqui=$(cd "$(dirname "$0")" && pwd)
ejecutar="$aqui/wine_ejecutar.sh"
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
[ -n "${DISPLAY:-}" ] || { echo "FALLO: no DISPLAY (run under scripts/con_xvfb.sh)"; exit 1; }
rm -rf "$obra"
mkdir -p "$obra"
export WINEPREFIX=$obra/wine WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset LANGUAGE LC_MESSAGES IO_BOARD
export LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8
trap 'wineserver -k 2>/dev/null' EXIT
ayuda() { "$ejecutar" "$ayudante" "$@"; }

# tablero.exe --help, for a Spanish user, for one who forces English, and forced Spanish.
ayuda_tablero() { "$ejecutar" "$bin/tablero.exe" --help 2>&1; }
dicho=$(ayuda_tablero)
grep -qF "El tablero controlador simulado que maneja io.dll (lo comparten todos los programas de su sesión)" <<<"$dicho" ||
  falla "tablero.exe --help for a Spanish user: $(head -3 <<<"$dicho")"
grep -qF "libio.so" <<<"$dicho" && falla "tablero.exe --help names libio.so"
grep -qF "servir el tablero en una tubería con nombre a clientes de io (IO_BOARD=pipe:NOMBRE)" <<<"$dicho" ||
  falla "tablero.exe --help does not describe servir on Windows"
dicho=$(LANGUAGE=en ayuda_tablero)
grep -qF "The simulated controller board that io.dll drives" <<<"$dicho" || falla "LANGUAGE=en: $(head -3 <<<"$dicho")"
dicho=$(LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE=es "$ejecutar" "$bin/tablero.exe" board 2>&1)
grep -qF "board: sim (el tablero simulado)" <<<"$dicho" && grep -qF "from: lo predeterminado (sin IO_BOARD" <<<"$dicho" ||
  falla "LANGUAGE=es for an English user: '$dicho'"

# A console program: io.dll's line in Spanish.
d=$obra/consola
mkdir -p "$d"
cp "$consola" "$bin/primitivas_talda.dll" "$bin/io.dll" "$d/"
(cd "$d" && IO_BOARD=COM9 IO_SIM_FILE=espanol_consola timeout 60 "$ejecutar" "$d/$(basename "$consola")" \
   >"$d/salida.out" 2>"$d/salida.err")
grep -qF "io: no se llega al tablero en COM9: no existe ese puerto serie" "$d/salida.err" ||
  falla "the console program's line is not Spanish: $(cat "$d/salida.err")"

# Ruzi's box.
d=$obra/ruzi
mkdir -p "$d"
cp "$bin/Ruzi.exe" "$bin"/*.bmp "$bin/io.dll" "$d/"
(cd "$d" && IO_BOARD=LPT1 IO_SIM_FILE=espanol_ruzi "$ejecutar" "$d/Ruzi.exe" >"$d/ruzi.out" 2>"$d/ruzi.err") &
ruzi=$!
titulo="Ruzi: problema con la placa"
if ayuda ventana "$titulo" 40 >/dev/null; then
  texto=$(ayuda texto "$titulo" | tr -d '\r' | iconv -f WINDOWS-1252 -t UTF-8)
  echo "\"$titulo\": $(tr '\n' ' ' <<<"$texto")"
  for parte in "IO_BOARD=LPT1 no nombra ninguna placa que maneje este io.dll" "Ponga en IO_BOARD"; do
    grep -qF "$parte" <<<"$texto" || falla "the box does not say '$parte'"
  done
  sleep 0.5
  import -window root "$obra/pantalla_espanol.png" 2>/dev/null
  xy=$(ayuda boton "$titulo" OK) && { read -r x y <<<"$xy"; xdotool mousemove "$x" "$y" click 1; }
else
  falla "no window \"$titulo\" (Ruzi said: $(cat "$d/ruzi.err"))"
fi
if xy=$(ayuda boton Ruzi Salir); then
  read -r x y <<<"$xy"
  xdotool mousemove "$x" "$y" click 1
fi
for _ in $(seq 50); do kill -0 "$ruzi" 2>/dev/null || break; sleep 0.2; done
kill "$ruzi" 2>/dev/null
wait "$ruzi" 2>/dev/null
[ $fallos = 0 ] && echo "Spanish on Windows: tablero.exe, LANGUAGE both ways, io.dll's console line, Ruzi's box"
exit $((fallos > 0))
