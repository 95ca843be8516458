#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Windows files on a fresh machine: Ruzi.exe, primitivas_talda.dll (with its
# import library), io.dll (the simulated board), the board panel panel_tablero.exe and the
# board tool tablero.exe, plus the Wine test programs, with mingw-w64 for 32-bit Windows;
# then the installer, the MSI package and the zip. Idempotent: a second run only rebuilds
# what changed.
#   scripts/construir_windows.sh          into build-windows/ (RUZI_WIN_BUILD overrides)
# The shipped files land in build-windows/bin (the Wine test programs in
# build-windows/pruebas) and, ready to copy to a Windows machine, in
# build-windows/entrega; SDL 1.2 and FLTK 1.3 are built once into build-windows/sdl and
# build-windows/fltk (FLTK's source: see scripts/fltk_windows.sh and RUZI_FLTK_TAR).
#   scripts/construir_windows.sh -h|--help, -V|--version
set -euo pipefail
. "$(dirname "$0")/convencion.sh"
for opcion in "$@"; do convencion_comun "$opcion" || convencion_desconocida "$opcion"; done
cd "$(dirname "$0")/.."
raiz=$(pwd)
dir=${RUZI_WIN_BUILD:-$raiz/build-windows}
trabajos=$(nproc 2>/dev/null || echo 2)

[ "${RUZI_SIN_PREPARAR:-0}" = 1 ] || bash scripts/preparar.sh windows
bash scripts/sdl_windows.sh "$dir/sdl"
bash scripts/fltk_windows.sh "$dir/fltk"

sdl=$dir/sdl/inst
fltk=$dir/fltk/inst
generador=()
command -v ninja >/dev/null && [ ! -f "$dir/CMakeCache.txt" ] && generador=(-G Ninja)
# The picture generator runs at build time through the cross emulator (Wine), so the
# prefix must not depend on a display.
export WINEARCH=win32 WINEPREFIX="$dir/wine" WINEDEBUG=-all
cmake -S "$raiz" -B "$dir" "${generador[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DRUZI_PRUEBAS=OFF \
  -DSDL_INCLUDE_DIR="$sdl/include/SDL" \
  "-DSDL_LIBRARY=$sdl/lib/libSDL.a;user32;gdi32;winmm" \
  -DPANEL_FLTK_INCLUDE="$fltk/include" -DPANEL_FLTK_LIB="$fltk/lib/libfltk.a" >"$dir.configurar.log" 2>&1 ||
  { cat "$dir.configurar.log"; exit 1; }
env -u DISPLAY cmake --build "$dir" -j"$trabajos" >"$dir.compilar.log" 2>&1 ||
  { tail -n 60 "$dir.compilar.log"; exit 1; }
# What is shipped, in one folder: Ruzi.exe with its pictures and io.dll (the simulated
# board) beside it, the board panel and the board tool; primitivas_talda.dll with its
# header and import library for clients; the readme, the licence and the notices of the
# code of others built in (cmake/windows.cmake writes them).
entrega=$dir/entrega
rm -rf "$entrega"
mkdir -p "$entrega"
cp "$dir/bin/Ruzi.exe" "$dir/bin/io.dll" "$dir/bin/primitivas_talda.dll" "$dir"/bin/*.bmp \
  "$dir/bin/panel_tablero.exe" "$dir/bin/tablero.exe" "$entrega/"
cp "$raiz/primitivas/include/primitivas_talda.h" "$dir/lib/libprimitivas_talda.dll.a" "$entrega/"
# The text files as Notepad reads them on every Windows: CRLF line ends, and UTF-8 with a
# BOM where they are not plain ASCII (without one, older Notepads take them for the ANSI
# code page); made here from the one source each.
texto_windows() { # SOURCE DEST
  if LC_ALL=C grep -qP '[^\x00-\x7F]' "$1"; then printf '\xef\xbb\xbf'; fi >"$2"
  LC_ALL=C sed -e '1s/^\xef\xbb\xbf//' -e 's/\r$//' -e 's/$/\r/' "$1" >>"$2"
}
for texto in "$raiz/installer/LEEME.txt" "$dir/licencias/LICENSE.txt" "$dir/licencias/THIRD-PARTY-NOTICES.txt"; do
  texto_windows "$texto" "$entrega/$(basename "$texto")"
done
echo "$(textof "Windows files in %s:" "$entrega")"
(cd "$entrega" && ls -l | awk 'NR > 1 {print "  " $5 "  " $NF}')

# The installer and a zip of the same files (in a folder Ruzi-VERSION).
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
instalador=$dir/Ruzi-$version-setup.exe
zip=$dir/Ruzi-$version-windows.zip
icono=()
[ -f "$dir/iconos/ruzi.ico" ] && icono=(-DICONO="$dir/iconos/ruzi.ico")
[ -f "$dir/iconos/bienvenida.bmp" ] && icono+=(-DIMAGEN="$dir/iconos/bienvenida.bmp")
copyright=$(cat "$dir/licencias/legal_copyright.txt")
makensis -V2 -DVERSION="$version" -DCOPYRIGHT="$copyright" -DENTREGA="$entrega" -DSALIDA="$instalador" \
  -DAYUDANTES="$dir/instalador" "${icono[@]}" \
  "$raiz/installer/ruzi.nsi" >"$dir.instalador.log" 2>&1 || { cat "$dir.instalador.log"; exit 1; }
# The MSI package of the same files, for Group Policy and deployment tools.
msi=$dir/Ruzi-$version.msi
bash "$raiz/scripts/msi_windows.sh" "$version" "$entrega" "$dir/instalador" "$dir/iconos/ruzi.ico" "$msi"
rm -rf "$dir/zip" "$zip"
mkdir -p "$dir/zip"
cp -r "$entrega" "$dir/zip/Ruzi-$version"
(cd "$dir/zip" && zip -q -r -X "$zip" "Ruzi-$version")
rm -rf "$dir/zip"
echo "$(texto "Installer:") $instalador"
echo "$(texto "MSI:")       $msi"
echo "$(texto "Zip:")       $zip"
