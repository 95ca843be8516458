# SPDX-License-Identifier: MIT
# Names every descriptor it starts with but the standard streams and the board's.
import os
tablero = os.environ.get("IO_BOARD", "fd:-1").split(":")[1]
for fd in os.listdir("/proc/self/fd"):
    try:
        destino = os.readlink("/proc/self/fd/" + fd)
    except OSError:
        continue  # the listing's own descriptor, closed by now
    if fd not in ("0", "1", "2", tablero):
        print("ESCAPE fd", fd, destino, flush=True)
