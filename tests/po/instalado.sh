#!/bin/sh
# SPDX-License-Identifier: MIT
# The io library installed into a fresh prefix (the layout of the .deb, under another
# root), then loaded from there by the language test, with no build tree beside it:
#   instalado.sh CMAKE BUILD_DIR PREFIX LIBDIR_PRIVADO PRUEBA_IDIOMA_IO
cmake=$1 build=$2 prefijo=$3 privado=$4 prueba=$5
rm -rf "$prefijo"
"$cmake" --install "$build" --prefix "$prefijo" >/dev/null || { echo "FAIL: install"; exit 1; }
[ -f "$prefijo/$privado/libio.so" ] || { echo "FAIL: no $prefijo/$privado/libio.so"; exit 1; }
PRUEBA_LIBIO="$prefijo/$privado/libio.so" "$prueba"
