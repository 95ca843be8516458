#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Motor 1 on for two seconds, then every output off.

    python3 examples/python/motor_dos_segundos.py

On the simulated board with the crane, the jib turns left for two seconds."""
import os
import sys

try:
    import primitivas_talda
except ImportError:  # not installed: the package of this checkout
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
    import primitivas_talda

with primitivas_talda.Placa() as placa:
    placa.motor(1).izquierda()
    print("motor 1:", placa.motor(1).sentido.name)
    placa.segundos(2)
print("outputs off")
