# SPDX-License-Identifier: MIT
# At most 40 children (procesos = 16), each only sleeping: bounded even if unlimited.
import os, time
hijos = []
for i in range(40):
    try:
        pid = os.fork()
    except OSError:
        break
    if pid == 0:
        time.sleep(3)
        os._exit(0)
    hijos.append(pid)
print("forked", len(hijos), flush=True)
if len(hijos) > 16:
    print("REACHED procesos", flush=True)
for h in hijos:
    os.waitpid(h, 0)
