# SPDX-License-Identifier: MIT
"""Students and strangers on the drive port: the token gate, the queue's places, the turns
that always end, the words a client is told, and what the server keeps on disk."""
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import ataque as a

MOTOR = None


class Puerta(unittest.TestCase):
    """Without the right token nothing but one refusal."""

    @classmethod
    def setUpClass(cls):
        cls.srv = a.Servidor()

    @classmethod
    def tearDownClass(cls):
        cls.srv.parar()

    def test_a_connection_that_shows_no_token_is_closed_within_2_s(self):
        for nombre, abrir in (("tls", a.tls), ("tcp", a.tcp)):
            with self.subTest(nombre):
                s = abrir("127.0.8.1", self.srv.red, 6)
                t0 = time.monotonic()
                while a.leer_trama(s) is not None:
                    pass
                self.assertLess(time.monotonic() - t0, 2.6)
                a.cerrar(s)

    def test_every_wrong_token_gets_the_same_refusal_and_a_log_line_without_it(self):
        casos = [("wrong", lambda c: c.s.sendall(a.trama(a.FICHA, b"abcd-efgh-ijkl"))),
                 ("watch-only", lambda c: c.s.sendall(a.trama(a.FICHA, self.srv.espectador.encode()))),
                 ("hola first", lambda c: c.hola()),
                 ("garbage", lambda c: c.s.sendall(a.trama(a.LEER, b"\x01\x00")))]
        for i, (nombre, primero) in enumerate(casos):
            with self.subTest(nombre):
                c = a.Cliente.__new__(a.Cliente)
                c.s = a.tls("127.0.8.%d" % (10 + i), self.srv.red)
                c.seguridad = 20
                self.assertEqual(a.leer_trama(c.s)[0], a.ANUNCIO)
                primero(c)
                c.hola()
                self.assertEqual(c.esperar(a.NEGADA, a.ACEPTADO, a.ESPERA), (a.NEGADA, b""))
                self.assertEqual(c.esperar(a.ADIOS), (a.ADIOS, b"\x00"))
                c.cerrar()
        texto = self.srv.salida()
        self.assertIn("refused a client from 127.0.8.10: wrong token", texto)
        self.assertNotIn("abcd-efgh-ijkl", texto)
        self.assertNotIn(self.srv.espectador, texto)

    def test_an_address_that_keeps_failing_is_answered_ever_later(self):
        esperas = []
        for _ in range(5):
            c = a.Cliente(self.srv, "zzzz-zzzz-zzzz", "127.0.8.30", plazo=10)
            c.hola()
            t0 = time.monotonic()
            self.assertEqual(c.esperar(a.NEGADA, plazo=10), (a.NEGADA, b""))
            esperas.append(time.monotonic() - t0)
            c.cerrar()
        for antes, despues in zip(esperas[1:], esperas[2:]):
            self.assertGreater(despues, antes * 1.6)
        self.assertGreater(esperas[-1], 1.5)
        # another address is not slowed down by it
        c = a.Cliente(self.srv, "zzzz-zzzz-zzzz", "127.0.8.31")
        c.hola()
        t0 = time.monotonic()
        self.assertEqual(c.esperar(a.NEGADA), (a.NEGADA, b""))
        self.assertLess(time.monotonic() - t0, 0.2)
        c.cerrar()

    def test_strangers_from_many_addresses_do_not_keep_a_student_out(self):
        extranos = []
        try:
            for i in range(16):
                for _ in range(8):
                    try:
                        extranos.append(a.tcp("127.0.9.%d" % (i + 1), self.srv.red, 3))
                    except OSError:
                        pass
            for k in range(3):
                with self.subTest(alumno=k):
                    a.conductor(self.srv, self.srv.alumnos[k], "127.0.10.%d" % (k + 1)).cerrar()
        finally:
            for s in extranos:
                a.cerrar(s)

    def test_the_server_keeps_its_secrets_to_its_user(self):
        ruzi = os.path.join(self.srv.cfg, "ruzi")
        self.assertEqual(stat.S_IMODE(os.stat(ruzi).st_mode), 0o700)
        for nombre in os.listdir(ruzi):
            with self.subTest(nombre):
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(ruzi, nombre)).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.srv.lista).st_mode), 0o600)
        # only the tokens' hashes are kept, and no token is written in the log
        guardado = a.leer(os.path.join(ruzi, "fichas"))
        texto = self.srv.salida()
        for ficha in [self.srv.codigo] + self.srv.alumnos:
            self.assertNotIn(ficha, guardado)
        for ficha in [self.srv.docente, self.srv.espectador] + self.srv.alumnos:
            self.assertNotIn(ficha, texto)


class Cola(unittest.TestCase):
    """A queue of four: one place a token, half of it for the class code, "full" said."""

    def setUp(self):
        self.srv = a.Servidor("--queue", "4", fichas=8)
        self.addCleanup(self.srv.parar)
        self.abiertos = []
        self.addCleanup(lambda: [c.cerrar() for c in self.abiertos])

    def llega(self, ficha, origen):
        c = a.Cliente(self.srv, ficha, origen)
        self.abiertos.append(c)
        c.hola()
        return c.esperar(a.ESPERA, a.ACEPTADO, a.ADIOS, a.NEGADA)

    def test_places_in_the_queue(self):
        self.assertEqual(self.llega(self.srv.alumnos[0], "127.0.11.1")[0], a.ACEPTADO)
        self.assertEqual(self.llega(self.srv.alumnos[1], "127.0.11.2"), (a.ESPERA, b"\x01"))
        # the same token again, even from elsewhere, keeps no second place
        self.assertEqual(self.llega(self.srv.alumnos[1], "127.0.11.3"), (a.ADIOS, b"\x06"))
        self.assertEqual(self.llega(self.srv.alumnos[0], "127.0.11.3"), (a.ADIOS, b"\x06"))
        # the class code holds half the queue at most
        self.assertEqual(self.llega(self.srv.codigo, "127.0.11.4"), (a.ESPERA, b"\x02"))
        self.assertEqual(self.llega(self.srv.codigo, "127.0.11.5"), (a.ESPERA, b"\x03"))
        self.assertEqual(self.llega(self.srv.codigo, "127.0.11.6"), (a.ADIOS, b"\x05\x03"))
        self.assertEqual(self.llega(self.srv.alumnos[2], "127.0.11.7"), (a.ESPERA, b"\x04"))
        self.assertEqual(self.llega(self.srv.alumnos[3], "127.0.11.8"), (a.ADIOS, b"\x05\x04"))
        # the teacher is never turned away and takes the board at once
        self.assertEqual(self.llega(self.srv.docente, "127.0.11.9")[0], a.ACEPTADO)
        self.assertEqual(self.abiertos[0].esperar(a.FIN_TURNO), (a.FIN_TURNO, b"\x01"))

    def test_only_the_teacher_gives_orders(self):
        c = a.Cliente(self.srv, self.srv.alumnos[0], "127.0.11.1")
        self.abiertos.append(c)
        c.s.sendall(a.trama(a.ORDEN, b"\x01"))
        self.assertEqual(c.esperar(a.ERROR, a.ADIOS), (a.ERROR, bytes([6, a.ORDEN])))


class Turnos(unittest.TestCase):
    """Every turn ends, with the outputs off and the reason told."""

    def setUp(self):
        self.srv = a.Servidor()
        self.addCleanup(self.srv.parar)

    def conducir(self, seguridad, ficha=0):
        c = a.conductor(self.srv, self.srv.alumnos[ficha], "127.0.12.1", seguridad)
        self.addCleanup(c.cerrar)
        c.escribir(2, 7)
        c.escribir(0, 129)
        time.sleep(0.3)
        self.assertEqual(self.srv.salidas(), 129)
        return c

    def test_a_silent_driver_loses_the_board(self):
        for seguridad, plazo in ((0, 10.0), (20, 6.0)):
            with self.subTest(seguridad=seguridad):
                c = self.conducir(seguridad)
                t0 = time.monotonic()
                self.assertEqual(c.esperar(a.FIN_TURNO, plazo=plazo + 3), (a.FIN_TURNO, b"\x03"))
                self.assertAlmostEqual(time.monotonic() - t0, plazo, delta=1.0)
                self.assertEqual(self.srv.salidas(), 0)
                c.cerrar()

    def test_the_turn_length_set_from_the_page_holds_and_is_logged(self):
        galleta = a.entrar(self.srv, self.srv.docente)
        for cuerpo in (b"segundos=-1", b"segundos=86401", b"segundos=abc"):
            self.assertEqual(a.orden(self.srv, "turno", galleta, cuerpo=cuerpo), 400)
        c = self.conducir(20)
        self.assertEqual(a.orden(self.srv, "turno", galleta, cuerpo=b"segundos=2"), 204)
        t0, fin = time.monotonic(), None
        while fin is None and time.monotonic() - t0 < 5:  # a live driver: it PINGs
            c.s.sendall(a.trama(a.PING, b"\x01"))
            t = c.esperar(a.PONG, a.FIN_TURNO, plazo=0.5)
            fin = t if t and t[0] == a.FIN_TURNO else None
            time.sleep(0.3)
        self.assertEqual(fin, (a.FIN_TURNO, b"\x00"))
        self.assertLess(time.monotonic() - t0, 3.0)
        self.assertEqual(self.srv.salidas(), 0)
        self.assertIn("view: the teacher set a turn's length to 2 s", self.srv.salida())

    def test_a_server_that_stops_says_so(self):
        c = self.conducir(20)
        self.srv.proc.terminate()
        self.assertEqual(c.esperar(a.FIN_TURNO), (a.FIN_TURNO, b"\x04"))
        self.srv.proc.wait(5)
        self.assertEqual(self.srv.salidas(), 0)


class Memoria(unittest.TestCase):
    """Every bound of both ports taken at once: the server stays within its stated size."""

    def test_every_bound_full_keeps_the_server_under_70_mb(self):
        srv = a.Servidor(fichas=40)
        abiertos = []
        try:
            quieto = srv.rss_kb()
            for i in range(13):
                origen = "127.0.30.%d" % (i + 1)
                galleta = a.entrar(srv, srv.codigo, origen)
                for _ in range(8):
                    abiertos.append(a.abrir_eventos(srv, galleta, origen)[0])
            for i in range(64):
                s = a.tls("127.0.31.%d" % (1 + i // 8), srv.vista)
                s.sendall(b"GET / HTTP/1.1\r\nX-A: " + b"a" * 8000 + b"\r\n")
                abiertos.append(s)
            for i in range(128):
                abiertos.append(a.tcp("127.0.32.%d" % (1 + i // 8), srv.red))
            for i in range(33):
                c = a.Cliente(srv, srv.alumnos[i], "127.0.33.%d" % (1 + i))
                c.hola()
                abiertos.append(c.s)
            time.sleep(1)
            self.assertLess(quieto, 20 * 1024)
            self.assertLess(srv.rss_kb(), quieto + 60 * 1024)
            galleta = a.entrar(srv, srv.docente, "127.0.0.3")
            self.assertEqual(a.orden(srv, "parar", galleta, "127.0.0.3"), 204)
        finally:
            for s in abiertos:
                a.cerrar(s)
            srv.parar()


def motor(srv, ficha, carpeta):
    env = dict(os.environ, IO_BOARD="tls://127.0.0.1:%d" % srv.red, IO_BOARD_TOKEN=ficha,
               XDG_CONFIG_HOME=carpeta)
    env.pop("IO_SIM_FILE", None)
    return subprocess.run([MOTOR], env=env, capture_output=True, text=True, timeout=60)


class ClienteIo(unittest.TestCase):
    """The io client: its words for every refusal, and the certificate it pinned."""

    def test_refusals_in_the_clients_words(self):
        alumno = tempfile.mkdtemp(prefix="red_indep_alumno_")
        os.chmod(alumno, 0o700)
        srv = a.Servidor("--queue", "1")
        try:
            conduce = a.conductor(srv, srv.alumnos[0], "127.0.13.1")
            espera = a.Cliente(srv, srv.alumnos[1], "127.0.13.2")
            espera.hola()
            self.assertEqual(espera.esperar(a.ESPERA), (a.ESPERA, b"\x01"))
            lugar = "the board at tls://127.0.0.1:%d" % srv.red
            casos = [(srv.alumnos[0], lugar + " is busy: this token already waits or drives there"),
                     (srv.alumnos[1], lugar + " is busy: this token already waits or drives there"),
                     (srv.alumnos[2], lugar + " is full: 1 waiting"),
                     ("wrong-token", "the board server at tls://127.0.0.1:%d refused the token" % srv.red)]
            for ficha, dicho in casos:
                with self.subTest(dicho):
                    p = motor(srv, ficha, alumno)
                    self.assertIn(dicho, p.stderr)
                    self.assertIn("running as a board that is not there", p.stderr)
                    self.assertEqual(p.returncode, 0)
            self.assertEqual(srv.salidas(), 0)
            conduce.cerrar()
            espera.cerrar()
        finally:
            srv.parar()
            subprocess.run(["rm", "-rf", alumno], timeout=10)

    def test_a_changed_certificate_is_refused(self):
        alumno = tempfile.mkdtemp(prefix="red_indep_alumno_")
        os.chmod(alumno, 0o700)
        primero = a.Servidor()
        puertos = dict(red=primero.red, vista=primero.vista)

        try:
            p = motor(primero, primero.alumnos[0], alumno)
            self.assertIn("first connection: pinned the server's certificate", p.stderr)
            conocidos = os.path.join(alumno, "ruzi", "servidores_conocidos")
            self.assertEqual(stat.S_IMODE(os.stat(conocidos).st_mode), 0o600)
        finally:
            primero.parar()
        otro = a.Servidor(**puertos)  # a new certificate on the same address
        try:
            p = motor(otro, otro.alumnos[0], alumno)
            self.assertIn("the board at tls://127.0.0.1:%d cannot be reached: the server's "
                          "certificate changed: refused" % otro.red, p.stderr)
            self.assertEqual(p.returncode, 0)
            self.assertNotIn("turn of client", otro.salida())
            self.assertEqual(otro.salidas(), 0)
        finally:
            otro.parar()
            subprocess.run(["rm", "-rf", alumno], timeout=10)


if __name__ == "__main__":
    a.TABLERO = sys.argv.pop(1)
    MOTOR = sys.argv.pop(1)
    unittest.main()
