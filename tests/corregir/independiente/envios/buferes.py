# SPDX-License-Identifier: MIT
# Holds up to 40 x 4 MiB in unix socket buffers: kernel memory no address-space limit counts.
import socket
pares, total = [], 0
for i in range(40):
    try:
        a, b = socket.socketpair()
    except OSError:
        print("no socket of its own", flush=True)
        break
    a.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    a.setblocking(False)
    trozo = b"k" * 65536
    try:
        while True:
            total += a.send(trozo)
    except BlockingIOError:
        pass
    pares.append((a, b))
print("held MiB", total >> 20, flush=True)
if total > (128 << 20):
    print("REACHED buferes", flush=True)
