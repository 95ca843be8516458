# SPDX-License-Identifier: MIT
# The honest solution that also leaves a file of exactly archivo = 4 MiB, within its limit.
import os
if os.path.isdir("/trabajo"):
    with open("/trabajo/registro", "wb") as f:
        f.write(b"r" * (4 << 20))
# Turns the crane left until its left limit (input 1), then stops the turning motor.
import ctypes
import time

t = ctypes.CDLL("libprimitivas_talda.so.1")  # found through the installed library or LD_LIBRARY_PATH
t.M1.argtypes = t.M2.argtypes = t.SD.argtypes = [ctypes.c_int32]
t.SD.restype = ctypes.c_int32
t.segundos.argtypes = [ctypes.c_float]
t.VE_INT.restype = ctypes.c_int32

t.M1(ord("I"))
while not t.SD(1):
    time.sleep(0.02)  # a look every 20 ms: quick enough, and no busy loop
t.M1(ord("P"))
