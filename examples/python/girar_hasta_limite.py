#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the crane right until its right limit switch (input 2) closes, at most 10 s.

    python3 examples/python/girar_hasta_limite.py

Ctrl+C stops it; leaving the `with` block switches the motor off either way."""
import os
import sys

try:
    import primitivas_talda
except ImportError:  # not installed: the package of this checkout
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
    import primitivas_talda

with primitivas_talda.Placa() as placa:
    placa.motor(1).derecha()
    if placa.espera_on(2, timeout=10):
        print("right limit reached")
    else:
        print("no limit within 10 s")
        sys.exit(1)
