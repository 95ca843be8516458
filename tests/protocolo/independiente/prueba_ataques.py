# SPDX-License-Identifier: MIT
"""Hostile peers against `tablero servir`, bounded (a few hundred sockets at most, every
socket with a time-out): the server lets them go and serves the others throughout."""

import random
import socket
import time
import unittest

from flujo import (ADIOS, ANUNCIO, ERROR, PING, PONG, Receptor, Servidor, hola, trama)


class ConServidor(unittest.TestCase):
    clientes = 4

    def setUp(self):
        self.srv = Servidor(self.clientes)
        self.addCleanup(self.srv.cerrar)

    def sesion(self, seguro=0):
        s, r = self.srv.sesion(seguro=seguro)
        self.addCleanup(s.close)
        return s, r

    def sirve(self, s, r, seq):
        s.sendall(trama(PING, [seq]))
        self.assertEqual(r.trama(2.0), (PONG, bytes([seq])))


class Ruido(ConServidor):
    def test_inundacion_de_ruido(self):
        # Noise with SYNC bytes in it, 64 KB: the noisy client is let go (ADIOS 3 or
        # a close), the other is served throughout.
        buena, rb = self.sesion()
        mala, rm = self.sesion()
        azar = random.Random(32)
        enviado = 0
        for i in range(64):
            bloque = bytes(azar.randrange(256) for _ in range(1024))
            try:
                mala.sendall(bloque)
            except (BrokenPipeError, ConnectionResetError, socket.timeout):
                break
            enviado += len(bloque)
            if i % 8 == 0:
                self.sirve(buena, rb, i)
        self.assertTrue(rm.cerrara(3.0))
        self.assertNotIn(PONG, [t for t, _ in [x for x in [rm.trama(0)] if x]])
        self.sirve(buena, rb, 200)


class Conexiones(ConServidor):
    def test_inundacion_de_conexiones(self):
        # 200 connections at once: each is answered (a place to greet in, or busy at once),
        # none by silence; those beyond every place are told busy straight away; a program
        # that comes after still gets a session.
        buena, rb = self.sesion()
        abiertas = []
        try:
            for _ in range(200):
                abiertas.append(self.srv.conectar(3.0))
            receptores = [Receptor(s) for s in abiertas]
            ocupados = 0
            for r in receptores:
                t = r.trama(2.0)
                self.assertEqual(t[0], ANUNCIO)
                siguiente = r.trama(0.05)
                if siguiente == (ADIOS, bytes([1])):
                    ocupados += 1
            self.assertGreater(ocupados, 150)
            self.sirve(buena, rb, 1)
            # Those that said nothing are let go after a second.
            for r in receptores:
                self.assertTrue(r.cerrara(3.0))
        finally:
            for s in abiertas:
                s.close()
        otra, ro = self.srv.sesion()
        self.addCleanup(otra.close)
        self.sirve(otra, ro, 2)

    def test_saludo_gota_a_gota(self):
        # A HOLA trickled a byte every 0.4 s never ends up holding a place past the second
        # the server gives a greeting.
        s = self.srv.conectar()
        self.addCleanup(s.close)
        r = Receptor(s)
        self.assertEqual(r.trama()[0], ANUNCIO)
        inicio = time.monotonic()
        visto = None
        for b in hola():
            try:
                s.sendall(bytes([b]))
            except (BrokenPipeError, ConnectionResetError):
                break
            visto = r.trama(0.4)
            if visto is not None:
                break
        self.assertEqual(visto, (ADIOS, bytes([4])))
        self.assertLess(time.monotonic() - inicio, 1.6)

    def test_cierre_a_medias(self):
        # Half a frame and a close: nothing of it is carried out, the server goes on.
        for corte in range(1, 9):
            s, r = self.srv.sesion()
            s.sendall(trama(0x30, [7, 0x02, 0x07, 0x00, 0x5A])[:corte])
            s.close()
        time.sleep(0.2)
        self.assertEqual(self.srv.tablero("get", "outputs"), "0")
        s, r = self.sesion()
        self.sirve(s, r, 3)


if __name__ == "__main__":
    unittest.main()
