#!/bin/bash
# SPDX-License-Identifier: MIT
# Writes the USB bridge's firmware onto an ATmega328P board ("Uno", "Nano") with Debian's
# avrdude: through the board's bootloader over its USB serial port, or through an ISP
# programmer with no bootloader at all.
#
#   scripts/grabar_puente.sh [-p DEVICE] [-b uno|nano|nano-antiguo] [-f FILE.hex] [-n]
#   scripts/grabar_puente.sh -i PROGRAMMER [-p PORT] [-f FILE.hex] [-n]
#
#   -p DEVICE   the board's serial device (default /dev/ttyACM0; a Nano is usually
#               /dev/ttyUSB0; /dev/serial/by-id/ names each by its USB chip); with -i,
#               the programmer's own port, when it has one
#   -b BOARD    uno (default) and new Nanos: optiboot at 115200 baud;
#               nano-antiguo: a Nano with the old bootloader, 57600 baud
#   -i PROG     through an ISP programmer on the board's 6-pin ICSP header (avrdude's
#               name for it: usbasp, usbtiny, avrisp for an Arduino as ISP...): the
#               bootloader is erased and the fuses start the firmware at once at every
#               reset, with no bootloader window
#   -f FILE     the .hex to write (default: the installed one, else the build tree's)
#   -n          only print the avrdude command; touch nothing
#   -h, -V      help, version
#
# Through the bootloader it first checks that no other program holds the port and that
# you may open it ('tablero probe --free'), then that a bootloader answers there (a few
# seconds at most), and only then writes and verifies the firmware (about 2 s). On
# success the bridge runs: the board's TX LED blinks every 500 ms until a program opens
# it, and 'tablero probe DEVICE' names "the USB bridge". See ruzi-grabar-puente(1) and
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

# The bootloader's answer to a sync is bounded by this many seconds: a board's comes
# within half a second of its reset, a wrong port never.
SONDEO_S=4
# Without a bootloader: reset vector at 0 (BOOTRST unprogrammed), the 16 MHz crystal,
# brown-out at 2.7 V, as an Uno's fuses are otherwise.
FUSIBLES=(-U lfuse:w:0xFF:m -U hfuse:w:0xDF:m -U efuse:w:0xFD:m)

dispositivo=
placa=uno
programador=
hex=
solo_mostrar=0
while [ $# -gt 0 ]; do
  convencion_comun "$1" || true
  case "$1" in
    -p) convencion_valor "$1" $(($# - 1)); dispositivo=$2; shift 2 ;;
    -b) convencion_valor "$1" $(($# - 1)); placa=$2; shift 2 ;;
    -i) convencion_valor "$1" $(($# - 1)); programador=$2; shift 2 ;;
    -f) convencion_valor "$1" $(($# - 1)); hex=$2; shift 2 ;;
    -n) solo_mostrar=1; shift ;;
    *) convencion_desconocida "$1" ;;
  esac
done
decir() { echo "$convencion_nombre: $*" >&2; }

case "$placa" in
  uno|nano) velocidad=115200 ;;
  nano-antiguo) velocidad=57600 ;;
  *) decir "$(textof "unknown board '%s' (uno, nano, nano-antiguo)" "$placa")"; exit 2 ;;
esac

if [ -z "$hex" ]; then
  for candidato in "$aqui/../share/ruzi/puente/puente.hex" "$aqui/../build/firmware/puente.hex"; do
    if [ -f "$candidato" ]; then hex=$(cd "$(dirname "$candidato")" && pwd)/$(basename "$candidato"); break; fi
  done
fi
if [ -z "$hex" ] || [ ! -f "$hex" ]; then
  if [ -z "$hex" ]; then
    decir "$(texto "no firmware file; build it (cmake --build build --target puente_avr) or give -f")"
  else
    decir "$(textof "no firmware file '%s'; build it (cmake --build build --target puente_avr) or give -f" "$hex")"
  fi
  exit 1
fi
# The firmware's bytes, from the hex file's data records.
bytes=$(awk '/^:/ && substr($0, 8, 2) == "00" { n += ("0x" substr($0, 2, 2)) + 0 } END { print n + 0 }' "$hex")

# avrdude reads the file's format from ':i'; a file that is not Intel hex is refused by it.
if [ -n "$programador" ]; then
  orden=(avrdude -p atmega328p -c "$programador")
  [ -n "$dispositivo" ] && orden+=(-P "$dispositivo")
  # An Arduino as ISP talks at 19200 baud.
  case "$programador" in avrisp|stk500v1) orden+=(-b 19200) ;; esac
  orden+=(-e -U "flash:w:$hex:i" "${FUSIBLES[@]}")
else
  dispositivo=${dispositivo:-/dev/ttyACM0}
  orden=(avrdude -p atmega328p -c arduino -P "$dispositivo" -b "$velocidad" -D -U "flash:w:$hex:i")
fi
if [ "$solo_mostrar" = 1 ]; then
  printf '%q ' "${orden[@]}"; echo
  exit 0
fi
command -v avrdude >/dev/null || { decir "$(texto "avrdude is not installed (apt-get install avrdude)")"; exit 1; }

# The port's checks, as the io library would meet them: tablero says who holds it, or
# which group and command give the permission.
comprobar_puerto() {
  if [ ! -c "$dispositivo" ]; then
    decir "$(textof "'%s' is not a serial device; plug the board in, or give -p (the device that appears when you plug it in: ls /dev/serial/by-id/)" "$dispositivo")"
    exit 1
  fi
  local tablero=
  for candidato in "$aqui/tablero" "${RUZI_BUILD:-$aqui/../build}/bin/tablero" "$(command -v tablero || true)"; do
    if [ -n "$candidato" ] && [ -x "$candidato" ]; then tablero=$candidato; break; fi
  done
  if [ -z "$tablero" ]; then
    decir "$(texto "tablero is not installed nor built (cmake --build build): it checks that no other program holds the port")"
    exit 1
  fi
  if ! "$tablero" probe --free "$dispositivo" >/dev/null; then
    decir "$(textof "nothing was written to %s" "$dispositivo")"
    exit 1
  fi
}

if [ -n "$programador" ]; then
  [ -n "$dispositivo" ] && [ -c "$dispositivo" ] && comprobar_puerto
  decir "$(textof "writing %s (%d bytes) through the ISP programmer %s; the bootloader is erased and the fuses set (lfuse 0xFF, hfuse 0xDF, efuse 0xFD): the firmware starts at once at every reset" "$hex" "$bytes" "$programador")"
  if ! "${orden[@]}"; then
    decir "$(textof "avrdude failed: check the programmer's cable on the ICSP header and its name (-i %s)" "$programador")"
    exit 1
  fi
  decir "$(texto "done: the bridge runs; its TX LED blinks every 500 ms until a program opens it")"
  exit 0
fi

comprobar_puerto
# A short sync first (the reset on open, one attempt, a few seconds): a wrong port, or a
# board with another bootloader rate, is given up at once, with nothing written.
decir "$(textof "looking for the bootloader at %s (%d baud)..." "$dispositivo" "$velocidad")"
sondeo=$(timeout -k 1 "$SONDEO_S" avrdude -p atmega328p -c arduino -P "$dispositivo" -b "$velocidad" -x attempts=1 2>&1) || {
  if printf '%s' "$sondeo" | grep -q "signature"; then
    decir "$(textof "the chip at %s is not an ATmega328P; nothing was flashed" "$dispositivo")"
  else
    otra=nano-antiguo
    [ "$placa" = nano-antiguo ] && otra=uno
    decir "$(textof "no bootloader answered at %s within %d s at %d baud; nothing was flashed. Is it the board's port (ls /dev/serial/by-id/ before and after plugging it in)? Another bootloader: -b %s; none at all: an ISP programmer (-i)" "$dispositivo" "$SONDEO_S" "$velocidad" "$otra")"
  fi
  exit 1
}
decir "$(textof "writing %s (%d bytes) to the ATmega328P at %s through its bootloader; the board resets, and its lines float until the firmware starts" "$hex" "$bytes" "$dispositivo")"
if ! "${orden[@]}"; then
  decir "$(textof "the write failed part-way: the chip holds a half-written firmware that announces nothing; run this again: %s" "$convencion_nombre -p $dispositivo${placa:+ -b $placa}")"
  exit 1
fi
decir "$(textof "done: the bridge runs at %s; its TX LED blinks every 500 ms until a program opens it, and 'tablero probe %s' names \"the USB bridge\"" "$dispositivo" "$dispositivo")"
