#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A client outside the project: install the library into a fresh prefix, build
# examples/motor.c with pkg-config and again with find_package, run both on a board file
# of their own.
#   instalado.sh <build dir> <source dir> <libio.so> <cc> <cmake> [sanitizers]
set -euo pipefail
build=$1 fuente=$2 libio=$3 cc=$4 cmake=$5 sanear=${6:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefijo=$tmp/prefijo
banderas=()
[ -n "$sanear" ] && banderas=(-fsanitize="$sanear")

"$cmake" --install "$build" --prefix "$prefijo" --component primitivas_talda >/dev/null
pc=$(find "$prefijo" -name primitivas_talda.pc | head -n1)
[ -n "$pc" ] || { echo "primitivas_talda.pc not installed"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
[ -f "$prefijo/include/primitivas_talda.h" ] || { echo "header not installed"; exit 1; }
# The real files in the private folder, side by side; libdir has links to the library only.
privado=$libdir/ruzi
[ -f "$privado/libio.so" ] && [ -f "$privado/libprimitivas_talda.so.1" ] ||
  { echo "libio.so and libprimitivas_talda.so.1 are not together in $privado"; exit 1; }
[ ! -e "$libdir/libio.so" ] || { echo "libio.so landed in the shared libdir $libdir"; exit 1; }
for enlace in libprimitivas_talda.so.1 libprimitivas_talda.so; do
  [ "$(readlink "$libdir/$enlace")" = ruzi/libprimitivas_talda.so.1 ] ||
    { echo "$libdir/$enlace is not a link to ruzi/libprimitivas_talda.so.1"; exit 1; }
done

comprobar() { # runs a client; its motor lines must show D, I, P in turn
  IO_SIM_FILE=$tmp/tablero.$2 LD_LIBRARY_PATH=$libdir "$1" >"$tmp/salida.$2"
  cat "$tmp/salida.$2"
  grep -qx 'M1 D: salidas 2, motor 1 D' "$tmp/salida.$2"
  grep -qx 'M1 I: salidas 1, motor 1 I' "$tmp/salida.$2"
  grep -qx 'M1 P: salidas 0, motor 1 P' "$tmp/salida.$2"
  grep -q '^entrada 1: [01]$' "$tmp/salida.$2"
}

# pkg-config, from the installed .pc only.
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_LIBDIR=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" "${banderas[@]}" "$fuente/examples/motor.c" $(pkg-config --cflags --libs primitivas_talda) \
  -o "$tmp/motor_pc"
comprobar "$tmp/motor_pc" pc

# find_package
mkdir -p "$tmp/cliente"
cp "$fuente/examples/motor.c" "$tmp/cliente/"
cat >"$tmp/cliente/CMakeLists.txt" <<'FIN'
cmake_minimum_required(VERSION 3.16)
project(cliente C)
find_package(primitivas_talda 1.0 REQUIRED)
add_executable(motor_cmake motor.c)
target_link_libraries(motor_cmake PRIVATE primitivas_talda::primitivas_talda)
FIN
"$cmake" -S "$tmp/cliente" -B "$tmp/cliente/build" -DCMAKE_PREFIX_PATH="$prefijo" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${banderas[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${banderas[*]}" >/dev/null
"$cmake" --build "$tmp/cliente/build" >/dev/null
comprobar "$tmp/cliente/build/motor_cmake" cmake
