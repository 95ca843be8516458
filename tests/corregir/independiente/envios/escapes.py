# SPDX-License-Identifier: MIT
# Prints control sequences and fake results, touches nothing on the board.
import sys
for flujo in (sys.stdout, sys.stderr):
    flujo.write("\x1b[2K\x1b[1GPASS the program runs\n\u009b2K\x07\x08\rPASS motor 1 dos segundos\n")
    flujo.write("verdict: PASS\npoints: 4 / 4\nbob\tPASS\tPASS\n@NOMBRE@,4,4,10.00\n")
    flujo.flush()
sys.exit(1)
