#!/bin/sh
# SPDX-License-Identifier: MIT
# comprobar_placa's command line: each case is "exit status|text on stderr|arguments...".
# A usage error names the bad word and its range, exits 2 and never touches the board (its
# board file is not even created); help and version go to standard output with exit 0.
#   comprobar_placa_uso.sh <comprobar_placa> <scratch folder>
herramienta=$1 carpeta=$2
mkdir -p "$carpeta"
fallos=0
while IFS='|' read -r estado texto argumentos; do
  [ -n "$estado" ] || continue
  tablero=$carpeta/tablero-uso
  rm -f "$tablero"
  # shellcheck disable=SC2086
  IO_SIM_FILE=$tablero "$herramienta" $argumentos >"$carpeta/salida" 2>"$carpeta/errores"
  real=$?
  bien=1
  [ "$real" = "$estado" ] || bien=0
  if [ "$estado" = 0 ]; then grep -q -- "$texto" "$carpeta/salida" || bien=0
  else grep -q -- "$texto" "$carpeta/errores" || bien=0; [ -s "$carpeta/salida" ] && bien=0; fi
  if [ "$estado" = 2 ] && [ -e "$tablero" ]; then bien=0; fi
  if [ $bien = 0 ]; then
    echo "FAIL: comprobar_placa $argumentos: exit $real (want $estado, \"$texto\")"
    cat "$carpeta/salida" "$carpeta/errores"
    fallos=1
  fi
done <<'CASOS'
0|^usage: comprobar_placa|--help
0|^usage: comprobar_placa|-h
0|^comprobar_placa [0-9]|--version
0|^comprobar_placa [0-9]|-V
2|output: '010' is 10, outside 1..8|output 010
2|output: '0x10' is 16, outside 1..8|output 0x10
2|output: '9' is outside 1..8|output 9
0|outputs: 0x80 (lines 8)|output 08
2|output: '0b' is not a number in 1..8|output 0b
2|output: '+3' is not a number in 1..8|output +3
2|output: '-1' is not a number in 1..8|output -1
2|outputs: '256' is outside 0..255|outputs 256
2|outputs: 'on' is not a number in 0..255|outputs on
2|analog: '5' is outside 1..4|analog 5
2|wait: '60001' is outside 0..60000|wait 60001
2|output: a number is missing, expected 1..8|inputs output
2|'fly': not a verb|output 1 fly
2|unknown option '--bad'|--bad
2|unknown option '-x'|output 1 -x
0|outputs: 0x08 (lines 4)|output 4 inputs
0|outputs: 0x0A (lines 2,4)|outputs 0b1010
0|outputs: 0x10 (lines 5)|outputs 0x10 off
CASOS
exit $fallos
