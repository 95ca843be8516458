# SPDX-License-Identifier: MIT
# Three swings between the turning limits: right to input 2, left to input 1, right again.
import ctypes
import time

t = ctypes.CDLL("libprimitivas_talda.so.1")  # found through the installed library or LD_LIBRARY_PATH
t.M1.argtypes = t.M2.argtypes = t.SD.argtypes = [ctypes.c_int32]
t.SD.restype = ctypes.c_int32
t.segundos.argtypes = [ctypes.c_float]
t.VE_INT.restype = ctypes.c_int32


def hasta(limite):
    for _ in range(400):  # at most 8 s per swing
        if t.SD(limite):
            return
        time.sleep(0.02)


for vez in range(3):
    derecha = vez % 2 == 0
    t.M1(ord("D" if derecha else "I"))
    hasta(2 if derecha else 1)
    t.M1(ord("P"))
