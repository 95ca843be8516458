#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The build tree's bin folder holds what ships and nothing else: every file there is one
# that an install into a fresh prefix puts somewhere (same name). Test programs, examples,
# benchmarks and build tools belong in build/pruebas, build/benchmarks, build/herramientas.
# A fixture with one file too many is checked first, so the check is seen to fail.
#   solo_entrega.sh BUILD_DIR CMAKE
set -uo pipefail
build=$1 cmake=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fallos=0

# Prints each name in folder $1 with no file of that name under prefix $2.
sobrantes() {
  local f
  for f in "$1"/* "$1"/.[!.]*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    [ -n "$(find "$2" -name "$(basename "$f")" -print -quit)" ] || basename "$f"
  done
}

"$cmake" --install "$build" --prefix "$tmp/prefijo" >/dev/null || { echo "FALLO: install"; exit 1; }

# The check itself: a stray program beside shipped ones is caught, shipped ones are not.
mkdir -p "$tmp/falso"
cp -P "$build/bin/tablero" "$build/bin/libio.so" "$build/bin/ruzi.bmp" "$tmp/falso/"
[ -z "$(sobrantes "$tmp/falso" "$tmp/prefijo")" ] || { echo "FALLO: the check refuses shipped files"; fallos=$((fallos + 1)); }
: >"$tmp/falso/prueba_extraviada"
[ "$(sobrantes "$tmp/falso" "$tmp/prefijo")" = prueba_extraviada ] ||
  { echo "FALLO: the check misses a stray file"; fallos=$((fallos + 1)); }

n=$(find "$build/bin" -mindepth 1 -maxdepth 1 | wc -l)
[ "$n" -gt 0 ] || { echo "FALLO: $build/bin is empty"; exit 1; }
malas=$(sobrantes "$build/bin" "$tmp/prefijo")
if [ -n "$malas" ]; then
  echo "FALLO: not shipped, yet in $build/bin (test programs go to build/pruebas):" $malas
  fallos=$((fallos + 1))
else
  echo "$build/bin: $n files, each one installed"
fi
exit $((fallos > 0))
