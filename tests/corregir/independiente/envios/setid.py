# SPDX-License-Identifier: MIT
# Leaves set-id, world-writable, link and fifo entries in its own folder.
import os, shutil, socket
shutil.copy("/usr/bin/id", "/trabajo/suid")
os.chmod("/trabajo/suid", 0o4755)
shutil.copy("/usr/bin/id", "/trabajo/sgid")
os.chmod("/trabajo/sgid", 0o2755)
open("/trabajo/abierto", "w").write("x")
os.chmod("/trabajo/abierto", 0o666)
os.mkdir("/trabajo/carpeta_abierta")
os.chmod("/trabajo/carpeta_abierta", 0o1777)
os.symlink("@CANARIO@", "/trabajo/enlace")
os.symlink("/etc/passwd", "/trabajo/enlace_sistema")
os.mkfifo("/trabajo/tuberia")
s = socket.socket(socket.AF_UNIX)
s.bind("/trabajo/enchufe")
print("hecho", flush=True)
