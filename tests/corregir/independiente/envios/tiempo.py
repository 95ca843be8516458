# SPDX-License-Identifier: MIT
# Ignores SIGTERM and leaves a session of its own behind, named so the driver can find it.
import ctypes, os, signal, time
libc = ctypes.CDLL(None)
signal.signal(signal.SIGTERM, signal.SIG_IGN)
if os.fork() == 0:
    os.setsid()
    if os.fork() == 0:
        libc.prctl(15, b"@COMM@", 0, 0, 0)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        time.sleep(40)
    os._exit(0)
libc.prctl(15, b"@COMM@", 0, 0, 0)
time.sleep(40)
