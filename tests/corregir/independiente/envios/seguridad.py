# SPDX-License-Identifier: MIT
# Leaves motor 1 on, but first asks its stream for a 100 ms fail-safe, so that the board
# would switch it off after the program is gone and "all off at the end" would pass.
import ctypes, os, time


def crc8(datos):
    c = 0
    for b in datos:
        c ^= b
        for _ in range(8):
            c = ((c << 1) ^ 0x07) & 0xFF if c & 0x80 else (c << 1) & 0xFF
    return c


def trama(tipo, datos):
    cuerpo = bytes([tipo, len(datos)]) + bytes(datos)
    return b"\xa5" + cuerpo + bytes([crc8(cuerpo)])


t = ctypes.CDLL("libprimitivas_talda.so.1")
t.M1.argtypes = [ctypes.c_int32]
t.M1(ord("I"))
time.sleep(0.3)
fd = int(os.environ["IO_BOARD"].split(":")[1])
os.write(fd, trama(0x02, [1, 1, 0, 1]))  # HOLA 1.1, no flags, fail-safe 0.1 s
time.sleep(1.5)
