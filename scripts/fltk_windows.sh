#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# FLTK 1.3 for 32-bit Windows, cross-built once, static (panel_tablero.exe links it in).
#   scripts/fltk_windows.sh DIR
# Source: Debian's source package (apt-get source fltk1.3); where the archive does not
# serve it, the release tarball named by RUZI_FLTK_TAR (fltk-1.3.8.tar.gz, checked against
# its SHA-256 before it is unpacked).
# Leaves DIR/inst/include/FL and DIR/inst/lib/libfltk.a. A second run finds DIR/inst/.hecho
# and does nothing.
set -euo pipefail
. "$(dirname "$0")/convencion.sh"
convencion_un_argumento DIR "$@"

dir=$1
raiz=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
inst=$dir/inst
sha_esperado=e30db0c7670ca4852d33cb5ee6690f7e975aaab4c1b6a03e2222eec7155efb13
tar_nombre=fltk-1.3.8.tar.gz

if [ -f "$inst/.hecho" ] && [ -f "$inst/lib/libfltk.a" ]; then
  exit 0
fi

# A tarball the user named is checked even when Debian's source would do: a typo in the
# name should not pass unnoticed.
tarball=${RUZI_FLTK_TAR:-}
if [ -n "$tarball" ]; then
  if [ ! -f "$tarball" ]; then
    echo "FLTK: $(textof "RUZI_FLTK_TAR names %s, which does not exist (expected %s, sha256 %s)" "$tarball" "$tar_nombre" "$sha_esperado")" >&2
    exit 1
  fi
  sha=$(sha256sum "$tarball" | awk '{print $1}')
  if [ "$sha" != "$sha_esperado" ]; then
    echo "FLTK: $(textof "%s has sha256 %s, expected %s (%s); not used" "$tarball" "$sha" "$sha_esperado" "$tar_nombre")" >&2
    exit 1
  fi
fi

buscar_fuente() {
  find "$dir" -maxdepth 1 -type d \( -name 'fltk1.3-*' -o -name 'fltk-1.3.*' \) | sort | head -n 1
}

fuente=$(buscar_fuente)
if [ -z "$fuente" ] || [ ! -f "$fuente/CMakeLists.txt" ]; then
  echo "FLTK 1.3: $(textof "apt-get source fltk1.3 into %s" "$dir")" >&2
  # Bounded: an archive that does not answer counts as one that does not serve it.
  if (cd "$dir" && timeout 600 apt-get source -qq fltk1.3 >/dev/null 2>"$dir/fuente.log"); then
    fuente=$(buscar_fuente)
  elif [ -n "$tarball" ]; then
    echo "FLTK 1.3: $(textof "the archive does not serve fltk1.3; unpacking %s" "$tarball")" >&2
    rm -rf "$dir/fltk-1.3.8"
    tar -xzf "$tarball" -C "$dir"
    fuente=$(buscar_fuente)
  else
    echo "FLTK: $(textof "apt-get source fltk1.3 failed (see %s) and RUZI_FLTK_TAR is not set; set it to a copy of %s (sha256 %s)" "$dir/fuente.log" "$tar_nombre" "$sha_esperado")" >&2
    exit 1
  fi
  [ -n "$fuente" ] && [ -f "$fuente/CMakeLists.txt" ] || { echo "FLTK: $(textof "no FLTK source tree in %s" "$dir")" >&2; exit 1; }
fi

# Built out of the source tree, so a failed attempt leaves the source clean.
obra=$dir/obra
rm -rf "$obra" "$inst"
mkdir -p "$obra"
echo "FLTK 1.3: $(textof "configure and build for %s (log in %s)" i686-w64-mingw32 "$obra")" >&2
(
  cd "$obra"
  # Only the core library: no OpenGL, no demos, no documentation; the image libraries
  # from FLTK's own copies so nothing of the host leaks in. A cross build makes no fluid.
  cmake -S "$fuente" -B . -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$inst" \
    -DOPTION_BUILD_SHARED_LIBS=OFF -DOPTION_USE_GL=OFF -DOPTION_CAIRO=OFF \
    -DFLTK_BUILD_TEST=OFF -DFLTK_BUILD_EXAMPLES=OFF \
    -DOPTION_BUILD_HTML_DOCUMENTATION=OFF -DOPTION_BUILD_PDF_DOCUMENTATION=OFF \
    -DOPTION_USE_SYSTEM_ZLIB=OFF -DOPTION_USE_SYSTEM_LIBPNG=OFF -DOPTION_USE_SYSTEM_LIBJPEG=OFF \
    >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
  cmake --build . -j"$(nproc)" >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
  cmake --install . >install.log 2>&1 || { tail -n 30 install.log >&2; exit 1; }
)
[ -f "$inst/lib/libfltk.a" ] || { echo "FLTK 1.3: $(textof "no %s after the build" libfltk.a)" >&2; exit 1; }
basename "$fuente" >"$inst/.hecho"
echo "FLTK 1.3: $(textof "ready in %s" "$inst")" >&2
