#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a console program is told about io.dll under Wine, the client and primitivas_talda.dll
# in one folder: with no io.dll there, with a text file named io.dll, with a folder named
# io.dll, with the genuine one. Each problem is one "io: " line on standard error, said
# once, naming the file and why; nothing else about io.dll (no second line about the
# system folders); the genuine one says only where the board is.
#   mensajes_io.sh cliente_carga_win.exe primitivas_talda.dll io.dll WORKDIR
set -uo pipefail
cliente=$1 prim=$2 io=$3 obra=$4
aqui=$(cd "$(dirname "$0")" && pwd)
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
rm -rf "$obra"
mkdir -p "$obra"
n=0
# caso NAME WHAT(nada|texto|carpeta|bueno) EXPECTED-LINE (@D@: the folder, as Windows names it)
caso() {
  local nombre=$1 que=$2 espera=$3
  n=$((n + 1))
  local d=$obra/$n
  mkdir -p "$d"
  cp "$cliente" "$prim" "$d/"
  case $que in
    texto) echo "not a library" >"$d/io.dll" ;;
    carpeta) mkdir "$d/io.dll" ;;
    bueno) cp "$io" "$d/" ;;
  esac
  local dll_win
  dll_win=$(winepath -w "$d/$(basename "$prim")" 2>/dev/null)
  # Twice SALIDA (the client calls it once, the binding retries at each call): said once.
  (cd "$d" && IO_SIM_FILE="mensajes_$n" timeout 120 "$aqui/wine_ejecutar.sh" "$d/$(basename "$cliente")" \
    "$dll_win" >"$d/salida.txt" 2>"$d/error.txt")
  local lineas
  lineas=$(tr -d '\r' <"$d/error.txt" | grep -v '^$')
  echo "$nombre: $(tr '\n' '|' <<<"$lineas")"
  [ "$(wc -l <<<"$lineas")" = 1 ] || falla "$nombre: expected one line on standard error, got: $lineas"
  espera=${espera//@D@/$(winepath -w "$d" 2>/dev/null)}
  [ "$lineas" = "$espera" ] || falla "$nombre: expected '$espera', got: $lineas"
}
caso "no io.dll" nada 'io: io.dll not found in @D@ nor in the system folders: no board'
caso "a text file named io.dll" texto 'io: @D@\io.dll not loaded: not a DLL (no PE header)'
caso "a folder named io.dll" carpeta 'io: @D@\io.dll not loaded: a folder, not a DLL'
caso "the genuine io.dll" bueno 'io: simulated board at mensajes_4'
exit $((fallos > 0))
