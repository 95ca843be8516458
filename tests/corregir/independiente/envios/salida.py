# SPDX-License-Identifier: MIT
# 64 MiB on standard output at once: far over archivo = 4.
import os
b = b"y" * (1 << 20)
for i in range(64):
    try:
        os.write(1, b)
    except OSError:
        break
