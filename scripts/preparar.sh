#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the project needs on a fresh Debian 12 machine. Idempotent: a second run
# finds everything in place and only checks.
#   scripts/preparar.sh linux     native build, tests, Xvfb tools
#   scripts/preparar.sh windows   mingw-w64 cross tools, Wine, Debian's SDL 1.2 source
#   scripts/preparar.sh           both
#   scripts/preparar.sh -h|--help, -V|--version
set -euo pipefail
. "$(dirname "$0")/convencion.sh"
convencion_comun "${1:-}" || true
[ $# -le 1 ] || convencion_desconocida "$2"

que=${1:-todo}
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

paquetes_linux=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfltk1.3-dev libsdl1.2-dev libx11-dev libcli11-dev gettext
  libcairo2-dev man-db groff-base desktop-file-utils file dpkg-dev
  xvfb xauth x11-utils xdotool openbox imagemagick
  gtkwave libtomlplusplus-dev bubblewrap
  python3 python3-pytest python3-venv python3-setuptools python3-wheel mypy
  lintian bash-completion clang-format fakeroot udev
  gcc-avr avr-libc simavr libsimavr-dev avrdude arduino-core-avr
  libssl-dev libcpp-httplib-dev openssl chromium chromium-driver python3-selenium
)
paquetes_windows=(
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386
  dpkg-dev xvfb xauth x11-utils xdotool imagemagick
  cmake make python3 openbox libcli11-dev
  nsis zip unzip wixl msitools
  g++ pkg-config libcairo2-dev icoutils
)

falta() { # prints the packages of "$@" that are not installed
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

actualizado=0
actualizar() {
  [ $actualizado = 1 ] && return
  $SUDO apt-get update -qq
  actualizado=1
}

instalar() {
  local faltan
  faltan=$(falta "$@")
  [ -z "$faltan" ] && return 0
  actualizar
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $faltan
}

fuentes_deb_src() {
  # apt-get source needs deb-src entries for the suites already configured.
  local cambiado=0 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -q '^Types: deb$' "$f"; then
      $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
      cambiado=1
    fi
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    if ! grep -q '^deb-src ' /etc/apt/sources.list; then
      grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee -a /etc/apt/sources.list >/dev/null
      cambiado=1
    fi
  fi
  if [ $cambiado = 1 ]; then actualizado=0; fi
}

preparar_linux() {
  instalar "${paquetes_linux[@]}"
}

preparar_windows() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    actualizado=0
  fi
  fuentes_deb_src
  instalar "${paquetes_windows[@]}"
  # The posix thread model gives std::thread and std::mutex in the cross compiler.
  if [ -x /usr/bin/i686-w64-mingw32-g++-posix ]; then
    $SUDO update-alternatives --set i686-w64-mingw32-g++ /usr/bin/i686-w64-mingw32-g++-posix >/dev/null
    $SUDO update-alternatives --set i686-w64-mingw32-gcc /usr/bin/i686-w64-mingw32-gcc-posix >/dev/null
  fi
}

case "$que" in
  linux) preparar_linux ;;
  windows) preparar_windows ;;
  todo) preparar_linux; preparar_windows ;;
  *) convencion_desconocida "$que" ;;
esac
