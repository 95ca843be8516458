# SPDX-License-Identifier: MIT
"""The class floods the view with logins and event streams; the teacher's Stop and End turn,
posted as the page posts them, still act within a second and the crane stops."""
import sys
import time
import unittest

import ataque as a


class Docente(unittest.TestCase):
    def setUp(self):
        self.srv = a.Servidor()
        self.addCleanup(self.srv.parar)
        self.galleta = a.entrar(self.srv, self.srv.docente, "127.0.0.3")
        self.assertTrue(self.galleta)

    def conducir(self, origen):
        c = a.conductor(self.srv, self.srv.alumnos[0], origen)
        self.addCleanup(c.cerrar)
        c.escribir(2, 7)
        c.escribir(0, 129)
        fin = time.monotonic() + 2
        while self.srv.salidas() != 129 and time.monotonic() < fin:
            time.sleep(0.05)
        self.assertEqual(self.srv.salidas(), 129)
        return c

    def orden_a_tiempo(self, que, motivo, conductor):
        t0 = time.monotonic()
        self.assertEqual(a.orden(self.srv, que, self.galleta, "127.0.0.3"), 204)
        fin = conductor.esperar(a.FIN_TURNO, plazo=1.0)
        self.assertLess(time.monotonic() - t0, 1.0)
        self.assertEqual(fin, (a.FIN_TURNO, bytes([motivo])))
        self.assertEqual(self.srv.salidas(), 0)

    def test_logins_of_the_class_never_push_out_the_teacher(self):
        c = self.conducir("127.0.0.2")
        for i in range(300):  # more than the class's 256 sessions
            ficha = self.srv.codigo if i % 2 else self.srv.alumnos[1]
            self.assertTrue(a.entrar(self.srv, ficha, "127.0.0.%d" % (10 + i % 20)))
        st, _, cuerpo = a.peticion(self.srv, "GET", "/quien", cookie=self.galleta)
        self.assertEqual((st, cuerpo), (200, b"teacher"))
        self.orden_a_tiempo("parar", 2, c)
        self.assertIn("view: the teacher stopped everything: outputs off (student01#",
                      self.srv.salida())

    def test_streams_of_the_class_leave_the_teacher_a_stream_and_the_orders(self):
        galletas = [a.entrar(self.srv, self.srv.codigo, "127.0.1.%d" % i) for i in range(1, 15)]
        abiertos, estados = [], []
        try:
            for i, g in enumerate(galletas):
                estados.append([])
                for _ in range(9):
                    s, st = a.abrir_eventos(self.srv, g, "127.0.1.%d" % (i + 1))
                    abiertos.append(s)
                    estados[-1].append(st)
            # the class's 100 taken; the first address, alone then, got 429 for its ninth
            self.assertEqual(sum(e.count(200) for e in estados), 100)
            self.assertEqual(estados[0], [200] * 8 + [429])
            s, st = a.abrir_eventos(self.srv, self.galleta, "127.0.0.3")
            abiertos.append(s)
            self.assertEqual(st, 200)
            self.orden_a_tiempo("terminar", 1, self.conducir("127.0.0.2"))
            self.assertIn("view: the teacher ended the turn", self.srv.salida())
        finally:
            for s in abiertos:
                a.cerrar(s)

    def test_a_session_pushed_out_ends_its_stream_at_once(self):
        galleta = a.entrar(self.srv, self.srv.alumnos[3], "127.0.14.1")
        s, st = a.abrir_eventos(self.srv, galleta, "127.0.14.1")
        self.addCleanup(a.cerrar, s)
        self.assertEqual(st, 200)
        for i in range(256):
            a.entrar(self.srv, self.srv.codigo, "127.0.14.%d" % (2 + i % 30))
        self.assertEqual(a.peticion(self.srv, "GET", "/quien", cookie=galleta)[0], 401)
        s.settimeout(1.0)
        t0 = time.monotonic()
        while s.recv(65536):
            self.assertLess(time.monotonic() - t0, 1.0)
        self.assertEqual(a.peticion(self.srv, "GET", "/quien", cookie=self.galleta)[0], 200)

    def test_orders_need_the_teachers_session(self):
        alumno = a.entrar(self.srv, self.srv.alumnos[1])
        espectador = a.entrar(self.srv, self.srv.espectador)
        c = self.conducir("127.0.0.2")
        for galleta in (alumno, espectador, None, "x" * 32):
            for que in ("parar", "terminar"):
                with self.subTest(galleta=galleta, que=que):
                    self.assertEqual(a.orden(self.srv, que, galleta), 403)
        # a post from another site: the cookie is SameSite=Strict, so it comes without one
        st, _, _ = a.peticion(self.srv, "POST", "/parar",
                              cabeceras=["Origin: https://evil.example"])
        self.assertEqual(st, 403)
        self.assertEqual(self.srv.salidas(), 129)
        self.assertIsNone(c.esperar(a.FIN_TURNO, plazo=0.3))


if __name__ == "__main__":
    a.TABLERO = sys.argv.pop(1)
    del sys.argv[1:2]  # the io client, which these cases do not need
    unittest.main()
