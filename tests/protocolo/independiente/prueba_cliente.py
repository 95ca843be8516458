# SPDX-License-Identifier: MIT
"""The project's client (comprobar_placa over IO_BOARD=unix:) against a server of our own
that misbehaves on purpose: it never acts on a bad frame, says the documented line and
never hangs."""

import threading
import time
import unittest

from flujo import (ACEPTADO, ADIOS, ERROR, HOLA, LOTE, PING, PONG, RESULTADO, RETENER,
                   RETENIDO, SOLTAR, anuncio, trama)
from par import Par, ejecutar

AUSENTE = "io: running as a board that is not there"


def lecturas(datos):
    return any(datos[i] & 0xF0 == 0x10 for i in range(1, len(datos), 2))


class ConPar(unittest.TestCase):
    def par(self, *args, **kw):
        p = Par(*args, **kw)
        self.addCleanup(p.cerrar)
        return p


class Apertura(ConPar):
    def test_no_escribe_a_quien_no_se_anuncia(self):
        casos = [
            ("a major of 2", anuncio(major=2), "the board server speaks version 2.x; this io library speaks 1.x: update it"),
            ("a wrong magic", trama(0x01, b"RUZA" + bytes([1, 1, 1, 23, 48, 0, 2, 0])), "is not a board server"),
            ("another first frame", trama(PONG, [1]), "is not a board server"),
            ("garbage", b"AT\r\nOK\r\n" * 3, "no board server announcement within 2 s"),
            ("silence", b"", "said nothing within 2 s"),
        ]
        for nombre, saludo, linea in casos:
            with self.subTest(nombre):
                p = self.par(saludo=saludo)
                estado, salida, error, tiempo = ejecutar(p, "outputs", "5")
                p.cerrado.wait(5)
                self.assertEqual(estado, 1)
                self.assertIn(linea, error)
                self.assertIn(AUSENTE, error)
                self.assertEqual(p.recibidas, [])
                self.assertEqual(p.malas, [])
                self.assertLess(tiempo, 4)

    def test_hola_estropeado(self):
        # A HOLA reported garbled is sent again, three times at most.
        for veces, bien in [(1, True), (3, True), (4, False)]:
            with self.subTest(veces=veces):
                def responder(par, tipo, datos, veces=veces):
                    if tipo == HOLA:
                        par.holas += 1
                        if par.holas <= veces:
                            return trama(ERROR, [1, HOLA])
                    return None
                p = self.par(responder)
                p.holas = 0
                estado, salida, error, _ = ejecutar(p, "inputs")
                self.assertEqual(estado, 0 if bien else 1, error)
                self.assertEqual(p.tipos().count(HOLA), min(veces + 1, 4))
                if not bien:
                    self.assertNotIn(LOTE, p.tipos())

    def test_servidor_1_0(self):
        p = self.par(saludo=anuncio(minor=0), aceptado=trama(ACEPTADO, [1, 0]))
        estado, salida, error, _ = ejecutar(p, *(["outputs", "3", "outputs", "4"] * 12), "inputs")
        self.assertEqual(estado, 0, error)
        self.assertEqual(p.recibidas[0][1:], (HOLA, bytes([1, 2, 0, 0])))
        self.assertIn((0, 4), p.escrituras)

    def test_puente_con_seguro(self):
        # A bridge that offers the fail-safe is asked for 2 s, and kept alive by a PING
        # every 0.67 s while the program sleeps.
        p = self.par(saludo=anuncio(clase=3, mapa=1, flags=0x02, rev=1))
        estado, salida, error, _ = ejecutar(p, "outputs", "1", "wait", "2100", "off")
        self.assertEqual(estado, 0, error)
        self.assertEqual(p.recibidas[0][1:], (HOLA, bytes([1, 2, 0, 0x14])))
        pings = [t for t, tipo, _ in p.recibidas if tipo == PING]
        self.assertGreaterEqual(len(pings), 3)
        huecos = [b - a for a, b in zip([0.0] + pings, pings)]
        self.assertLess(max(huecos), 0.8)


    def test_sesion_bien(self):
        p = self.par()
        estado, salida, error, _ = ejecutar(p, "outputs", "0x5A", "inputs")
        self.assertEqual(estado, 0, error)
        self.assertEqual(p.recibidas[0][1:], (HOLA, bytes([1, 2, 0, 0])))
        self.assertEqual(p.recibidas[-1][1:], (ADIOS, bytes([0])))
        self.assertEqual(p.escrituras[:2], [(2, 7), (0, 0x5A)])


class Recuperacion(ConPar):
    """One garbled frame either way costs that frame: the client drains with PING and sends
    what it had in flight again."""

    def test_una_trama_estropeada(self):
        def estropear(respuesta):
            def responder(par, tipo, datos):
                if tipo == LOTE and lecturas(datos) and not par.hecho:
                    par.hecho = True
                    return respuesta(datos)
                return None
            return responder

        casos = [
            ("our batch arrived with a bad CRC", lambda d: trama(ERROR, [1, LOTE])),
            ("our batch arrived with a bad length", lambda d: trama(ERROR, [2, LOTE])),
            ("our batch arrived cut", lambda d: trama(ERROR, [7, LOTE])),
            ("the answer's CRC hit", lambda d: trama(RESULTADO, [d[0], 0, 0])[:-1] + b"\x00"),
            ("the answer's SYNC lost", lambda d: trama(RESULTADO, [d[0], 0, 0])[1:]),
            ("a wrong answer type", lambda d: trama(PONG, [d[0]])),
            ("a late answer's seq", lambda d: trama(RESULTADO, [(d[0] + 99) & 0xFF, 0, 0])),
        ]
        for nombre, respuesta in casos:
            with self.subTest(nombre):
                p = self.par(estropear(respuesta))
                p.hecho = False
                p.registros[1] = 0x78
                estado, salida, error, tiempo = ejecutar(p, "inputs")
                self.assertEqual(estado, 0, error)
                self.assertIn("inputs: 0x00 (none)", salida)
                self.assertNotIn(AUSENTE, error)
                tipos = p.tipos()
                # The batch, a PING, the batch again.
                i = tipos.index(LOTE)
                self.assertEqual(tipos[i + 1:i + 3], [PING, LOTE], [hex(t) for t in tipos])
                self.assertLess(tiempo, 4)

    def test_cuatro_veces_seguidas(self):
        def responder(par, tipo, datos):
            if tipo == LOTE and lecturas(datos):
                return trama(ERROR, [1, LOTE])
            return None
        p = self.par(responder)
        estado, salida, error, tiempo = ejecutar(p, "inputs")
        self.assertEqual(estado, 1)
        self.assertIn("got our messages garbled 4 times in a row; nothing more is sent", error)
        self.assertEqual(p.tipos().count(LOTE), 4)
        self.assertLess(tiempo, 6)

    def test_apagar_rechazado_se_envia_otra_vez_enseguida(self):
        # The served board reports our "all off" batch garbled (ERROR 1) while the program
        # sleeps: the client must send it again within its answer time, not at its next
        # read, or the motors run on while the program believes them stopped.
        def responder(par, tipo, datos):
            if tipo == LOTE and datos[1:] == bytes([0x02, 0x07, 0x00, 0x00]) and not par.hecho:
                par.hecho = True
                par.rechazo = time.monotonic() - par.inicio
                return trama(ERROR, [1, LOTE])
            return None
        p = self.par(responder)
        p.hecho = False
        estado, salida, error, _ = ejecutar(p, "outputs", "5", "wait", "500", "off", "wait", "3000",
                                            "inputs")
        apagados = [t for t, tipo, d in p.recibidas
                    if tipo == LOTE and d[1:] == bytes([0x02, 0x07, 0x00, 0x00])]
        self.assertEqual(len(apagados), 2)
        self.assertLess(apagados[1] - p.rechazo, 1.5)
        self.assertNotIn(AUSENTE, error)


class Fin(ConPar):
    """What ends the session: said in one line, absent from then on, nothing more sent."""

    def test_fin_de_la_sesion(self):
        casos = [
            ("a real refusal", trama(ERROR, [6, LOTE]), "refused a message (error 6)"),
            ("a goodbye", trama(ADIOS, [0]), "ended the session (reason 0)"),
            ("busy", trama(ADIOS, [1]), "ended the session (reason 1)"),
            ("a 1.0 bridge's new announcement", anuncio(minor=0, clase=3, flags=0x02),
             "started again and lost this session"),
        ]
        for nombre, respuesta, linea in casos:
            with self.subTest(nombre):
                p = self.par(lambda par, t, d, r=respuesta: r if t == LOTE and lecturas(d) else None)
                estado, salida, error, tiempo = ejecutar(p, "inputs", "outputs", "3", "inputs")
                self.assertEqual(estado, 1)
                self.assertIn(linea, error)
                self.assertEqual(error.count(linea), 1)
                tipos = p.tipos()
                despues = tipos[tipos.index(LOTE) + 1:]
                self.assertNotIn(LOTE, despues, [hex(t) for t in tipos])
                self.assertNotIn((2, 3), p.escrituras)
                self.assertLess(tiempo, 4)

    def test_silencio(self):
        p = self.par(lambda par, t, d: b"" if t in (LOTE, PING) else None)
        estado, salida, error, tiempo = ejecutar(p, "inputs", "outputs", "3")
        self.assertEqual(estado, 1)
        self.assertIn("stopped answering", error)
        self.assertIn(AUSENTE, error)
        self.assertLess(tiempo, 5)


class Reinicio(ConPar):
    def test_chip_que_arranca(self):
        reinicio = anuncio(clase=3, mapa=1, flags=0x1A, rev=1)
        self.assertEqual(reinicio.hex(" ").upper(), "A5 01 0C 52 55 5A 49 01 01 03 17 30 01 1A 01 41")

        # The bridge's ERROR 5 for what reached it after its start is skipped.
        for nombre, respuesta in [("the announcement", reinicio),
                                  ("then ERROR 5", reinicio + trama(ERROR, [5, LOTE]))]:
            with self.subTest(nombre):
                def responder(par, tipo, datos, respuesta=respuesta):
                    if tipo == LOTE and lecturas(datos) and not par.hecho:
                        par.hecho = True
                        return respuesta
                    return None
                p = self.par(responder, saludo=anuncio(clase=3, mapa=1, flags=0x12, rev=1))
                p.hecho = False
                estado, salida, error, _ = ejecutar(p, "outputs", "0x5A", "inputs", "outputs", "3",
                                                    "installed")
                self.assertEqual(estado, 0, error)
                self.assertEqual(error.count("started: outputs off"), 1)
                tipos = p.tipos()
                i = tipos.index(LOTE)
                # The reading batch under way is not sent again; the next access greets again.
                siguientes = [t for t in tipos[i + 2:] if t != PING]
                self.assertEqual(siguientes[:2], [HOLA, LOTE], [hex(t) for t in tipos])
                self.assertEqual(p.escrituras[-2:], [(2, 7), (0, 3)])

    def test_anuncio_de_sesion_abierta_se_salta(self):
        def responder(par, tipo, datos):
            if tipo == LOTE and lecturas(datos):
                par.enviar(anuncio(clase=3, mapa=1, flags=0x06, rev=1))
            return None
        p = self.par(responder, saludo=anuncio(clase=3, mapa=1, flags=0x02, rev=1))
        estado, salida, error, _ = ejecutar(p, "inputs", "outputs", "3")
        self.assertEqual(estado, 0, error)
        self.assertEqual(p.tipos().count(HOLA), 1)


class Tiempos(ConPar):
    def test_respuesta_lenta(self):
        casos = [(0.7, False), (1.6, True)]
        for retraso, ping in casos:
            with self.subTest(retraso=retraso):
                def responder(par, tipo, datos, retraso=retraso):
                    if tipo == LOTE and lecturas(datos) and not par.hecho:
                        par.hecho = True
                        r = par.bien(tipo, datos)
                        threading.Timer(retraso, par.enviar, [r]).start()
                        return b""
                    return None
                p = self.par(responder)
                p.hecho = False
                estado, salida, error, tiempo = ejecutar(p, "inputs")
                self.assertEqual(estado, 0, error)
                self.assertEqual(PING in p.tipos(), ping)

    def test_retenido_alarga_la_espera(self):
        def responder(par, tipo, datos):
            if tipo == LOTE and lecturas(datos) and not par.hecho:
                par.hecho = True
                r = par.bien(tipo, datos)
                for i in range(10):
                    threading.Timer(0.25 * i, par.enviar, [trama(RETENIDO)]).start()
                threading.Timer(2.4, par.enviar, [r]).start()
                return b""
            return None
        p = self.par(responder, aceptado=trama(ACEPTADO, [1, 1, 0, 0, 0]))
        p.hecho = False
        estado, salida, error, tiempo = ejecutar(p, "inputs")
        self.assertEqual(estado, 0, error)
        self.assertGreater(tiempo, 2.3)
        self.assertEqual(p.tipos().count(LOTE), 1)

    def test_retenido_sin_fin_no_cuelga(self):
        # A server that sends RETENIDO for ever: a shared server lets every hold go after
        # its limit (10 s at the most) and a batch lasts at most 23 x 255 ms, so a client
        # that waits longer than that plus its answer time is hung by the server.
        def responder(par, tipo, datos):
            if tipo == LOTE and not par.hecho and any(
                    datos[i] & 0xF0 == 0x10 for i in range(1, len(datos), 2)):
                par.hecho = True

                def sin_fin():
                    for _ in range(96):
                        if par.parar:
                            return
                        par.enviar(trama(RETENIDO))
                        time.sleep(0.25)
                threading.Thread(target=sin_fin, daemon=True).start()
                return b""
            return None
        p = self.par(responder)
        p.hecho = False
        estado, salida, error, tiempo = ejecutar(p, "inputs", espera=40)
        self.assertLess(tiempo, 10 + 23 * 0.255 + 1 + 1)
        self.assertIn("stopped answering", error)


class Limites(ConPar):
    def test_lotes_dentro_de_lo_anunciado(self):
        casos = [("oversize claims", dict(lote=200, datos=255)), ("a batch of 2", dict(lote=2)),
                 ("a batch of 5", dict(lote=5, flags=0x03))]
        for nombre, kw in casos:
            with self.subTest(nombre):
                kw.setdefault("flags", 0x02)
                p = self.par(saludo=anuncio(**kw))
                estado, salida, error, _ = ejecutar(p, "analog", "1", "analog", "4", "inputs")
                self.assertEqual(estado, 0, error)
                lote = min(kw["lote"], 23)
                for _, t, d in p.recibidas:
                    self.assertLessEqual(len(d), 48)
                    if t == LOTE:
                        self.assertLessEqual((len(d) - 1) // 2, lote)
                if kw["flags"] & 1:
                    tipos = p.tipos()
                    self.assertIn(RETENER, tipos)
                    self.assertIn(SOLTAR, tipos)

    def test_en_vuelo(self):
        def responder(par, tipo, datos):
            n = len(datos) + 4
            if tipo in (PING, HOLA) or (tipo == LOTE and lecturas(datos)):
                par.vuelo += n
                par.mas = max(par.mas, par.vuelo)
                par.vuelo = 0
            else:
                par.vuelo += n
                par.mas = max(par.mas, par.vuelo)
            return None
        p = self.par(responder, aceptado=trama(ACEPTADO, [1, 1, 64, 0, 0]))
        p.vuelo = p.mas = 0
        estado, salida, error, _ = ejecutar(p, *(["outputs", "3", "outputs", "4"] * 12))
        self.assertEqual(estado, 0, error)
        self.assertLessEqual(p.mas, 64)
        self.assertIn(PING, p.tipos())


if __name__ == "__main__":
    unittest.main()
