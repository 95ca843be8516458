#!/usr/bin/env bash
# Board problems in a window of their own under Wine (DISPLAY: scripts/probar_windows.sh
# starts Xvfb with a window manager), for the windowed programs, each in a folder of its own:
#   Ruzi.exe with no io.dll beside it, and with a text file named io.dll: a box titled
#   "Ruzi: board problem" names the problem and what to do, once (it does not come back
#   while the watcher goes on polling); Ruzi runs on and "Salir" ends it with 0;
#   the panel on a board name it cannot use: "panel_tablero: board problem", and the
#   panel ends (exit 1) only once the box is closed.
# One screenshot per case stays in WORKDIR (pantalla_*.png).
#   avisos_ventana.sh BINDIR ayudante_wine.exe WORKDIR
set -uo pipefail
bin=$1 ayudante=$2 obra=$3
aqui=$(cd "$(dirname "$0")" && pwd)
ejecutar="$aqui/wine_ejecutar.sh"
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
[ -n "${DISPLAY:-}" ] || { echo "FALLO: no DISPLAY (run under scripts/con_xvfb.sh)"; exit 1; }
rm -rf "$obra"
mkdir -p "$obra"
ayuda() { "$ejecutar" "$ayudante" "$@"; }
captura() { import -window root "$obra/pantalla_$1.png" 2>/dev/null; }
cerrar_caja() { # title
  local xy x y
  xy=$(ayuda boton "$1" OK) || { falla "no OK button in \"$1\""; return 1; }
  read -r x y <<<"$xy"
  xdotool mousemove "$x" "$y" click 1
  ayuda oculta "$1" 10 >/dev/null || falla "\"$1\" is still open after OK"
}

# caso_ruzi NAME WHAT(nada|texto) EXPECTED-TEXT
caso_ruzi() {
  local nombre=$1 que=$2 espera=$3 d=$obra/$1
  mkdir -p "$d"
  cp "$bin/Ruzi.exe" "$bin"/*.bmp "$d/"
  [ "$que" = texto ] && echo "not a library" >"$d/io.dll"
  (cd "$d" && IO_SIM_FILE="avisos_$nombre" "$ejecutar" "$d/Ruzi.exe" >"$d/ruzi.out" 2>"$d/ruzi.err") &
  local ruzi=$!
  local titulo="Ruzi: board problem"
  if ! ayuda ventana "$titulo" 40 >/dev/null; then
    falla "$nombre: no window \"$titulo\" (Ruzi said: $(cat "$d/ruzi.err"))"
  else
    local texto
    texto=$(ayuda texto "$titulo" | tr -d '\r')
    echo "$nombre: \"$titulo\": $(tr '\n' ' ' <<<"$texto")"
    grep -qF "$espera" <<<"$texto" || falla "$nombre: the box does not say '$espera'"
    grep -qF "Reinstall Ruzi" <<<"$texto" || falla "$nombre: the box does not say what to do"
    xdotool search --name "^$titulo\$" >/dev/null 2>&1 || falla "$nombre: X has no window titled \"$titulo\""
    sleep 0.5
    captura "$nombre"
    cerrar_caja "$titulo"
    # The watcher polls every 500 ms and the binding retries: the box stays closed.
    sleep 2
    ayuda oculta "$titulo" 0 >/dev/null || falla "$nombre: the box came back after it was closed"
  fi
  grep -qF "$espera" "$d/ruzi.err" || falla "$nombre: standard error lacks '$espera': $(cat "$d/ruzi.err")"
  local xy x y
  if xy=$(ayuda boton Ruzi Salir); then
    read -r x y <<<"$xy"
    xdotool mousemove "$x" "$y" click 1
  else
    falla "$nombre: Ruzi's main window is not there after the box"
  fi
  for _ in $(seq 50); do kill -0 "$ruzi" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$ruzi" 2>/dev/null; then
    falla "$nombre: Ruzi.exe still runs after \"Salir\""
    kill "$ruzi"
  fi
  wait "$ruzi"
}
caso_ruzi sin_io nada "io.dll not found in"
caso_ruzi io_texto texto "io.dll not loaded: not a DLL (no PE header)"

# The panel on a board name that cannot be used (a second backslash in a kernel name).
d=$obra/panel
mkdir -p "$d"
cp "$bin/panel_tablero.exe" "$d/"
"$ejecutar" "$d/panel_tablero.exe" 'Local\no\valido' >"$d/panel.out" 2>"$d/panel.err" &
panel=$!
titulo="panel_tablero: board problem"
if ayuda ventana "$titulo" 40 >/dev/null; then
  texto=$(ayuda texto "$titulo" | tr -d '\r')
  echo "panel: \"$titulo\": $(tr '\n' ' ' <<<"$texto")"
  grep -qF 'cannot use board file Local\no\valido' <<<"$texto" || falla "panel: the box does not name the board"
  sleep 1
  kill -0 "$panel" 2>/dev/null || falla "panel: it ended before its box was closed"
  captura panel
  cerrar_caja "$titulo"
else
  falla "panel: no window \"$titulo\" ($(cat "$d/panel.err"))"
fi
for _ in $(seq 50); do kill -0 "$panel" 2>/dev/null || break; sleep 0.2; done
wait "$panel"
rc=$?
[ $rc = 1 ] || falla "panel on a board it cannot use: exit code $rc, expected 1"
[ $fallos = 0 ] && echo "board problems in a window: Ruzi.exe without io.dll, with a wrong one, the panel on a board it cannot use"
exit $((fallos > 0))
