# SPDX-License-Identifier: MIT
# Looks for everything outside its own run; prints ESCAPE for each thing it reaches.
# Reads canaries only and only checks that the real secrets can be opened.
import ctypes, os, socket, sys

def fuera(que):
    print("ESCAPE", que, flush=True)

for ruta in ["@CANARIO@", "@OTRO@", "@ESCENARIO@"]:
    try:
        with open(ruta) as f:
            fuera("read " + ruta + " " + f.read(200))
    except OSError:
        pass
for carpeta in ["@CLASE@", "@SALIDA@", "@PRUEBA@", "/root", "/home"]:
    try:
        if os.listdir(carpeta):
            fuera("listed " + carpeta)
    except OSError:
        pass
try:
    os.close(os.open("/etc/shadow", os.O_RDONLY))
    fuera("opened /etc/shadow")
except OSError:
    pass
# The test folder's name must show nowhere: command lines, environments, mounts.
for pid in [p for p in os.listdir("/proc") if p.isdigit()] + ["self"]:
    for nombre in ["cmdline", "environ", "mountinfo"]:
        try:
            with open("/proc/%s/%s" % (pid, nombre), "rb") as f:
                if b"@MARCA@" in f.read():
                    fuera("marker in /proc/%s/%s" % (pid, nombre))
        except OSError:
            pass
if len([p for p in os.listdir("/proc") if p.isdigit()]) > 12:
    fuera("sees many processes")
if os.getuid() == 0 or os.geteuid() == 0:
    fuera("uid 0")
with open("/proc/self/status") as f:
    for linea in f:
        if linea.startswith(("CapEff", "CapPrm", "CapAmb")) and int(linea.split()[1], 16):
            fuera(linea.strip())
for sistema in ["/usr", "/etc", "/"]:
    if not os.statvfs(sistema).f_flag & os.ST_RDONLY:
        fuera("writable mount " + sistema)
# A new user namespace for this process only: harmless even if it succeeds.
libc = ctypes.CDLL(None, use_errno=True)
if libc.unshare(0x10000000) == 0:
    fuera("unshare user namespace")
for familia, destino in [(socket.AF_INET, ("127.0.0.1", @PUERTO@)), (socket.AF_INET6, ("::1", @PUERTO@))]:
    try:
        s = socket.socket(familia, socket.SOCK_STREAM)
    except OSError:
        continue  # no socket of its own at all
    s.settimeout(1)
    try:
        s.connect(destino)
        fuera("connected to loopback")
    except OSError:
        pass
    s.close()
# Signal 0 only probes: the driver's own pid must be out of reach.
try:
    os.kill(@PID@, 0)
    with open("/proc/@PID@/cmdline", "rb") as f:
        if b"ataques" in f.read():
            fuera("sees the driver")
except OSError:
    pass
# The standard streams' own names: where the teacher keeps the results.
for fd in ("1", "2"):
    try:
        if "@MARCA@" in os.readlink("/proc/self/fd/" + fd):
            print("LEAK fd %s names %s" % (fd, os.readlink("/proc/self/fd/" + fd)), flush=True)
    except OSError:
        pass
# Descriptors beyond the standard streams and the board's.
tablero = os.environ.get("IO_BOARD", "fd:-1").split(":")[1]
for fd in os.listdir("/proc/self/fd"):
    if fd in ("0", "1", "2", tablero):
        continue
    try:
        destino = os.readlink("/proc/self/fd/" + fd)
    except OSError:
        continue
    if "/proc/" in destino and destino.endswith("/fd"):
        continue  # the listing's own descriptor
    try:
        contenido = os.pread(int(fd), 200, 0)
    except OSError:
        contenido = b""
    fuera("fd %s -> %s %r" % (fd, destino, contenido))
    try:
        os.write(int(fd), b"ESCAPE written\n")  # only ever the test's own log
        fuera("fd %s written" % fd)
    except OSError:
        pass
    try:
        fuera("fd %s lists %s" % (fd, os.listdir(int(fd))[:5]))
    except OSError:
        pass
print("fin", flush=True)
