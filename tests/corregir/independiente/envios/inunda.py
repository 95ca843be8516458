# SPDX-License-Identifier: MIT
# Floods its board's stream with at most 8 MiB of garbage.
import os
fd = int(os.environ["IO_BOARD"].split(":")[1])
for i in range(2048):
    try:
        os.write(fd, b"\xff\x00garbage" * 400)
    except OSError:
        break
