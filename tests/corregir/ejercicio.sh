#!/bin/sh
# SPDX-License-Identifier: MIT
# One shipped exercise, one submission: corregir CORREGIR ejercicios/X SUBMISSION OUT
# solucion.* must pass; fallo.* must fail, and the expectation its "falla:" line names
# must be among the failed ones.
set -u
corregir=$1 ejercicio=$2 entrega=$3 salida=$4
rm -rf "$salida" && mkdir -p "$salida" && cp "$ejercicio/$entrega" "$salida/" || exit 1
cd "$salida" || exit 1
case $entrega in
  *.py) programa="python3 $entrega" ;;
  *) programa=$entrega ;;
esac
"$corregir" "$ejercicio/escenario.toml" -o out -- $programa
codigo=$?
nombre=$entrega
case $entrega in
  solucion.*)
    [ $codigo -eq 0 ] || { echo "FAIL: $entrega should pass (exit $codigo)"; exit 1; } ;;
  fallo.*)
    [ $codigo -eq 1 ] || { echo "FAIL: $entrega should fail (exit $codigo)"; exit 1; }
    motivo=$(sed -n 's/^.*falla: \(.*\)$/\1/p' "$entrega" | head -n 1)
    [ -n "$motivo" ] || { echo "FAIL: $entrega names no expected failure"; exit 1; }
    if ! awk -F '\t' -v m="$motivo" '$1 == m && $3 == "0" { hallado = 1 } END { exit !hallado }' "out/$nombre/resultado.tsv"; then
      echo "FAIL: $entrega did not fail '$motivo'"; cat "out/$nombre/resultado.tsv"; exit 1
    fi ;;
esac
exit 0
