#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi.exe through tls:// (io.dll over Schannel) to the native network server on loopback,
# against Ruzi.exe on a Windows board directly, under an X display (scripts/probar_windows.sh
# runs the x11 label under Xvfb): "Manual", "Girar Izquierda" (1 on the board), limit 1
# (the manual watcher stops the motor: 0), "Salir" (exit 0). The bytes written to the
# data register must be the same both ways, but for the server's outputs off after the turn.
#   ruzi_red_tls.sh <directory of Ruzi.exe> <ayudante_wine.exe> <WORKDIR>
# RUZI_NATIVO names the native build's folder (bin/tablero); without it: skipped (exit 77).
# The prefix's servidores_conocidos is the test's: removed before and after (a later
# server's new certificate on a port used again would be refused).
set -uo pipefail
bin=$(cd "$1" && pwd) ayudante=$2 obra=$3
aqui=$(cd "$(dirname "$0")" && pwd)
ejecutar="$aqui/wine_ejecutar.sh"
nativo=${RUZI_NATIVO:-}
if [ -z "$nativo" ] || [ ! -x "$nativo/bin/tablero" ]; then
  echo "no native build with the network server (RUZI_NATIVO=$nativo): skipped"
  exit 77
fi
[ -n "${DISPLAY:-}" ] || { echo "FALLO: no DISPLAY (run under scripts/con_xvfb.sh)"; exit 1; }
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
rm -rf "$obra"
mkdir -p "$obra/programa"
obra=$(cd "$obra" && pwd)
cp "$bin/Ruzi.exe" "$bin/io.dll" "$obra/programa/"
cp "$bin"/*.bmp "$obra/"
cd "$obra" || exit 1
directo=prueba_ruzi_tls_$$
servidor="" vigia="" ruzi=""
conocidos="$(winepath -u "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')" 2>/dev/null)/ruzi/servidores_conocidos"
fin() {
  for p in $ruzi $vigia $servidor; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "$conocidos" ] && rm -f "$conocidos"
}
trap fin EXIT
case $conocidos in /*/ruzi/servidores_conocidos) rm -f "$conocidos" ;; *) echo "FALLO: no %APPDATA% in the prefix"; conocidos=""; exit 1 ;; esac
export XDG_CONFIG_HOME=$obra/servidor
IO_SIM_FILE=$obra/servido "$nativo/bin/tablero" servir --network 127.0.0.1:0 >"$obra/servidor.txt" 2>&1 &
servidor=$!
IO_SIM_FILE=$directo wine "$bin/tablero.exe" watch --time 200000 >/dev/null 2>&1 &
vigia=$!
for _ in $(seq 100); do grep -q "serving the board at tls://" "$obra/servidor.txt" && break; sleep 0.1; done
destino=$(grep -o 'tls://127\.0\.0\.1:[0-9]*' "$obra/servidor.txt")
[ -n "$destino" ] || { cat "$obra/servidor.txt"; echo "FALLO: the network server did not start"; exit 1; }
codigo=$(sed -n 's/.*class code for this run: //p' "$obra/servidor.txt")
sleep 0.5

# The board of each run: "tablero ARGS" on it.
tablero_de() { # red|directo args...
  local de=$1; shift
  if [ "$de" = red ]; then IO_SIM_FILE=$obra/servido "$nativo/bin/tablero" "$@"
  else IO_SIM_FILE=$directo "$ejecutar" "$bin/tablero.exe" "$@"; fi
}
esperar_salidas() { # board, value, tries of 0.2 s
  local s=""
  for _ in $(seq "$3"); do s=$(tablero_de "$1" get outputs 2>/dev/null); [ "$s" = "$2" ] && return 0; sleep 0.2; done
  echo "$s"; return 1
}
clic() { # window title, button caption
  local xy x y
  xy=$(env -u IO_BOARD "$ejecutar" "$ayudante" boton "$1" "$2") || { falla "no button \"$2\" in \"$1\""; return 1; }
  read -r x y <<<"$xy"
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5
}
# One run of Ruzi.exe; the data register's writes meanwhile into datos_$1.
correr() { # red|directo
  local de=$1 rc
  for paso in "set model off" "set inputs 0" "clear"; do
    # shellcheck disable=SC2086
    tablero_de "$de" $paso >/dev/null 2>&1 || falla "$de: tablero $paso"
  done
  if [ "$de" = red ]; then
    IO_BOARD=$destino IO_BOARD_TOKEN=$codigo "$ejecutar" "$obra/programa/Ruzi.exe" >"$obra/ruzi_$de.out" 2>"$obra/ruzi_$de.err" &
  else
    IO_SIM_FILE=$directo "$ejecutar" "$obra/programa/Ruzi.exe" >"$obra/ruzi_$de.out" 2>"$obra/ruzi_$de.err" &
  fi
  ruzi=$!
  env -u IO_BOARD "$ejecutar" "$ayudante" ventana Ruzi 40 >/dev/null || { falla "$de: main window did not appear: $(cat "$obra/ruzi_$de.err")"; return; }
  sleep 1
  clic Ruzi Manual
  env -u IO_BOARD "$ejecutar" "$ayudante" ventana Manual 10 >/dev/null || falla "$de: \"Manual\" did not show the manual window"
  for w in $(xdotool search --name '^Manual$' 2>/dev/null); do xdotool windowmove "$w" 380 250; done
  sleep 0.5
  clic Manual "Girar Izquierda"
  visto=$(esperar_salidas "$de" 1 40) || falla "$de: after \"Girar Izquierda\" the board shows $visto, expected 1"
  tablero_de "$de" set inputs 1 >/dev/null 2>&1
  visto=$(esperar_salidas "$de" 0 40) || falla "$de: after limit 1 the board shows $visto, expected 0"
  tablero_de "$de" set inputs 0 >/dev/null 2>&1
  clic Ruzi Salir
  for _ in $(seq 100); do kill -0 "$ruzi" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$ruzi" 2>/dev/null; then
    falla "$de: Ruzi.exe still runs after \"Salir\""
    kill "$ruzi"
  else
    wait "$ruzi"; rc=$?
    [ "$rc" = 0 ] || falla "$de: exit code $rc after \"Salir\", expected 0"
  fi
  ruzi=""
  sleep 0.5  # the server's outputs off after the turn
  tablero_de "$de" trace 2>/dev/null | tr -d '\r' | awk -F'\t' '$6 == "W" && $7 == 888 {print $8}' | tr '\n' ' ' >"$obra/datos_$de"
}

correr directo
correr red
d=$(cat "$obra/datos_directo") r=$(cat "$obra/datos_red")
echo "directly: data writes $d"
echo "through $destino: data writes $r"
[ -n "$d" ] && [ "${r#"$d"}" != "$r" ] && [ -z "$(echo "${r#"$d"}" | tr -d ' 0x')" ] &&
  echo "ok: the board saw the same data writes through tls:// as directly" ||
  falla "through tls:// the board saw '$r', directly '$d'"
sed -i 's/\r$//' "$obra/ruzi_red.err"
grep -q "first connection: pinned the server's certificate" "$obra/ruzi_red.err" && echo "ok: Ruzi.exe pinned the certificate" ||
  falla "no pinning line: $(cat "$obra/ruzi_red.err")"
grep -q "closed the stream\|not there\|cannot be reached" "$obra/ruzi_red.err" && falla "the link failed: $(cat "$obra/ruzi_red.err")"
grep -q "turn of client [0-9]* ended: outputs off" "$obra/servidor.txt" && echo "ok: the server ended Ruzi's turn" ||
  falla "the server did not say the turn's end"
[ $fallos = 0 ] && echo "all passed" || { echo "$fallos failures"; exit 1; }
