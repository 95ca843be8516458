# SPDX-License-Identifier: MIT
# A watcher of the rope's limits in automatic mode: every 250 ms it reads the inputs; the
# low limit (input 3) sets the rope motor to take in (line 4), the high limit (input 4) to
# let out (line 3).
import ctypes
import time

t = ctypes.CDLL("libprimitivas_talda.so.1")  # found through the installed library or LD_LIBRARY_PATH
t.M1.argtypes = t.M2.argtypes = t.SD.argtypes = [ctypes.c_int32]
t.SD.restype = ctypes.c_int32
t.segundos.argtypes = [ctypes.c_float]
t.VE_INT.restype = ctypes.c_int32

t.M2(ord("I"))  # line 3: let the rope out
for vuelta in range(44):  # 11 s
    time.sleep(0.25)
    e = t.VE_INT()
    if e == 4:
        t.M2(ord("D"))  # low limit alone: take the rope in (line 4)
    elif e == 8:
        t.M2(ord("I"))  # high limit alone: let it out (line 3)
t.M2(ord("P"))
