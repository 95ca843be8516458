#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SDL 1.2 for 32-bit Windows, cross-built from Debian's own source package, once.
#   scripts/sdl_windows.sh DIR
# Leaves DIR/inst/include/SDL and DIR/inst/lib/libSDL.a (static; Ruzi.exe links it in).
# A second run finds DIR/inst/.hecho and does nothing.
set -euo pipefail
. "$(dirname "$0")/convencion.sh"
convencion_un_argumento DIR "$@"

dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
inst=$dir/inst
host=i686-w64-mingw32

if [ -f "$inst/.hecho" ] && [ -f "$inst/lib/libSDL.a" ]; then
  exit 0
fi

fuente=$(find "$dir" -maxdepth 1 -type d -name 'libsdl1.2-*' | head -n 1)
if [ -z "$fuente" ] || [ ! -x "$fuente/configure" ]; then
  echo "SDL 1.2: $(textof "apt-get source libsdl1.2 into %s" "$dir")" >&2
  (cd "$dir" && apt-get source -qq libsdl1.2 >/dev/null 2>"$dir/fuente.log") || {
    cat "$dir/fuente.log" >&2
    echo "SDL 1.2: $(texto "apt-get source libsdl1.2 failed (deb-src entries? run scripts/preparar.sh windows)")" >&2
    exit 1
  }
  fuente=$(find "$dir" -maxdepth 1 -type d -name 'libsdl1.2-*' | head -n 1)
  [ -n "$fuente" ] || { echo "SDL 1.2: $(textof "no libsdl1.2 source tree in %s" "$dir")" >&2; exit 1; }
fi

# Built out of the source tree, so a failed attempt leaves the source clean.
obra=$dir/obra
rm -rf "$obra" "$inst"
mkdir -p "$obra"
cc=$host-gcc
command -v $host-gcc-posix >/dev/null && cc=$host-gcc-posix
echo "SDL 1.2: $(textof "configure and build for %s (log in %s)" "$host" "$obra")" >&2
(
  cd "$obra"
  # -static-libgcc inside CC: libtool drops it from LDFLAGS. Only the video part is used;
  # the GDI driver (windib) is the one that works everywhere, Wine included.
  "$fuente/configure" --host=$host --prefix="$inst" \
    --disable-stdio-redirect --enable-static --disable-shared \
    --disable-audio --disable-joystick --disable-cdrom --disable-directx \
    CC="$cc -static-libgcc" CFLAGS="-O2" >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
  make -j"$(nproc)" >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
  make install >install.log 2>&1 || { tail -n 30 install.log >&2; exit 1; }
)
[ -f "$inst/lib/libSDL.a" ] || { echo "SDL 1.2: $(textof "no %s after the build" libSDL.a)" >&2; exit 1; }
basename "$fuente" >"$inst/.hecho"
echo "SDL 1.2: $(textof "ready in %s" "$inst")" >&2
