#!/bin/sh
# SPDX-License-Identifier: MIT
# One program's command line: --help and -h print its usage on standard output (exit 0;
# the header comment without the licence's SPDX line),
# --version and -V "NAME VERSION" with the project's version (exit 0), and an unknown option
# is named on standard error with exit 2 and "Run 'NAME --help' for usage.", before the
# program does anything. A script of the source tree is run with bash; an installed
# program (executable, first argument's folder a bin/) as it is.
#   convencion_script.sh PROGRAM VERSION SCRATCH [USAGE]
# USAGE: what the usage line starts with (default scripts/NAME).
programa=$1 version=$2 tmp=$3
nombre=$(basename "$programa")
uso=${4:-scripts/$nombre}
mkdir -p "$tmp"
fallo() { echo "FAIL: $nombre $*"; cat "$tmp/salida" "$tmp/errores"; exit 1; }
correr() {
  case $programa in
    */bin/*) "$programa" "$@" ;;
    *) bash "$programa" "$@" ;;
  esac
}
for opcion in --help -h; do
  correr $opcion >"$tmp/salida" 2>"$tmp/errores" || fallo "$opcion: exit $?"
  grep -q "^usage: $uso\( \|$\)" "$tmp/salida" || fallo "$opcion: no line 'usage: $uso'"
  [ "$(grep -ci "^usage:" "$tmp/salida")" = 1 ] || fallo "$opcion: 'usage:' more than once"
  grep -qx 'SPDX-License-Identifier: .*' "$tmp/salida" && fallo "$opcion: the licence's SPDX line is shown as help"
done
for opcion in --version -V; do
  correr $opcion >"$tmp/salida" 2>"$tmp/errores" || fallo "$opcion: exit $?"
  [ "$(cat "$tmp/salida")" = "$nombre $version" ] || fallo "$opcion: not '$nombre $version'"
done
for opcion in --bogus -x; do
  correr $opcion >"$tmp/salida" 2>"$tmp/errores"
  estado=$?
  [ $estado = 2 ] || fallo "$opcion: exit $estado, not 2"
  grep -q "unknown option '$opcion'" "$tmp/errores" || fallo "$opcion: the option is not named"
  grep -qxF "Run '$nombre --help' for usage." "$tmp/errores" || fallo "$opcion: no \"Run '$nombre --help' for usage.\""
  [ -s "$tmp/salida" ] && fallo "$opcion: printed on standard output"
done
exit 0
