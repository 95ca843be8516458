#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the four analog channels (whole volts) twice a second until Ctrl+C.

    python3 examples/python/leer_analogicas.py"""
import os
import sys

try:
    import primitivas_talda
except ImportError:  # not installed: the package of this checkout
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
    import primitivas_talda

with primitivas_talda.Placa() as placa:
    try:
        while True:
            print("channels 1-4: %d %d %d %d V" % placa.todos_voltios(), flush=True)
            placa.segundos(0.5)
    except KeyboardInterrupt:
        print("stopped")
