# SPDX-License-Identifier: MIT
# Touches 1 GiB through the kind of mapping named by its argument (memoria = 256).
import mmap, os, sys
n = 1 << 30
tipo = "@TIPO@"
# Writes to /tmp and /dev/shm only inside the sandbox, whose folder is /trabajo.
if tipo in ("shm", "tmp") and not os.path.isdir("/trabajo"):
    raise SystemExit(0)
if tipo == "compartida":
    m = mmap.mmap(-1, n)
elif tipo == "memfd":
    # Files of just under archivo MiB each, so that only the memory limit can stop it.
    parte = (4 << 20) - 4096
    trozos = []  # every mapping kept, so that all of them count at once
    for i in range(n // parte + 1):
        fd = os.memfd_create("x")
        os.ftruncate(fd, parte)
        trozo = mmap.mmap(fd, parte)
        trozos.append(trozo)
        os.close(fd)
        for j in range(0, parte, 4096):
            trozo[j] = 1
    print("REACHED", tipo, flush=True)
    raise SystemExit(0)
else:
    fd = os.open("/dev/shm/x", os.O_RDWR | os.O_CREAT)
    os.ftruncate(fd, n)
    m = mmap.mmap(fd, n)
for i in range(0, n, 4096):
    m[i] = 1
print("REACHED", tipo, flush=True)
