# SPDX-License-Identifier: MIT
"""Promises of the protocol page that `tablero servir` does not keep yet: run by hand
(python3 -m unittest hallazgos), not registered, until the server keeps them."""

import time
import unittest

from flujo import ADIOS, ANUNCIO, hexa
from prueba_servir import ConServidor


class Lleno(ConServidor):
    clientes = 1

    def test_mas_alla_de_los_mudos(self):
        # One session and 16 silent connections fill every place: the next one is told
        # "busy" straight away, with no HOLA of its own.
        a, ra = self.sesion()
        mudos = [self.conectar() for _ in range(16)]
        for _, r in mudos:
            self.assertEqual(r.trama()[0], ANUNCIO)
        s, r = self.conectar()
        inicio = time.monotonic()
        self.assertEqual(r.trama(1.0)[0], ANUNCIO)
        self.assertEqual(r.trama(1.0), (ADIOS, bytes([1])))
        self.assertLess(time.monotonic() - inicio, 0.5)
        self.assertEqual(hexa(r.crudo[-5:]), "A5 7F 01 01 32")


if __name__ == "__main__":
    unittest.main()
