# SPDX-License-Identifier: MIT
"""An independent client of `tablero servir`: every promise of the protocol page, checked
on the wire."""

import time
import unittest

from flujo import (ACEPTADO, ADIOS, ANUNCIO, ERROR, LEER, LOTE, PING, PONG, RESULTADO,
                   RETENER, RETENIDO, SOLTAR, VALOR, ESCRIBIR, Receptor, Servidor, desde_hexa,
                   hexa, hola, trama)

# The output-latch write of the page: control 7, then the byte on the data register.
def salidas(valor, seq=7):
    return trama(LOTE, [seq, 0x02, 0x07, 0x00, valor])


class ConServidor(unittest.TestCase):
    clientes = 4

    def setUp(self):
        self.srv = Servidor(self.clientes)
        self.abiertos = []

    def tearDown(self):
        for s in self.abiertos:
            s.close()
        self.srv.cerrar()

    def sesion(self, minor=1, seguro=0):
        s, r = self.srv.sesion(minor, seguro)
        self.abiertos.append(s)
        return s, r

    def conectar(self):
        s = self.srv.conectar()
        self.abiertos.append(s)
        return s, Receptor(s)


class Apertura(ConServidor):
    def test_anuncio_y_saludos(self):
        s, r = self.conectar()
        tipo, datos = r.trama()
        self.assertEqual(tipo, ANUNCIO)
        # Magic, 1.1, a simulated board, 23 operations, 48 bytes, no pin map, shared with
        # the fail-safe; byte 11 is the server's own revision.
        self.assertEqual(datos[:11], b"RUZI" + bytes([1, 2, 1, 23, 48, 0, 3]))
        casos = [
            ("A5 02 04 01 01 00 14 CC", "A5 03 05 01 01 00 00 00 9F"),
            ("A5 02 04 01 00 00 14 A7", "A5 03 02 01 00 F9"),
            # Bits it does not know (and the fast rate, which a socket server does not
            # take) are ignored, and the answer says none was taken.
            (hexa(hola(1, 1, 0xFF, 0x14)), "A5 03 05 01 01 00 00 00 9F"),
            # A higher minor gets the server's own.
            (hexa(hola(1, 7, 0, 0x14)), "A5 03 05 01 02 00 00 00 A5"),
        ]
        for pedido, respuesta in casos:
            with self.subTest(pedido=pedido):
                s, r = self.conectar()
                self.assertEqual(r.trama()[0], ANUNCIO)
                s.sendall(desde_hexa(pedido))
                r.trama()
                self.assertEqual(hexa(r.crudo[16:]), respuesta)

    def test_major_ajeno(self):
        s, r = self.conectar()
        r.trama()
        s.sendall(hola(2, 0, 0, 0x14))
        self.assertEqual(r.trama(), (ERROR, bytes([4, 0x02])))
        self.assertEqual(r.trama(), (ADIOS, bytes([2])))
        self.assertTrue(r.cerrara())

    def test_antes_de_hola(self):
        s, r = self.conectar()
        r.trama()
        for pedido, tipo in [(trama(LEER, [1, 0]), LEER), (trama(PING, [3]), PING),
                             (salidas(5), LOTE), (trama(RETENER), RETENER)]:
            with self.subTest(tipo=tipo):
                s.sendall(pedido)
                self.assertEqual(r.trama(), (ERROR, bytes([5, tipo])))
        self.assertEqual(self.srv.tablero("get", "outputs"), "0")

    def test_hola_dentro_de_la_sesion(self):
        s, r = self.sesion()
        s.sendall(hola(1, 1, 0, 0x14))
        self.assertEqual(r.trama(), (ACEPTADO, bytes([1, 1, 0, 0, 0])))
        s.sendall(trama(PING, [9]))
        self.assertEqual(r.trama(), (PONG, bytes([9])))

    def test_saludo_mudo_se_despide(self):
        # The page: ADIOS 4 one second after the announcement.
        s, r = self.conectar()
        r.trama()
        inicio = time.monotonic()
        self.assertEqual(r.trama(3.0), (ADIOS, bytes([4])))
        self.assertLess(time.monotonic() - inicio, 1.6)
        self.assertTrue(r.cerrara())


class Mensajes(ConServidor):
    def test_ejemplos_de_la_pagina(self):
        s, r = self.sesion()
        s.sendall(desde_hexa("A5 30 05 07 02 07 00 05 F7"))  # outputs 5
        s.sendall(trama(PING, [1]))
        self.assertEqual(r.trama(), (PONG, bytes([1])))
        self.assertEqual(self.srv.tablero("get", "outputs"), "5")
        # The digital-input read with no input active reads 0x70 0x78... whatever the
        # board gives, both reads come back in one RESULTADO of seq 8.
        s.sendall(desde_hexa("A5 30 09 08 02 03 11 00 02 01 11 00 0C"))
        tipo, datos = r.trama()
        self.assertEqual((tipo, len(datos), datos[0]), (RESULTADO, 3, 8))
        s.sendall(desde_hexa("A5 10 02 02 07 8E"))  # ESCRIBIR control 7
        s.sendall(trama(LEER, [0x21, 2]))
        tipo, datos = r.trama()
        self.assertEqual(tipo, VALOR)
        self.assertEqual(datos[0], 0x21)
        # Read back as a PC port presents it: the bits a program wrote.
        self.assertEqual(datos[1] & 0x0F, 0x07)

    def test_codigos_de_error(self):
        casos = [
            ("bad CRC", desde_hexa("A5 11 02 01 01 B4"), [1, 0x11]),
            ("LEN over 48", bytes([0xA5, 0x10, 49]) + bytes(50), [2, 0x10]),
            ("LEN wrong for LEER", trama(LEER, [1]), [2, LEER]),
            ("LEN wrong for PING", trama(PING, []), [2, PING]),
            ("a batch with no pair", trama(LOTE, [1]), [2, LOTE]),
            ("a batch with half a pair", trama(LOTE, [1, 0x10]), [2, LOTE]),
            ("unknown type", trama(0x55, []), [3, 0x55]),
            ("reserved type", trama(0x07, []), [3, 0x07]),
            ("a network server's type", trama(0x40, b"x"), [3, 0x40]),
            ("a server's own type", trama(VALOR, [1, 2]), [3, VALOR]),
            ("register 3 read", trama(LEER, [1, 3]), [6, LEER]),
            ("register 3 write", trama(ESCRIBIR, [3, 1]), [6, ESCRIBIR]),
            ("op byte 0x30", trama(LOTE, [1, 0x30, 0]), [6, LOTE]),
            ("op byte 0x13", trama(LOTE, [1, 0x13, 0]), [6, LOTE]),
        ]
        s, r = self.sesion()
        for nombre, pedido, respuesta in casos:
            with self.subTest(nombre):
                s.sendall(pedido)
                self.assertEqual(r.trama(), (ERROR, bytes(respuesta)))
                # Nothing else came before the session goes on.
                s.sendall(trama(PING, [0x44]))
                self.assertEqual(r.trama(), (PONG, bytes([0x44])))

    def test_no_se_responde_a_un_error(self):
        s, r = self.sesion()
        s.sendall(trama(ERROR, [1, VALOR]) + trama(PING, [0x66]))
        self.assertEqual(r.trama(), (PONG, bytes([0x66])))

    def test_lote_malo_no_se_hace_en_parte(self):
        s, r = self.sesion()
        s.sendall(trama(LOTE, [1, 0x02, 0x07, 0x00, 0x33, 0x30, 0]))
        self.assertEqual(r.trama(), (ERROR, bytes([6, LOTE])))
        self.assertEqual(self.srv.tablero("get", "outputs"), "0")

    def test_lotes_hasta_el_limite(self):
        s, r = self.sesion()
        casos = [(1, [0x10, 0]), (23, [0x10, 0]), (23, [0x12, 0]), (12, [0x02, 0x04, 0x12, 0])]
        for n, par in casos:
            with self.subTest(n=n, par=par):
                ops = (par * n)[: 2 * n] if len(par) == 2 else (par * n)[: 2 * n]
                s.sendall(trama(LOTE, [0x60 + n] + ops))
                lecturas = sum(1 for i in range(0, len(ops), 2) if ops[i] & 0xF0 == 0x10)
                tipo, datos = r.trama()
                self.assertEqual((tipo, datos[0], len(datos) - 1), (RESULTADO, 0x60 + n, lecturas))
        # 24 operations are 49 bytes: over the limit.
        s.sendall(trama(LOTE, [0x70] + [0x10, 0] * 24)[:3] + bytes(50))
        self.assertEqual(r.trama(), (ERROR, bytes([2, LOTE])))

    def test_pausas_del_lote(self):
        s, r = self.sesion()
        inicio = time.monotonic()
        s.sendall(trama(LOTE, [5, 0x20, 200, 0x20, 200, 0x10, 0]))
        tipo, datos = r.trama(3)
        tiempo = time.monotonic() - inicio
        self.assertEqual((tipo, datos[0]), (RESULTADO, 5))
        self.assertGreaterEqual(tiempo, 0.39)
        self.assertLess(tiempo, 1.0)


class Recepcion(ConServidor):
    def test_vuelve_al_paso(self):
        casos = [
            # A lone garbage prefix is hunted past.
            ("garbage", bytes(range(0, 0xA5)), []),
            # A LEN over 48 is bad at once; the bytes after its SYNC are hunted again.
            ("LEN over 48", desde_hexa("A5 10 FF"), [(ERROR, bytes([2, 0x10]))]),
            # A bad CRC, then the byte after its SYNC: the good frame right behind it.
            ("bad CRC", desde_hexa("A5 04 01 01 00"), [(ERROR, bytes([1, PING]))]),
        ]
        s, r = self.sesion()
        for nombre, basura, antes in casos:
            with self.subTest(nombre):
                s.sendall(basura + trama(PING, [0x31]))
                for esperado in antes:
                    self.assertEqual(r.trama(), esperado)
                self.assertEqual(r.trama(), (PONG, bytes([0x31])))

    def test_sync_de_mas_se_vuelve_a_leer(self):
        # An extra 0xA5 before a PING: its frame reads the PING as its own and waits for
        # more; the silence cuts it (ERROR 7, TYPE 0xA5), and the PING held is fed again.
        s, r = self.sesion()
        s.sendall(b"\xA5" + trama(PING, [0x52]))
        inicio = time.monotonic()
        self.assertEqual(r.trama(3), (ERROR, bytes([7, 0xA5])))
        self.assertGreater(time.monotonic() - inicio, 0.8)
        self.assertEqual(r.trama(3), (PONG, bytes([0x52])))

    def test_trama_cortada(self):
        completa = trama(LEER, [1, 0])
        # Cut after each byte: the TYPE it had, or 0 before its TYPE.
        s, r = self.sesion()
        for corte in range(1, len(completa)):
            with self.subTest(corte=corte):
                s.sendall(completa[:corte])
                inicio = time.monotonic()
                self.assertEqual(r.trama(3), (ERROR, bytes([7, LEER if corte > 1 else 0])))
                self.assertGreater(time.monotonic() - inicio, 0.8)
                s.sendall(trama(PING, [corte]))
                self.assertEqual(r.trama(), (PONG, bytes([corte])))

    def test_byte_a_byte_sin_cortar(self):
        # The frame time-out runs between two bytes, not from the SYNC: a frame sent a
        # byte every 0.6 s (3 s in all) is whole.
        s, r = self.sesion()
        for b in trama(LEER, [0x19, 0]):
            s.sendall(bytes([b]))
            time.sleep(0.6)
        tipo, datos = r.trama()
        self.assertEqual((tipo, datos[0]), (VALOR, 0x19))

    def test_tramas_malas_seguidas(self):
        mala = desde_hexa("A5 11 02 01 01 B4")
        for cuantas, termina in [(32, False), (33, True)]:
            with self.subTest(cuantas=cuantas):
                s, r = self.sesion()
                s.sendall(mala * cuantas)
                errores = r.tramas(1.0)
                if termina:
                    self.assertEqual(errores[-1], (ADIOS, bytes([3])))
                    self.assertTrue(r.cerrara())
                else:
                    self.assertEqual(errores, [(ERROR, bytes([1, LEER]))] * 32)
                    s.sendall(trama(PING, [1]))
                    self.assertEqual(r.trama(), (PONG, bytes([1])))
                    # A frame carried out starts the count again.
                    s.sendall(mala * 32)
                    self.assertEqual(len(r.tramas(1.0)), 32)
                    self.assertFalse(r.cerrado)

    def test_basura_seguida(self):
        # More than 4096 bytes hunted past with no good frame among them end the session.
        casos = [("4096", b"\x00" * 4096, False), ("4097", b"\x00" * 4097, True),
                 ("4097 of a modem's lines", (b"AT\r\nOK\r\n" * 513)[:4097], True),
                 ("a good frame between", b"\x00" * 4000 + trama(PING, [9]) + b"\x00" * 4000,
                  False)]
        for nombre, basura, termina in casos:
            with self.subTest(nombre):
                s, r = self.sesion()
                s.sendall(basura)
                if termina:
                    self.assertEqual(r.trama(), (ADIOS, bytes([3])))
                    self.assertTrue(r.cerrara())
                else:
                    s.sendall(trama(PING, [2]))
                    vistas = r.tramas(0.5)
                    self.assertEqual(vistas[-1], (PONG, bytes([2])))
                    self.assertNotIn(ADIOS, [t for t, _ in vistas])


class Retenciones(ConServidor):
    def test_retenido_y_la_espera(self):
        a, ra = self.sesion()
        b, rb = self.sesion()
        a.sendall(trama(RETENER) + trama(PING, [1]))
        self.assertEqual(ra.trama(), (PONG, bytes([1])))
        # A PING with nothing in front of it is answered at once, hold or not.
        b.sendall(trama(PING, [2]))
        self.assertEqual(rb.trama(0.5), (PONG, bytes([2])))
        inicio = time.monotonic()
        b.sendall(trama(LEER, [3, 0]))
        vistos = []
        while time.monotonic() - inicio < 0.8:
            t = rb.trama(0.9 - (time.monotonic() - inicio))
            if t:
                vistos.append((round(time.monotonic() - inicio, 2), t))
        self.assertEqual([t for _, t in vistos], [(RETENIDO, b"")] * len(vistos))
        # At once and every 250 ms: 4 in 0.8 s (0, .25, .5, .75).
        self.assertIn(len(vistos), (3, 4, 5), vistos)
        self.assertLess(vistos[0][0], 0.1)
        a.sendall(trama(SOLTAR))
        self.assertEqual(rb.esperar(VALOR)[0], VALOR)

    def test_la_retencion_se_suelta_sola(self):
        # A holder that closes lets go at once; a silent one that asked for the fail-safe
        # lets go when it trips (0.5 s here), before the 2 s limit.
        for nombre, seguro, cerrar, desde, hasta in [("closed", 0, True, 0.0, 0.4),
                                                     ("fail-safe", 5, False, 0.4, 0.9)]:
            with self.subTest(nombre):
                a, ra = self.sesion(seguro=seguro)
                b, rb = self.sesion()
                a.sendall(trama(RETENER) + trama(PING, [1]))
                self.assertEqual(ra.trama(), (PONG, bytes([1])))
                inicio = time.monotonic()
                b.sendall(trama(LEER, [3, 0]))
                if cerrar:
                    a.close()
                t = rb.esperar(VALOR, 3.0)
                tiempo = time.monotonic() - inicio
                self.assertEqual(t, (VALOR, bytes([3, 0])))
                self.assertGreaterEqual(tiempo, desde)
                self.assertLess(tiempo, hasta)

    def test_limite_de_la_retencion(self):
        a, ra = self.sesion()
        b, rb = self.sesion(minor=0)
        a.sendall(trama(RETENER) + trama(PING, [1]))
        self.assertEqual(ra.trama(), (PONG, bytes([1])))
        inicio = time.monotonic()
        b.sendall(trama(LEER, [3, 0]))
        # A 1.0 client hears no RETENIDO, and its answer comes when the hold is let go.
        t = rb.trama(3.5)
        tiempo = time.monotonic() - inicio
        self.assertEqual(t[0], VALOR)
        self.assertGreater(tiempo, 1.5)
        self.assertLess(tiempo, 2.6)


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


class Seguridad(ConServidor):
    def test_apaga_al_callar(self):
        # Fail-safe 0.5 s: writes and then silence, or silence full of noise and bad frames.
        ruidos = [("silence", b""), ("noise", b"AT\r" * 4),
                  ("bad frames", desde_hexa("A5 04 01 01 00")),
                  ("a lone SYNC in noise", b"\x00\xA5\x00"),
                  ("refused frames", trama(LEER, [1, 3]) + trama(0x55, []))]
        for nombre, ruido in ruidos:
            with self.subTest(nombre):
                s, r = self.sesion(seguro=5)
                s.sendall(salidas(0x5A) + trama(PING, [1]))
                self.assertEqual(r.trama(), (PONG, bytes([1])))
                self.assertEqual(self.srv.tablero("get", "outputs"), str(0x5A))
                inicio = time.monotonic()
                while time.monotonic() - inicio < 1.2:
                    if ruido:
                        s.sendall(ruido)
                    time.sleep(0.1)
                self.assertEqual(self.srv.tablero("get", "outputs"), "0")
                s.close()

    def test_hola_nuevo_cambia_el_seguro(self):
        # A HOLA inside the session takes the new fail-safe time, either way.
        for primero, segundo, queda in [(0, 5, "0"), (5, 0, str(0x21))]:
            with self.subTest(primero=primero, segundo=segundo):
                s, r = self.sesion(seguro=primero)
                s.sendall(hola(1, 1, 0, segundo) + salidas(0x21) + trama(PING, [1]))
                self.assertEqual(r.trama()[0], ACEPTADO)
                self.assertEqual(r.trama(), (PONG, bytes([1])))
                time.sleep(1.0)
                self.assertEqual(self.srv.tablero("get", "outputs"), queda)
                s.sendall(trama(LOTE, [8, 0x02, 0x07, 0x00, 0x00]) + hola(1, 1, 0, 0))
                self.assertEqual(r.trama()[0], ACEPTADO)

    def test_vivo_no_se_apaga(self):
        s, r = self.sesion(seguro=5)
        s.sendall(salidas(0x21) + trama(PING, [1]))
        self.assertEqual(r.trama(), (PONG, bytes([1])))
        for i in range(8):
            time.sleep(0.2)
            s.sendall(trama(PING, [i]))
            self.assertEqual(r.trama(), (PONG, bytes([i])))
        self.assertEqual(self.srv.tablero("get", "outputs"), str(0x21))

    def test_sin_seguro_se_queda(self):
        s, r = self.sesion(seguro=0)
        s.sendall(salidas(0x21) + trama(PING, [1]))
        self.assertEqual(r.trama(), (PONG, bytes([1])))
        time.sleep(1.0)
        self.assertEqual(self.srv.tablero("get", "outputs"), str(0x21))

    def test_adios_apaga(self):
        s, r = self.sesion(seguro=20)
        s.sendall(salidas(0x21) + trama(PING, [1]))
        self.assertEqual(r.trama(), (PONG, bytes([1])))
        s.sendall(trama(ADIOS, [0]))
        time.sleep(0.3)
        self.assertEqual(self.srv.tablero("get", "outputs"), "0")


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


class Lleno(ConServidor):
    clientes = 1

    def test_ocupado_al_momento(self):
        a, ra = self.sesion()
        s, r = self.conectar()
        self.assertEqual(r.trama()[0], ANUNCIO)
        s.sendall(hola())
        self.assertEqual(r.trama(1.0), (ADIOS, bytes([1])))
        self.assertTrue(r.cerrara())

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
