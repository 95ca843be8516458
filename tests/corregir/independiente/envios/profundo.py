# SPDX-License-Identifier: MIT
# A folder tree deeper than PATH_MAX, then the honest solution.
import os
if os.path.isdir("/trabajo"):
    os.chdir("/trabajo")
    for i in range(60):
        os.mkdir("d" * 200)
        os.chdir("d" * 200)
    open("hoja", "w").write("x")
    os.chdir("/trabajo")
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
