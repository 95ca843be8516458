#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The machine's board setting (HKLM\Software\Ruzi, value Tablero) under Wine, in a prefix
# of its own: `tablero board` says which board and where it was set (nothing; the
# machine's value; IO_BOARD over it; a value of the wrong type, refused with a line), and
# a student's program started with no IO_BOARD runs on the board the machine names: its
# output reaches a board served on a named pipe.
#   ajuste_maquina.sh BINDIR cliente_enlazado.exe WORKDIR
set -uo pipefail
bin=$1 cliente=$2 obra=$3
aqui=$(cd "$(dirname "$0")" && pwd)
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
rm -rf "$obra"
mkdir -p "$obra/alumno"
export WINEPREFIX=$obra/wine WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY IO_BOARD
ej="$aqui/wine_ejecutar.sh"
clave='HKLM\Software\Ruzi'
servidor=""
fin() {
  [ -n "$servidor" ] && { kill "$servidor" 2>/dev/null; wait "$servidor" 2>/dev/null; }
  wineserver -k 2>/dev/null
}
trap fin EXIT

eleccion() { "$ej" "$bin/tablero.exe" board 2>&1; }
# case: what is set, then the lines `tablero board` must say
esperar_eleccion() { # what expected...
  local dicho que=$1
  dicho=$(eleccion)
  shift
  for esperado in "$@"; do
    grep -qF "$esperado" <<<"$dicho" || falla "$que: tablero board said '$dicho', expected '$esperado'"
  done
}
esperar_eleccion "nothing set" "board: sim (the simulated board)" "from: the default"
"$ej" reg add "$clave" /v Tablero /d "pipe:aula-$$" /f >/dev/null || falla "reg add"
esperar_eleccion "the machine's value" "board: pipe:aula-$$" "from: HKLM\\Software\\Ruzi\\Tablero (the machine's setting"
dicho=$(IO_BOARD=COM4 "$ej" "$bin/tablero.exe" board 2>&1)
grep -qF "board: COM4" <<<"$dicho" && grep -qF "from: IO_BOARD" <<<"$dicho" || falla "IO_BOARD over the machine's: '$dicho'"
"$ej" reg add "$clave" /v Tablero /t REG_DWORD /d 3 /f >/dev/null
esperar_eleccion "a number" "the machine's board setting HKLM\\Software\\Ruzi\\Tablero is not a text value: not used"
esperar_eleccion "a number" "board: sim"

# A student's program, no IO_BOARD: the machine's pipe, served by tablero.exe.
tubo=ruzi-maquina-$$
"$ej" reg add "$clave" /v Tablero /d "pipe:$tubo" /f >/dev/null
# The server runs on its own simulated board: the user's IO_BOARD=sim over the machine's.
IO_BOARD=sim IO_SIM_FILE=servido_$$ wine "$bin/tablero.exe" servir --pipe "$tubo" >"$obra/servidor.txt" 2>&1 &
servidor=$!
for _ in $(seq 300); do grep -q serving "$obra/servidor.txt" && break; sleep 0.1; done
grep -q serving "$obra/servidor.txt" || falla "the server did not start: $(cat "$obra/servidor.txt")"
cp "$cliente" "$bin/primitivas_talda.dll" "$bin/io.dll" "$obra/alumno/"
(cd "$obra/alumno" && IO_SIM_FILE=otro_$$ timeout 60 "$ej" "$obra/alumno/$(basename "$cliente")" \
   >"$obra/alumno.out" 2>"$obra/alumno.err") || falla "the student's program: $(cat "$obra/alumno.err")"
grep -qF ", set in HKLM\\Software\\Ruzi\\Tablero" "$obra/alumno.err" ||
  falla "the student's program does not say where its board came from: $(cat "$obra/alumno.err")"
salidas=$(IO_SIM_FILE=servido_$$ "$ej" "$bin/tablero.exe" get outputs 2>&1)
[ "$salidas" = 90 ] || falla "the served board's outputs are '$salidas', expected 90 (the student's SALIDA(90))"
[ $fallos = 0 ] && echo "the machine's board setting: tablero board tells where it came from; a student's program runs on it"
exit $((fallos > 0))
