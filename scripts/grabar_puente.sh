#!/bin/bash
# SPDX-License-Identifier: MIT
# Writes the USB bridge's firmware onto an ATmega328P board ("Uno", "Nano") through its
# bootloader, with Debian's avrdude.
#
#   scripts/grabar_puente.sh [-p DEVICE] [-b uno|nano|nano-antiguo] [-f FILE.hex] [-n]
#
#   -p DEVICE   the board's serial device (default /dev/ttyACM0; a Nano is usually /dev/ttyUSB0)
#   -b BOARD    uno (default) and new Nanos: optiboot at 115200 baud;
#               nano-antiguo: a Nano with the old bootloader, 57600 baud
#   -f FILE     the .hex to write (default: the installed one, else the build tree's)
#   -n          only print the avrdude command
#   -h, -V      help, version
#
# The board resets when avrdude opens the port and its bootloader takes the firmware; the
# bridge then announces itself every 500 ms. See ruzi-grabar-puente(1), and the wiring in
# the project's docs/puente_usb.md.
set -euo pipefail
# Beside it in the source tree; installed as ruzi-grabar-puente, in ../libexec/ruzi.
convencion_fuente=grabar_puente.sh
aqui=$(cd "$(dirname "$0")" && pwd)
for convencion in "$aqui/convencion.sh" "$aqui/../libexec/ruzi/convencion.sh" ""; do
  [ -f "$convencion" ] && break
done
if [ -z "$convencion" ]; then
  echo "$(basename "$0"): convencion.sh is not beside it nor in $aqui/../libexec/ruzi; reinstall" >&2
  exit 1
fi
. "$convencion"

dispositivo=/dev/ttyACM0
placa=uno
hex=
solo_mostrar=0
while [ $# -gt 0 ]; do
  convencion_comun "$1" || true
  case "$1" in
    -p) convencion_valor "$1" $(($# - 1)); dispositivo=$2; shift 2 ;;
    -b) convencion_valor "$1" $(($# - 1)); placa=$2; shift 2 ;;
    -f) convencion_valor "$1" $(($# - 1)); hex=$2; shift 2 ;;
    -n) solo_mostrar=1; shift ;;
    *) convencion_desconocida "$1" ;;
  esac
done

case "$placa" in
  uno|nano) velocidad=115200 ;;
  nano-antiguo) velocidad=57600 ;;
  *) echo "$(basename "$0"): $(textof "unknown board '%s' (uno, nano, nano-antiguo)" "$placa")" >&2; exit 2 ;;
esac

if [ -z "$hex" ]; then
  for candidato in "$aqui/../share/ruzi/puente/puente.hex" "$aqui/../build/firmware/puente.hex"; do
    if [ -f "$candidato" ]; then hex=$(cd "$(dirname "$candidato")" && pwd)/$(basename "$candidato"); break; fi
  done
fi
if [ -z "$hex" ] || [ ! -f "$hex" ]; then
  if [ -z "$hex" ]; then
    echo "$(basename "$0"): $(texto "no firmware file; build it (cmake --build build --target puente_avr) or give -f")" >&2
  else
    echo "$(basename "$0"): $(textof "no firmware file '%s'; build it (cmake --build build --target puente_avr) or give -f" "$hex")" >&2
  fi
  exit 1
fi
# avrdude reads the file's format from ':i'; a file that is not Intel hex is refused by it.
orden=(avrdude -p atmega328p -c arduino -P "$dispositivo" -b "$velocidad" -D -U "flash:w:$hex:i")
if [ "$solo_mostrar" = 1 ]; then
  printf '%q ' "${orden[@]}"; echo
  exit 0
fi
if [ ! -c "$dispositivo" ]; then
  echo "$(basename "$0"): $(textof "'%s' is not a serial device; plug the board in, or give -p" "$dispositivo")" >&2
  exit 1
fi
command -v avrdude >/dev/null || { echo "$(basename "$0"): $(texto "avrdude is not installed (apt-get install avrdude)")" >&2; exit 1; }
exec "${orden[@]}"
