#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A planted io.dll in the current directory is never loaded: neither when the genuine one
# lies beside primitivas_talda.dll (that one is taken) nor when there is none beside it
# (the binding then fails; the planted one is still not taken).
#   plantado.sh cliente_prueba.exe primitivas_talda.dll io.dll planted/io.dll WORKDIR
set -uo pipefail
cliente=$1 prim=$2 io=$3 plantado=$4 obra=$5
aqui=$(cd "$(dirname "$0")" && pwd)
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }

rm -rf "$obra"
mkdir -p "$obra/con_io" "$obra/sin_io" "$obra/actual"
cp "$cliente" "$prim" "$io" "$obra/con_io/"
cp "$cliente" "$prim" "$obra/sin_io/"
cp "$plantado" "$obra/actual/io.dll"

for caso in con_io sin_io; do
  rm -f "$obra/actual/plantado_cargado.txt"
  salida=$(cd "$obra/actual" && "$aqui/wine_ejecutar.sh" "$obra/$caso/$(basename "$cliente")" plantado)
  rc=$?
  echo "$caso: $salida"
  [ $rc = 0 ] || falla "$caso: client failed (rc $rc)"
  [ -e "$obra/actual/plantado_cargado.txt" ] && falla "$caso: the planted io.dll was loaded"
  case $caso in
    con_io) grep -qi 'con_io\\io.dll' <<<"$salida" || falla "con_io: the genuine io.dll beside the DLL was not the one bound" ;;
    sin_io) grep -q '(not loaded)' <<<"$salida" || falla "sin_io: some io.dll was bound" ;;
  esac
done

# The planted DLL does leave its mark when loaded on purpose, so the check above can fail.
rm -f "$obra/actual/plantado_cargado.txt"
(cd "$obra/actual" && "$aqui/wine_ejecutar.sh" "$obra/sin_io/$(basename "$cliente")" cargar io.dll >/dev/null)
[ -e "$obra/actual/plantado_cargado.txt" ] || falla "the planted io.dll leaves no mark when loaded: the check proves nothing"
exit $((fallos > 0))
