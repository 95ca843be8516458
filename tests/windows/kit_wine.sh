#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed kit on a display (DISPLAY: scripts/probar_windows.sh starts Xvfb with a
# window manager), in a Wine prefix of its own, on a machine with no board: a silent
# install; Ruzi.exe and the board panel started from their Start-menu entries, in the
# entries' working directory; both on the one default board. With real clicks: "Manual",
# "Girar Izquierda" light output 1 on the panel; a click on the panel's input-1 switch
# forces the limit, and Ruzi's watcher switches the output off. Then with the crane model
# on, "Girar Izquierda" turns the crane until its limit stops it. An install over the
# running Ruzi.exe is refused and changes nothing; "Salir" ends Ruzi; the silent uninstall
# leaves no folder and no Start-menu entry. Screenshots stay in WORKDIR (pantalla_*.png).
#   kit_wine.sh Ruzi-...-setup.exe ayudante_kit.exe ayudante_wine.exe WORKDIR
set -uo pipefail
setup=$1 kit=$2 wineayuda=$3 obra=$4
aqui=$(cd "$(dirname "$0")" && pwd)
ejecutar="$aqui/wine_ejecutar.sh"
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
[ -n "${DISPLAY:-}" ] || { echo "FALLO: no DISPLAY (run under scripts/con_xvfb.sh)"; exit 1; }
[ -f "$setup" ] || { echo "FALLO: no $setup (scripts/construir_windows.sh makes it)"; exit 1; }

rm -rf "$obra"
mkdir -p "$obra"
export WINEPREFIX=$obra/wine WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
# The board everyone finds by default: the prefix's own wineserver keeps it apart from
# other tests.
unset IO_SIM_FILE
cp "$kit" "$obra/ayudante_kit.exe"
cp "$wineayuda" "$obra/ayudante_wine.exe"
kit() { "$ejecutar" "$obra/ayudante_kit.exe" "$@"; }
ayuda() { "$ejecutar" "$obra/ayudante_wine.exe" "$@"; }

win='C:\Ruzi'
unix="$WINEPREFIX/drive_c/Ruzi"
menu='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Ruzi'
tablero() { "$ejecutar" "$unix/tablero.exe" "$@" 2>/dev/null; }

kit ejecutar 120 "$(winepath -w "$setup")" /S "/D=$win"
rc=$?
timeout 60 wineserver -w
[ $rc = 0 ] && [ -f "$unix/Ruzi.exe" ] || { falla "silent install into $win: exit code $rc"; exit 1; }

captura() { import -window root "$obra/pantalla_$1.png" 2>/dev/null; }
clic() { # window title, button caption
  local xy x y w
  # On top first: the panel may have been clicked over it.
  for w in $(xdotool search --name "^$1\$" 2>/dev/null); do xdotool windowraise "$w"; done
  sleep 0.3
  xy=$(ayuda boton "$1" "$2") || { falla "no button \"$2\" in \"$1\""; return 1; }
  read -r x y <<<"$xy"
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5
}
esperar_tablero() { # what, value, seconds: polls the installed board tool
  local v=""
  for _ in $(seq $(($3 * 4))); do
    v=$(tablero get $1)
    [ "$v" = "$2" ] && return 0
    sleep 0.25
  done
  echo "$v"
  return 1
}
# The colour of the screenshot at x,y as "r g b".
color() { convert "$obra/pantalla_$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'; }
color_cerca() { # shot, x, y, 0xRRGGBB, what
  local r g b c
  read -r r g b <<<"$(color "$1" "$2" "$3")"
  c=$4
  local er=$(((c >> 16) & 255)) eg=$(((c >> 8) & 255)) eb=$((c & 255))
  if [ -z "$r" ] || [ $((r > er ? r - er : er - r)) -gt 40 ] || [ $((g > eg ? g - eg : eg - g)) -gt 40 ] ||
     [ $((b > eb ? b - eb : eb - b)) -gt 40 ]; then
    falla "$5: the panel shows ${r:-?},${g:-?},${b:-?} at $2,$3, expected $er,$eg,$eb"
  fi
}
PANEL='Panel del tablero'
ENCENDIDA=0xFF3C28 APAGADA=0x464646 ACTIVA=0x28BE3C FORZADA=0xFF9600 INACTIVA=0xC8C8C8

# Ruzi from its Start-menu entry; its picture window clear of the other windows.
export SDL_VIDEO_WINDOW_POS=10,300
kit abrir "$menu\\Ruzi.lnk" 240 >"$obra/ruzi.txt" 2>&1 &
ruzi=$!
principal=$(ayuda ventana Ruzi 60) || { falla "Ruzi's main window did not appear"; wineserver -k; exit 1; }
echo "Ruzi: $principal"
kit abrir "$menu\\$PANEL.lnk" 240 >"$obra/panel.txt" 2>&1 &
panel=$!
kit punto "$PANEL" entrada 1 60 >/dev/null || { falla "the panel's window did not appear"; wineserver -k; exit 1; }
# The panel right of Ruzi's main window and its picture window; the manual window below it.
alto_panel=600
for w in $(xdotool search --name "^$PANEL" 2>/dev/null); do
  xdotool windowmove "$w" 375 0
  alto_panel=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^HEIGHT=//p')
done
y_manual=$((alto_panel + 30))
[ $y_manual -gt 760 ] && y_manual=760
sleep 1
titulo=$(xdotool search --name "^$PANEL" getwindowname 2>/dev/null | head -n 1)
echo "panel: $titulo"
placa=$(tablero get file)
grep -qF "$placa" <<<"$titulo" || falla "the panel's title '$titulo' does not name the board $placa"

# Started in the entry's folder: the picture window shows ruzi.bmp.
captura inicio
rect=$(ayuda clase SDL_app 10) && {
  read -r x y _ _ <<<"$rect"
  convert "$obra/pantalla_inicio.png" -crop "300x300+$x+$y" +repage "$obra/ventana_inicio.png"
  convert "$unix/ruzi.bmp" -crop 300x300+0+0 +repage "$obra/esperada_inicio.png"
  distintos=$(compare -metric AE "$obra/esperada_inicio.png" "$obra/ventana_inicio.png" null: 2>&1 | awk '{print int($1)}')
  echo "picture window: $distintos of 90000 pixels differ from ruzi.bmp"
  [ -n "$distintos" ] && [ "$distintos" -lt 900 ] || falla "the picture window does not show ruzi.bmp: Ruzi did not start in its folder"
} || falla "no picture window"

# Crane model off: the turning never reaches a limit by itself.
tablero set model off
clic Ruzi Manual
ayuda ventana Manual 10 >/dev/null || falla "\"Manual\" did not show the manual window"
for w in $(xdotool search --name '^Manual$' 2>/dev/null); do xdotool windowmove "$w" 375 "$y_manual"; done
sleep 0.5
clic Manual "Girar Izquierda"
v=$(esperar_tablero outputs 1 10) || falla "after \"Girar Izquierda\" the board shows outputs $v, expected 1"
sleep 1
captura girando
read -r lx ly <<<"$(kit punto "$PANEL" salida 1 5)"
color_cerca girando "$lx" "$ly" $ENCENDIDA "output 1 while turning"
read -r l2x l2y <<<"$(kit punto "$PANEL" salida 2 5)"
color_cerca girando "$l2x" "$l2y" $APAGADA "output 2 while turning left"

# The panel's input-1 switch: the limit, held; the watcher stops the turning.
read -r ix iy <<<"$(kit punto "$PANEL" entrada 1 5)"
echo "panel: output 1 lamp at $lx,$ly, input 1 switch at $ix,$iy"
xdotool mousemove "$ix" "$iy" click 1
v=$(esperar_tablero "input 1" 1 5) || falla "a click on the panel's input-1 switch: input 1 reads $v, expected 1"
v=$(esperar_tablero outputs 0 5) || falla "input 1 forced: Ruzi's watcher left the outputs at $v, expected 0"
sleep 1
captura forzada
color_cerca forzada $((ix - 12)) "$iy" $FORZADA "input 1 held by the click"
color_cerca forzada "$lx" "$ly" $APAGADA "output 1 after the watcher"
datos=$(ayuda tablero datos | tr '\n' ' ')
ultimo=$(awk '{print $NF}' <<<"$datos")
[ "$ultimo" = 0 ] || falla "the last byte written to 888 is '$ultimo', expected 0 (the watcher's)"

# Let input 1 go, crane model on: the crane turns left until its own limit stops it.
xdotool mousemove "$ix" "$iy" click 1
v=$(esperar_tablero "input 1" 0 5) || falla "a second click did not let input 1 go ($v)"
sleep 0.5
captura suelta
color_cerca suelta $((ix - 12)) "$iy" $INACTIVA "input 1 let go"
tablero set model on
tablero set axes 0.3 0.5 0.5
clic Manual "Girar Izquierda"
v=$(esperar_tablero outputs 1 5) || falla "\"Girar Izquierda\" again: outputs $v, expected 1"
sleep 0.5
captura girando_modelo
v=$(esperar_tablero outputs 0 20) || falla "the crane did not stop at its left limit: outputs $v"
v=$(tablero get input 1)
[ "$v" = 1 ] || falla "stopped, but input 1 (left limit) reads $v"
sleep 1
captura limite
color_cerca limite $((ix - 12)) "$iy" $ACTIVA "input 1 at the crane's limit"
echo "crane axes at the limit: $(tablero get axes)"

# An install over the running Ruzi.exe is refused and touches nothing.
antes=$(cd "$unix" && find . -type f -exec md5sum {} + | sort)
kit ejecutar 120 "$(winepath -w "$setup")" /S "/D=$win"
rc=$?
[ $rc = 3 ] || falla "install over a running Ruzi.exe: exit code $rc, expected 3 (refused)"
echo "install over the running Ruzi.exe: exit code $rc"
despues=$(cd "$unix" && find . -type f -exec md5sum {} + | sort)
[ "$antes" = "$despues" ] || falla "the refused install changed the folder"
# The same for the uninstaller, whose exit code is its own.
kit ejecutar 120 "$win\\Desinstalar.exe" /S
rc=$?
[ $rc = 3 ] || falla "uninstall while Ruzi.exe runs: exit code $rc, expected 3 (refused)"
despues=$(cd "$unix" && find . -type f -exec md5sum {} + | sort)
[ "$antes" = "$despues" ] || falla "the refused uninstall changed the folder"
[ -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ruzi/Ruzi.lnk" ] ||
  falla "the refused uninstall removed the Start-menu entry"

clic Ruzi Salir
kit cerrar "$PANEL" || falla "no panel window to close"
for _ in $(seq 80); do
  kill -0 "$ruzi" 2>/dev/null || kill -0 "$panel" 2>/dev/null || break
  sleep 0.25
done
if kill -0 "$ruzi" 2>/dev/null || kill -0 "$panel" 2>/dev/null; then
  falla "Ruzi.exe or the panel still runs 20 s after \"Salir\" and the panel's close"
  wineserver -k
fi
wait "$ruzi" "$panel"
grep -qx 'fin 0' "$obra/ruzi.txt" || falla "Ruzi.exe after \"Salir\": $(cat "$obra/ruzi.txt")"
grep -qx 'fin 0' "$obra/panel.txt" || falla "the panel after its close: $(cat "$obra/panel.txt")"

kit ejecutar 120 "$win\\Desinstalar.exe" /S
rc=$?
timeout 60 wineserver -w
[ $rc = 0 ] || falla "silent uninstall: exit code $rc"
[ -e "$unix" ] && falla "the folder is still there after the uninstall: $(ls -A "$unix" | tr '\n' ' ')"
[ -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ruzi" ] &&
  falla "the Start-menu entries are still there after the uninstall"
wineserver -k 2>/dev/null

[ $fallos = 0 ] && echo "kit under Wine: install, Ruzi and panel from the Start menu, panel click answered by the watcher, crane to its limit, refused install over Ruzi.exe, uninstall"
exit $((fallos > 0))
