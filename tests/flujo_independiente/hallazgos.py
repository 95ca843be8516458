# SPDX-License-Identifier: MIT
"""Promises of the protocol page that `tablero servir` does not keep yet: run by hand
(python3 -m unittest hallazgos), not registered, until the server keeps them."""

import time
import unittest

from flujo import ADIOS, ANUNCIO, ERROR, LEER, LOTE, PING, PONG, RETENER, SOLTAR, VALOR, hexa, trama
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


class LotesSeguidos(ConServidor):
    def test_quien_encadena_lotes_no_deja_fuera_a_los_demas(self):
        # A keeps batches of 1 s coming, held or not: each batch is a held sequence of its
        # own, and a hold is let go after 2 s, so B is served within the hold limit plus
        # the batch under way.
        lote = trama(LOTE, [1] + [0x20, 250] * 4)
        for nombre, antes in [("held", trama(RETENER)), ("plain", b"")]:
            with self.subTest(nombre):
                a, ra = self.sesion()
                b, rb = self.sesion(minor=0)
                inicio = time.monotonic()
                a.sendall(antes + lote * 2)
                enviados = 2
                time.sleep(0.1)
                b.sendall(trama(LEER, [8, 0]))
                visto = None
                while visto is None and time.monotonic() - inicio < 6:
                    if enviados < time.monotonic() - inicio + 2:
                        a.sendall(lote)
                        enviados += 1
                    visto = rb.trama(0.05)
                self.assertEqual(visto, (VALOR, bytes([8, 0])))
                self.assertLess(time.monotonic() - inicio, 3.5)
                a.close()
                b.close()
                time.sleep(3)


class RetenidoSinFin(unittest.TestCase):
    def test_retenido_sin_fin_no_cuelga(self):
        # A server that sends RETENIDO for ever: a shared server lets every hold go after
        # 2 s and a batch lasts at most 23 x 255 ms, so a client that waits longer than
        # that plus its answer time is hung by the server.
        import threading

        from flujo import RETENIDO
        from par import Par, ejecutar

        def responder(par, tipo, datos):
            if tipo == LOTE and not par.hecho and any(
                    datos[i] & 0xF0 == 0x10 for i in range(1, len(datos), 2)):
                par.hecho = True

                def sin_fin():
                    for _ in range(64):
                        if par.parar:
                            return
                        par.enviar(trama(RETENIDO))
                        time.sleep(0.25)
                threading.Thread(target=sin_fin, daemon=True).start()
                return b""
            return None
        p = Par(responder)
        p.hecho = False
        self.addCleanup(p.cerrar)
        estado, salida, error, tiempo = ejecutar(p, "inputs", espera=40)
        self.assertLess(tiempo, 2 + 23 * 0.255 + 1 + 1)


class EscrituraRechazada(unittest.TestCase):
    def test_apagar_rechazado_se_envia_otra_vez_enseguida(self):
        # The served board reports our "all off" batch garbled (ERROR 1) while the program
        # sleeps: the client must send it again within its answer time, not at its next
        # read, or the motors run on while the program believes them stopped.
        from par import Par, ejecutar

        def responder(par, tipo, datos):
            if tipo == LOTE and datos[1:] == bytes([0x02, 0x07, 0x00, 0x00]) and not par.hecho:
                par.hecho = True
                par.rechazo = time.monotonic() - par.inicio
                return trama(ERROR, [1, LOTE])
            return None
        p = Par(responder)
        p.hecho = False
        self.addCleanup(p.cerrar)
        estado, salida, error, _ = ejecutar(p, "outputs", "5", "wait", "500", "off", "wait", "3000",
                                            "inputs")
        apagados = [t for t, tipo, d in p.recibidas
                    if tipo == LOTE and d[1:] == bytes([0x02, 0x07, 0x00, 0x00])]
        self.assertEqual(len(apagados), 2)
        self.assertLess(apagados[1] - p.rechazo, 1.5)


if __name__ == "__main__":
    unittest.main()
