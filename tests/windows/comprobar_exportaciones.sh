#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reads the export table of a built DLL back and compares it with a list.
#   comprobar_exportaciones.sh OBJDUMP DLL LISTA NOMBRE
# LISTA: one "ordinal name" a line ("- name" where the ordinal is free). NOMBRE: the DLL
# name the export table must record. Also fails on a decorated name (@ or leading _ with
# an @ twin), an export by ordinal only, a forwarder, or an import of a MinGW runtime DLL.
set -euo pipefail
objdump=$1 dll=$2 lista=$3 nombre=$4

volcado=$("$objdump" -p "$dll" | tr -d '\r')
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }

registrado=$(awk '/^Name[ \t]/ && !hecho { print $NF; hecho = 1 }' <<<"$volcado")
[ "$registrado" = "$nombre" ] || falla "recorded DLL name '$registrado', expected '$nombre'"

base=$(awk '/^Ordinal Base/ { print $NF; exit }' <<<"$volcado")
[ -n "$base" ] || { falla "no export table"; exit 1; }

# [Ordinal/Name Pointer] Table lines: "[  n] name", n = ordinal - base.
reales=$(awk -v base="$base" '
  /^\[Ordinal\/Name Pointer\] Table/ { dentro = 1; next }
  dentro && /^[ \t]*$/ { dentro = 0 }
  dentro { gsub(/[\[\]]/, " "); print $1 + base, $2 }' <<<"$volcado" | LC_ALL=C sort -n)
direcciones=$(awk '/^Export Address Table -- Ordinal Base/ { d = 1; next }
  d && /^[ \t]*$/ { d = 0 } d' <<<"$volcado")
n_direcciones=$(grep -c 'Export RVA' <<<"$direcciones" || true)
grep -q 'Forwarder RVA' <<<"$direcciones" && falla "forwarded export"

esperadas=$(grep -v '^[[:space:]]*$' "$lista" | LC_ALL=C sort -n)
n_esperadas=$(wc -l <<<"$esperadas")
n_reales=$(grep -c . <<<"$reales" || true)
[ "$n_reales" = "$n_esperadas" ] || falla "$n_reales names exported, expected $n_esperadas"
[ "$n_direcciones" = "$n_esperadas" ] || falla "$n_direcciones addresses in the table, expected $n_esperadas (export by ordinal only?)"

while read -r ord nom; do
  if [ "$ord" = "-" ]; then
    grep -q " $nom\$" <<<"$reales" || falla "missing $nom"
  else
    grep -qx "$ord $nom" <<<"$reales" || falla "missing $nom at ordinal $ord (found: $(grep " $nom\$" <<<"$reales" || echo nothing))"
  fi
done <<<"$esperadas"

while read -r ord nom; do
  [ -n "${nom:-}" ] || continue
  case "$nom" in *@*) falla "decorated name $nom" ;; esac
  awk -v n="$nom" '$2 == n { hit = 1 } END { exit !hit }' <<<"$esperadas" || falla "unexpected export $nom (ordinal $ord)"
done <<<"$reales"

runtime=$(grep -i 'DLL Name:' <<<"$volcado" | grep -iE 'libgcc|libstdc|winpthread|mingw' || true)
[ -z "$runtime" ] && true || falla "depends on a MinGW runtime DLL: $runtime"

if [ $fallos = 0 ]; then
  echo "$(basename "$dll"): $n_reales exports as listed, name $registrado, imports: $(grep -i 'DLL Name:' <<<"$volcado" | awk '{print $3}' | tr '\n' ' ')"
fi
exit $((fallos > 0))
