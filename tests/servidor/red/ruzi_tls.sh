#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi through tls:// (tablero servir --network on loopback) against Ruzi on the board
# directly, under an X display (run it with con_xvfb.sh --wm):
#   ruzi_tls.sh <directory of Ruzi> <tablero_ruzi_ayuda> <tablero> <directory for screenshots>
# The same clicks in the manual window each time; the bytes written to the data register
# must be the same, but for the server's outputs-off sequence after the end of the turn.
set -u
bin=$(cd "$1" && pwd)
ayuda=$2
tablero=$3
mkdir -p "$4"
capturas=$(cd "$4" && pwd)
carpeta=$(mktemp -d /tmp/ruzi_tls_XXXXXX)
export IO_SIM_FILE=$carpeta/tablero
pid="" servidor=""
. "$(dirname "${BASH_SOURCE[0]}")/../../ruzi/ventanas_ruzi.sh"
fin() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$servidor" ] && kill -TERM "$servidor" 2>/dev/null && wait "$servidor"
  rm -rf "$carpeta"
}
trap fin EXIT

# One run of Ruzi: the manual window's turning and rope commands, then "Salir"; prints the
# bytes written to the data register meanwhile.
correr() {
  "$ayuda" reiniciar && "$ayuda" modelo 0 || { fallo "board file"; exit 1; }
  local desde; desde=$("$ayuda" ultimo)
  (cd "$bin" && exec ./Ruzi >"$capturas/salida_$1.txt" 2>&1) &
  pid=$!
  esperar 10 visible Ruzi || { fallo "$1: main window did not appear"; cat "$capturas/salida_$1.txt" >&2; return; }
  pulsar Ruzi 10 30  # "Manual"
  esperar 5 visible Manual || fallo "$1: Manual not shown"
  xdotool windowmove "$(ventana Manual)" 20 320
  sleep 0.3
  while read -r x y byte nombre; do
    pulsar Manual "$x" "$y"
    esperar 5 salidas_son "$byte" || fallo "$1: $nombre: board has $("$ayuda" salidas), not $byte"
  done <<'TABLA'
10 20 1 Girar_Izquierda
390 20 2 Girar_Derecha
10 70 6 Soltar_Cuerda
200 20 4 Parar_Giro
200 70 0 Parar_Cuerda
TABLA
  pulsar Ruzi 100 100  # "Salir"
  esperar 10 muerto || fallo "$1: still running after Salir"
  wait "$pid"
  pid=""
  sleep 0.5  # the server's outputs off after the turn
  "$ayuda" datos "$desde" >"$carpeta/datos_$1"
}

correr directo
directo=$(cat "$carpeta/datos_directo")
bien "directly: data writes $directo"

export XDG_CONFIG_HOME=$carpeta/servidor
"$tablero" servir --network 127.0.0.1:0 >"$capturas/servidor_tls.txt" 2>&1 &
servidor=$!
esperar 10 grep -q "serving the board at tls://" "$capturas/servidor_tls.txt" ||
  { fallo "the network server did not start"; cat "$capturas/servidor_tls.txt"; exit 1; }
destino=$(grep -o 'tls://127\.0\.0\.1:[0-9]*' "$capturas/servidor_tls.txt")
export IO_BOARD=$destino
export IO_BOARD_TOKEN=$(sed -n 's/.*class code for this run: //p' "$capturas/servidor_tls.txt")
export XDG_CONFIG_HOME=$carpeta/alumno
correr tls
red=$(cat "$carpeta/datos_tls")
bien "through $destino: data writes $red"
grep -q "pinned the server's certificate" "$capturas/salida_tls.txt" && bien "Ruzi pinned the certificate" ||
  fallo "no pinning line in Ruzi's output"
# The same bytes; after the end, only the server's outputs off (zeros) may follow.
[ "${red#"$directo"}" != "$red" ] && [ -z "$(echo "${red#"$directo"}" | tr -d ' 0')" ] &&
  bien "the board saw the same writes through tls:// as directly" ||
  fallo "through tls:// the board saw '$red', directly '$directo'"
salidas_son 0 && bien "outputs off after the turn" || fallo "outputs $("$ayuda" salidas) after the turn"
grep -q "turn of client 1 ended: outputs off" "$capturas/servidor_tls.txt" && bien "the server ended Ruzi's turn" ||
  fallo "the server did not say the turn's end"
[ $fallos = 0 ] && echo "all passed" || echo "$fallos failures"
exit $fallos
