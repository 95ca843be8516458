#!/usr/bin/env bash
# Builds the Windows files on a fresh machine: Ruzi.exe, primitivas_talda.dll (with its
# import library) and io.dll (the simulated board), plus the Wine test programs, with
# mingw-w64 for 32-bit Windows. Idempotent: a second run only rebuilds what changed.
#   scripts/construir_windows.sh          into build-windows/ (RUZI_WIN_BUILD overrides)
# The files land in build-windows/bin and, ready to copy to a Windows machine, in
# build-windows/entrega; SDL 1.2 is built once into build-windows/sdl.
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

sdl=$dir/sdl/inst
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
  "-DSDL_LIBRARY=$sdl/lib/libSDL.a;user32;gdi32;winmm" >"$dir.configurar.log" 2>&1 ||
  { cat "$dir.configurar.log"; exit 1; }
env -u DISPLAY cmake --build "$dir" -j"$trabajos" >"$dir.compilar.log" 2>&1 ||
  { tail -n 60 "$dir.compilar.log"; exit 1; }
# What is shipped, in one folder: Ruzi.exe with its pictures and io.dll (the simulated
# board) beside it; primitivas_talda.dll with its header and import library for clients.
entrega=$dir/entrega
rm -rf "$entrega"
mkdir -p "$entrega"
cp "$dir/bin/Ruzi.exe" "$dir/bin/io.dll" "$dir/bin/primitivas_talda.dll" "$dir"/bin/*.bmp "$entrega/"
cp "$raiz/primitivas/include/primitivas_talda.h" "$dir/lib/libprimitivas_talda.dll.a" "$entrega/"
echo "Windows files in $entrega:"
(cd "$entrega" && ls -l | awk 'NR > 1 {print "  " $5 "  " $NF}')
