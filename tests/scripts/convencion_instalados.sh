#!/bin/sh
# SPDX-License-Identifier: MIT
# Every program an install puts in bin/ follows the convention under its installed name
# (convencion_script.sh on each), scripts installed under another name included; the
# install goes into a scratch prefix.
#   convencion_instalados.sh BUILD_DIR VERSION SCRATCH CMAKE
build=$1 version=$2 tmp=$3 cmake=$4
rm -rf "$tmp"
mkdir -p "$tmp"
"$cmake" --install "$build" --prefix "$tmp/prefijo" >"$tmp/instalar.log" 2>&1 ||
  { cat "$tmp/instalar.log"; echo "FAIL: cmake --install"; exit 1; }
[ -x "$tmp/prefijo/libexec/ruzi/convencion.sh" ] || [ ! -e "$tmp/prefijo/bin/ruzi-grabar-puente" ] ||
  { echo "FAIL: ruzi-grabar-puente without its libexec/ruzi/convencion.sh"; exit 1; }
fallos=0
vistos=""
for programa in "$tmp"/prefijo/bin/*; do
  nombre=$(basename "$programa")
  # Run where nothing of the source tree or the build is beside it.
  (cd "$tmp" && env -u IO_BOARD sh "$(dirname "$0")/convencion_script.sh" "$programa" "$version" "$tmp/$nombre" "$nombre") ||
    fallos=$((fallos + 1))
  vistos="$vistos $nombre"
done
echo "installed:$vistos"
[ $fallos = 0 ]
