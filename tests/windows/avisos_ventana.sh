#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Board problems in a window of their own under Wine (DISPLAY: scripts/probar_windows.sh
# starts Xvfb with a window manager), for the windowed programs, each in a folder of its own:
#   Ruzi.exe with no io.dll beside it, with a text file named io.dll, with another
#   program's io.dll (PortOut@8/PortIn@4 only: never called) and with primitivas_talda.dll
#   renamed io.dll; with the kit's io.dll on a COM port and a pipe that are not there, on
#   IO_BOARD values that name no board (LPT1, 0x378), on the machine's setting (COM9 in
#   HKLM\Software\Ruzi, no IO_BOARD), and on a board server that stops
#   answering, closes the pipe or ends the turn: a box titled "Ruzi: board problem" names
#   the problem and what to do, once (it does not come back while the watcher goes on
#   polling); Ruzi runs on and "Salir" ends it with 0;
#   the panel on a board name it cannot use: "panel_tablero: board problem", and the
#   panel ends (exit 1) only once the box is closed;
#   a console client of primitivas_talda.dll prints the same lines and runs on.
# One screenshot per case stays in WORKDIR (pantalla_*.png).
#   avisos_ventana.sh BINDIR ayudante_wine.exe WORKDIR servidor_falso.exe io_ajeno.dll cliente_enlazado.exe
set -uo pipefail
bin=$1 ayudante=$2 obra=$3 falso=$4 ajeno=$5 consola=$6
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

servidor=""
parar_servidor() {
  [ -n "$servidor" ] || return 0
  kill "$servidor" 2>/dev/null
  wait "$servidor" 2>/dev/null
  servidor=""
}
trap parar_servidor EXIT

# caso_ruzi NAME IO.DLL(nada|texto|kit|ajeno|primitivas) IO_BOARD(-: unset) SERVER(-|calla|cierra|fin)
#           EXPECTED-TEXT EXPECTED-ADVICE
caso_ruzi() {
  local nombre=$1 que=$2 placa=$3 modo=$4 espera=$5 consejo=$6 d=$obra/$1
  mkdir -p "$d"
  cp "$bin/Ruzi.exe" "$bin"/*.bmp "$d/"
  case $que in
    texto) echo "not a library" >"$d/io.dll" ;;
    kit) cp "$bin/io.dll" "$d/" ;;
    ajeno) cp "$ajeno" "$d/io.dll" ;;
    primitivas) cp "$bin/primitivas_talda.dll" "$d/io.dll" ;;
  esac
  if [ "$modo" != - ]; then
    wine "$falso" "${placa#pipe:}" "$modo" >"$d/servidor.out" 2>&1 &
    servidor=$!
    for _ in $(seq 100); do grep -q listo "$d/servidor.out" 2>/dev/null && break; sleep 0.1; done
  fi
  local entorno=(env -u IO_BOARD)
  case $placa in
    -) ;;
    # The machine's setting (HKLM\Software\Ruzi, Tablero), no IO_BOARD.
    maquina:*) "$ejecutar" reg add 'HKLM\Software\Ruzi' /v Tablero /d "${placa#maquina:}" /f >/dev/null ;;
    *) entorno=(env IO_BOARD="$placa") ;;
  esac
  (cd "$d" && "${entorno[@]}" IO_SIM_FILE="avisos_$nombre" RUZI_AJENO_MARCA="$d/marca" \
     "$ejecutar" "$d/Ruzi.exe" >"$d/ruzi.out" 2>"$d/ruzi.err") &
  local ruzi=$!
  local titulo="Ruzi: board problem"
  if ! ayuda ventana "$titulo" 40 >/dev/null; then
    falla "$nombre: no window \"$titulo\" (Ruzi said: $(cat "$d/ruzi.err"))"
  else
    local texto
    texto=$(ayuda texto "$titulo" | tr -d '\r')
    echo "$nombre: \"$titulo\": $(tr '\n' ' ' <<<"$texto")"
    grep -qF "$espera" <<<"$texto" || falla "$nombre: the box does not say '$espera'"
    grep -qF "$consejo" <<<"$texto" || falla "$nombre: the box does not say what to do ('$consejo')"
    xdotool search --name "^$titulo\$" >/dev/null 2>&1 || falla "$nombre: X has no window titled \"$titulo\""
    sleep 0.5
    captura "$nombre"
    cerrar_caja "$titulo"
    # The watcher polls every 500 ms and the binding retries: the box stays closed.
    sleep 2
    ayuda oculta "$titulo" 0 >/dev/null || falla "$nombre: the box came back after it was closed"
  fi
  grep -qF "$espera" "$d/ruzi.err" || falla "$nombre: standard error lacks '$espera': $(cat "$d/ruzi.err")"
  [ -e "$d/marca" ] && falla "$nombre: the refused io.dll was called: $(sort "$d/marca" | uniq -c | tr '\n' ' ')"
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
  parar_servidor
  if [ "${placa#maquina:}" != "$placa" ]; then
    grep -qF ", set in HKLM\Software\Ruzi\Tablero" "$d/ruzi.err" ||
      falla "$nombre: standard error does not say the board came from the machine's setting"
    "$ejecutar" reg delete 'HKLM\Software\Ruzi' /f >/dev/null
  fi
}
reinstalar="Reinstall Ruzi"
revisar="board server or the board's bridge"
tubo=ruzi-avisos-$$
caso_ruzi sin_io nada - - "io.dll not found in" "$reinstalar"
caso_ruzi io_texto texto - - "io.dll not loaded: not a DLL (no PE header)" "$reinstalar"
caso_ruzi io_ajeno ajeno - - "io.dll is not a port library: it lacks PortOut/PortIn" "$reinstalar"
caso_ruzi io_primitivas primitivas - - "io.dll is not a port library: it lacks PortOut/PortIn" "$reinstalar"
caso_ruzi com9 kit COM9 - "the board at COM9 cannot be reached: no such serial port" "$revisar"
caso_ruzi maquina_com9 kit maquina:COM9 - "the board at COM9 cannot be reached: no such serial port" "$revisar"
caso_ruzi tubo_nadie kit pipe:nadie-$$ - "the board at pipe:nadie-$$ cannot be reached: no such pipe" "$revisar"
caso_ruzi lpt1 kit LPT1 - "IO_BOARD=LPT1 names no board this io.dll drives" "Set IO_BOARD"
caso_ruzi puerto_0x378 kit 0x378 - "IO_BOARD=0x378 names no board this io.dll drives" "Set IO_BOARD"
caso_ruzi calla kit "pipe:$tubo-calla" calla "the board at pipe:$tubo-calla stopped answering" "$revisar"
caso_ruzi cierra kit "pipe:$tubo-cierra" cierra "the board at pipe:$tubo-cierra closed the stream" "$revisar"
caso_ruzi fin_turno kit "pipe:$tubo-fin" fin "your turn on the board at pipe:$tubo-fin is over: its time ran out" "$revisar"

# A console program prints the same lines (no box: it has standard error) and runs on.
d=$obra/consola
mkdir -p "$d"
cp "$consola" "$bin/primitivas_talda.dll" "$bin/io.dll" "$d/"
(cd "$d" && IO_BOARD=COM9 IO_SIM_FILE=avisos_consola timeout 60 "$ejecutar" "$d/$(basename "$consola")" \
   >"$d/salida.out" 2>"$d/salida.err")
rc=$?
[ $rc = 0 ] || falla "console: exit code $rc (it should run on, on its shadow), said: $(cat "$d/salida.err")"
for linea in "io: the board at COM9 cannot be reached: no such serial port" "io: running as a board that is not there"; do
  grep -qF "$linea" "$d/salida.err" || falla "console: standard error lacks '$linea': $(cat "$d/salida.err")"
done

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
[ $fallos = 0 ] && echo "board problems in a window: Ruzi.exe without io.dll, with wrong ones, on boards it cannot reach or that go wrong; the panel on a board it cannot use; the console's line"
exit $((fallos > 0))
