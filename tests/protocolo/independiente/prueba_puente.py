# SPDX-License-Identifier: MIT
"""The bridge's firmware, on its simulated chip, against our own client: the promises the
page makes for a serial link."""

import signal
import subprocess
import time
import unittest

from flujo import (ADIOS, ANUNCIO, ERROR, ESCRIBIR, LEER, LOTE, PING, PONG, RESULTADO,
                   VALOR, Puente, comprobar_placa, desde_hexa, hexa, trama)


class ConPuente(unittest.TestCase):
    def setUp(self):
        self.p = Puente()
        self.addCleanup(self.p.cerrar)
        self.t, self.r = self.p.terminal, self.p.receptor

    def salidas(self, valor):
        self.t.sendall(trama(LOTE, [7, 0x02, 0x07, 0x00, valor]) + trama(PING, [1]))
        self.assertEqual(self.r.esperar(PONG, saltar=(ANUNCIO,)), (PONG, bytes([1])))
        self.assertEqual(self.p.tablero("get", "outputs"), str(valor))


class Anuncio(ConPuente):
    def test_arranque_y_sesion(self):
        inicio = time.monotonic()
        vistos = [self.r.trama(1.0) for _ in range(3)]
        tiempo = time.monotonic() - inicio
        # The page's own bytes for a bridge that has just started, every 500 ms.
        for t in vistos:
            self.assertEqual(hexa(trama(*t)), "A5 01 0C 52 55 5A 49 01 02 03 17 30 01 1A 01 27")
        self.assertGreater(tiempo, 0.9)
        self.assertLess(tiempo, 1.8)
        self.t.sendall(trama(0x02, [1, 1, 0, 5]))
        t = self.r.esperar(0x03, saltar=(ANUNCIO,))
        # 255 bytes in flight, no flag taken.
        self.assertEqual(t, (0x03, bytes([1, 1, 0xFF, 0, 0])))
        # In a session the bridge does not announce; once started its flag bit 3 is gone.
        self.t.sendall(trama(PING, [1]))
        self.assertEqual(self.r.trama(), (PONG, bytes([1])))


class Seguro(ConPuente):
    def test_el_ruido_no_alimenta_el_seguro(self):
        for nombre, ruido in [("silence", b""), ("a modem's AT", b"AT\r"),
                              ("bad frames", desde_hexa("A5 04 01 01 00"))]:
            with self.subTest(nombre):
                self.p.sesion(seguro=5)
                self.salidas(0x5A)
                inicio = time.monotonic()
                while time.monotonic() - inicio < 1.2:
                    if ruido:
                        self.t.sendall(ruido)
                    time.sleep(0.1)
                self.assertEqual(self.p.tablero("get", "outputs"), "0")
                # The fail-safe ended the session: a board message now gets ERROR 5, and
                # the bridge announces again (started: no).
                self.r.tramas(0.1)
                self.t.sendall(trama(LEER, [3, 0]))
                t = self.r.esperar(ERROR, saltar=(ANUNCIO,))
                self.assertEqual(t, (ERROR, bytes([5, LEER])))
                t = self.r.trama(1.0)
                self.assertEqual(t[0], ANUNCIO)
                self.assertEqual(t[1][10] & 0x0A, 0x02)

    def test_reinicio_apaga(self):
        self.p.sesion(seguro=0)
        self.salidas(0x5A)
        self.p.proc.send_signal(signal.SIGHUP)
        t = self.r.trama(3.0)
        self.assertEqual(t[0], ANUNCIO)
        self.assertTrue(t[1][10] & 0x08)
        self.assertEqual(self.p.tablero("get", "outputs"), "0")


class Basura(ConPuente):
    def test_fin_por_basura_o_tramas_malas(self):
        casos = [("4097 bytes hunted past", b"\x00" * 4097),
                 ("33 bad frames", desde_hexa("A5 11 02 01 01 B4") * 33)]
        for nombre, basura in casos:
            with self.subTest(nombre):
                self.p.sesion(seguro=0)
                self.salidas(0x21)
                for i in range(0, len(basura), 64):
                    self.t.sendall(basura[i:i + 64])
                    time.sleep(0.01)
                t = self.r.esperar(ADIOS, 3.0, saltar=(ERROR,))
                self.assertEqual(t, (ADIOS, bytes([3])))

    def test_por_debajo_del_limite(self):
        self.p.sesion(seguro=0)
        for i in range(0, 4096, 64):
            self.t.sendall(b"\x00" * 64)
            time.sleep(0.01)
        self.t.sendall(trama(PING, [4]))
        self.assertEqual(self.r.esperar(PONG, 2.0, saltar=(ERROR,)), (PONG, bytes([4])))


class Vuelo(ConPuente):
    def test_pausa_y_escrituras_dentro_del_hueco(self):
        # A write-only batch that pauses, then writes up to the 255 bytes announced: the
        # bridge keeps every byte.
        self.p.sesion(seguro=0)
        rafaga = trama(LOTE, [1, 0x20, 200, 0x20, 200])
        valor = 0
        while len(rafaga) + 6 + 5 <= 255:
            valor += 1
            rafaga += trama(ESCRIBIR, [0, valor])
        rafaga += trama(PING, [9])
        self.assertLessEqual(len(rafaga), 255)
        self.t.sendall(rafaga)
        self.assertEqual(self.r.esperar(PONG, 3.0), (PONG, bytes([9])))
        self.t.sendall(trama(LEER, [2, 0]))
        self.assertEqual(self.r.trama(), (VALOR, bytes([2, valor])))

    def test_lote_largo_con_pausas(self):
        self.p.sesion(seguro=5)
        inicio = time.monotonic()
        self.t.sendall(trama(LOTE, [3, 0x02, 0x07, 0x00, 0x33] + [0x20, 250] * 20 + [0x10, 0]))
        t = self.r.trama(8.0)
        tiempo = time.monotonic() - inicio
        self.assertEqual((t[0], t[1][:1]), (RESULTADO, bytes([3])))
        self.assertGreater(tiempo, 4.9)
        # The batch's own time is not silence: the outputs are still on right after it.
        self.assertEqual(self.p.tablero("get", "outputs"), str(0x33))


class ConCliente(unittest.TestCase):
    """The project's own client on the bridge's terminal."""

    def setUp(self):
        self.p = Puente(abrir=False)
        self.addCleanup(self.p.cerrar)
        self.entorno = dict(self.p.entorno, IO_BOARD=self.p.enlace, LANGUAGE="en")

    def lanzar(self, *verbos):
        proc = subprocess.Popen([comprobar_placa(), *verbos], env=self.entorno,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def test_un_programa_por_dispositivo(self):
        a = self.lanzar("outputs", "0x5A", "wait", "2500", "inputs", "off")
        time.sleep(1.2)
        self.assertEqual(self.p.tablero("get", "outputs"), str(0x5A))
        b = subprocess.run([comprobar_placa(), "outputs", "3"], env=self.entorno,
                           capture_output=True, timeout=20)
        self.assertEqual(b.returncode, 1)
        self.assertIn("in use by another program (pid %d, comprobar_placa): only one program "
                      "may use it at a time" % a.pid, b.stderr.decode())
        self.assertEqual(self.p.tablero("get", "outputs"), str(0x5A))
        salida, error = a.communicate(timeout=20)
        self.assertEqual(a.returncode, 0, error)
        self.assertNotIn("stopped answering", error.decode())
        self.assertEqual(self.p.tablero("get", "outputs"), "0")

    def test_reinicio_en_la_sesion(self):
        a = self.lanzar("outputs", "0x5A", "wait", "1500", "inputs", "outputs", "3", "wait", "1500")
        time.sleep(0.9)
        self.assertEqual(self.p.tablero("get", "outputs"), str(0x5A))
        self.p.proc.send_signal(signal.SIGHUP)
        time.sleep(0.3)
        # The chip's start switched the outputs off.
        self.assertEqual(self.p.tablero("get", "outputs"), "0")
        # The program's next write opens a new session and lands.
        visto = None
        limite = time.monotonic() + 3
        while visto != "3" and time.monotonic() < limite:
            visto = self.p.tablero("get", "outputs")
            time.sleep(0.05)
        self.assertEqual(visto, "3")
        salida, error = a.communicate(timeout=20)
        self.assertEqual(error.decode().count("started: outputs off; the program's next access"), 1)


if __name__ == "__main__":
    unittest.main()
