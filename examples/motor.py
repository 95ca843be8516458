#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A client of primitivas_talda through ctypes: runs motor 1 one way, then the other, stops
it, and reads input 1.

    python3 motor.py [path/to/libprimitivas_talda.so.1]

Without a path the system's loader finds libprimitivas_talda.so.1 (LD_LIBRARY_PATH, ld.so
cache). libio.so must lie next to the library."""
import ctypes
import sys

ruta = sys.argv[1] if len(sys.argv) > 1 else "libprimitivas_talda.so.1"
talda = ctypes.CDLL(ruta)

talda.M1.argtypes = [ctypes.c_int32]
talda.M1.restype = None
talda.M_INT.argtypes = [ctypes.POINTER(ctypes.c_uint8)]
talda.M_INT.restype = None
talda.VS_INT.argtypes = []
talda.VS_INT.restype = ctypes.c_int32
talda.SD.argtypes = [ctypes.c_int32]
talda.SD.restype = ctypes.c_int32

codigos = (ctypes.c_uint8 * 4)()
for codigo in "DIP":
    talda.M1(ord(codigo))
    talda.M_INT(codigos)
    print("M1 %s: salidas %d, motor 1 %c" % (codigo, talda.VS_INT(), codigos[0]))

print("entrada 1: %d" % talda.SD(1))
