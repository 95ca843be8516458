#!/bin/sh
# One script's command line: --help and -h print its usage on standard output (exit 0;
# the header comment without the licence's SPDX line),
# --version and -V "NAME VERSION" with the project's version (exit 0), and an unknown option
# is named on standard error with exit 2, before the script does anything.
#   convencion_script.sh SCRIPT VERSION SCRATCH
script=$1 version=$2 tmp=$3
nombre=$(basename "$script")
mkdir -p "$tmp"
fallo() { echo "FAIL: $nombre $*"; cat "$tmp/salida" "$tmp/errores"; exit 1; }
for opcion in --help -h; do
  bash "$script" $opcion >"$tmp/salida" 2>"$tmp/errores" || fallo "$opcion: exit $?"
  grep -q "^usage: scripts/$nombre" "$tmp/salida" || fallo "$opcion: no line 'usage: scripts/$nombre'"
  [ "$(grep -ci "^usage:" "$tmp/salida")" = 1 ] || fallo "$opcion: 'usage:' more than once"
  grep -qx 'SPDX-License-Identifier: .*' "$tmp/salida" && fallo "$opcion: the licence's SPDX line is shown as help"
done
for opcion in --version -V; do
  bash "$script" $opcion >"$tmp/salida" 2>"$tmp/errores" || fallo "$opcion: exit $?"
  [ "$(cat "$tmp/salida")" = "$nombre $version" ] || fallo "$opcion: not '$nombre $version'"
done
for opcion in --bogus -x; do
  bash "$script" $opcion >"$tmp/salida" 2>"$tmp/errores"
  estado=$?
  [ $estado = 2 ] || fallo "$opcion: exit $estado, not 2"
  grep -q "unknown option '$opcion'" "$tmp/errores" || fallo "$opcion: the option is not named"
  [ -s "$tmp/salida" ] && fallo "$opcion: printed on standard output"
done
exit 0
