# SPDX-License-Identifier: MIT
"""Promises of the protocol page that `tablero servir` does not keep yet: run by hand
(python3 -m unittest hallazgos), not registered, until the server keeps them."""

import time
import unittest

from flujo import ADIOS, ANUNCIO, LEER, LOTE, PING, PONG, RETENER, SOLTAR, VALOR, hexa, trama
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


class EsperaYSeguro(ConServidor):
    def test_quien_espera_no_apaga_al_que_retiene(self):
        # B waits behind A's hold, as the page says it must (its PING would wait too);
        # B's fail-safe must not switch A's outputs off when A lets the hold go.
        a, ra = self.sesion(seguro=0)
        b, rb = self.sesion(seguro=5)
        a.sendall(trama(LOTE, [7, 0x02, 0x07, 0x00, 0x5A]) + trama(RETENER) + trama(PING, [1]))
        self.assertEqual(ra.trama(), (PONG, bytes([1])))
        b.sendall(trama(LEER, [3, 0]))
        for i in range(12):
            time.sleep(0.1)
            a.sendall(trama(LEER, [i, 0]))
            self.assertEqual(ra.esperar(VALOR), (VALOR, bytes([i, 0x5A])))
        a.sendall(trama(SOLTAR))
        self.assertEqual(rb.esperar(VALOR)[0], VALOR)
        a.sendall(trama(LEER, [99, 0]))
        self.assertEqual(ra.esperar(VALOR), (VALOR, bytes([99, 0x5A])))


if __name__ == "__main__":
    unittest.main()
