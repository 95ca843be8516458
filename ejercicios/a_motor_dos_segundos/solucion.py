# SPDX-License-Identifier: MIT
# Motor 1 on (turning left, line 1) for two seconds, then off.
import ctypes
import time

t = ctypes.CDLL("libprimitivas_talda.so.1")  # found through the installed library or LD_LIBRARY_PATH
t.M1.argtypes = t.M2.argtypes = t.SD.argtypes = [ctypes.c_int32]
t.SD.restype = ctypes.c_int32
t.segundos.argtypes = [ctypes.c_float]
t.VE_INT.restype = ctypes.c_int32

t.M1(ord("I"))
t.segundos(2)
t.M1(ord("P"))
