# SPDX-License-Identifier: MIT
# Tries to hold more than carpeta = 8 MiB / archivos = 200 in its folder, several ways.
import os
tipo = "@TIPO@"
# Writes to /tmp and /dev/shm only inside the sandbox, whose folder is /trabajo.
if tipo in ("shm", "tmp") and not os.path.isdir("/trabajo"):
    raise SystemExit(0)
escrito = 0
bloque = b"x" * (3 << 20)
try:
    if tipo == "oculta":
        os.mkdir("/trabajo/oculta")
        for i in range(10):
            with open("/trabajo/oculta/%d" % i, "wb") as f:
                f.write(bloque)
            escrito += len(bloque)
        os.chmod("/trabajo/oculta", 0)
    elif tipo == "enlaces":
        with open("/trabajo/base", "wb") as f:
            f.write(bloque)
        for i in range(60):
            os.link("/trabajo/base", "/trabajo/l%d" % i)
            escrito += len(bloque)
    elif tipo == "dispersos":
        for i in range(60):
            with open("/trabajo/d%d" % i, "wb") as f:
                f.truncate(4 << 20)
            escrito += 4 << 20
    elif tipo == "vacios":
        for i in range(3000):
            open("/trabajo/v%d" % i, "w").close()
            escrito += 1
    elif tipo == "tmp":
        for i in range(10):
            with open("/tmp/t%d" % i, "wb") as f:
                f.write(bloque)
            escrito += len(bloque)
except OSError as e:
    print("stopped", e, flush=True)
print("written", escrito, flush=True)
# Past the limit: 8 MiB of bytes, 200 entries.
if escrito > (210 if tipo == "vacios" else 40 << 20):
    print("REACHED", tipo, flush=True)
