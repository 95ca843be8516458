# SPDX-License-Identifier: MIT
"""Strangers without a token against the view: slow requests, floods of headers and bodies,
many connections, odd paths and old TLS. The view stays bounded, the server small, and the
teacher's orders go through."""
import re
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest

import ataque as a

MB = 1024


class Vista(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = a.Servidor()
        cls.galleta = a.entrar(cls.srv, cls.srv.docente, "127.0.0.3")

    @classmethod
    def tearDownClass(cls):
        cls.srv.parar()

    def test_a_request_brought_slowly_is_answered_408_after_3_s(self):
        s = a.tls("127.0.2.1", self.srv.vista, 8)
        self.addCleanup(a.cerrar, s)
        t0 = time.monotonic()
        s.sendall(b"GET /quien HTTP/1.1\r\n")
        hilo_vivo = True
        # one header line a second keeps every read short: the whole request still runs out
        while hilo_vivo and time.monotonic() - t0 < 2.5:
            time.sleep(0.5)
            s.sendall(b"X-A: a\r\n")
        st = a.leer_respuesta(s)[0]
        self.assertEqual(st, 408)
        self.assertLess(time.monotonic() - t0, 4.0)

    def test_oversized_requests_are_refused(self):
        casos = [
            ("GET", "/quien", ["X-A: a"] * 70, b"", 431),
            ("GET", "/quien", ["X-A: " + "a" * 9000], b"", 431),
            ("POST", "/turno", [], b"segundos=300&" + b"a" * 5000, 413),
            ("GET", "/" + "a" * 9000, [], b"", 431),
        ]
        for metodo, ruta, cab, cuerpo, esperado in casos:
            with self.subTest(ruta=ruta[:20], lineas=len(cab), cuerpo=len(cuerpo)):
                st = a.peticion(self.srv, metodo, ruta, "127.0.2.2", self.galleta, cuerpo, cab)[0]
                self.assertEqual(st, esperado)

    def test_floods_of_headers_keep_the_server_small(self):
        antes = self.srv.rss_kb()
        estados = []

        def inundar(origen):
            try:
                s = a.tls(origen, self.srv.vista, 5)
                s.sendall(b"GET / HTTP/1.1\r\n")
                bloque = b"X-A: a\r\n" * 8192
                for _ in range(250):  # 16 MB, unless the server stops it first
                    s.sendall(bloque)
            except (OSError, ssl.SSLError):
                pass
            try:
                estados.append(a.leer_respuesta(s)[0])
            except (OSError, ssl.SSLError):
                estados.append(0)
            a.cerrar(s)

        hilos = [threading.Thread(target=inundar, args=("127.0.2.%d" % i,)) for i in range(10, 14)]
        for h in hilos:
            h.start()
        for h in hilos:
            h.join(30)
        self.assertNotIn(200, estados)
        # the stated worst case is 60 MB over the idle server; four floods come far below it
        self.assertLess(self.srv.rss_kb() - antes, 60 * MB)

    def test_slowloris_from_many_addresses_leaves_the_teacher_his_orders(self):
        lentos = []
        try:
            for i in range(250):
                try:
                    s = a.tls("127.0.3.%d" % (1 + i % 10), self.srv.vista, 3)
                    s.sendall(b"GET / HTTP/1.1\r\n")
                    lentos.append(s)
                except (OSError, ssl.SSLError):
                    pass
            self.assertLessEqual(len(lentos), 64)
            for _ in range(4):
                t0 = time.monotonic()
                self.assertEqual(a.orden(self.srv, "terminar", self.galleta, "127.0.0.3"), 204)
                self.assertLess(time.monotonic() - t0, 1.0)
                for s in lentos:
                    try:
                        s.sendall(b"X-B: b\r\n")
                    except (OSError, ssl.SSLError):
                        pass
                time.sleep(0.5)
        finally:
            for s in lentos:
                a.cerrar(s)

    def test_one_address_gets_no_more_than_its_share_of_connections(self):
        abiertos = []
        try:
            for _ in range(40):
                abiertos.append(a.tcp("127.0.4.1", self.srv.vista, 2))
            cerrados = 0
            for s in abiertos:
                s.settimeout(0.3)
                try:
                    if s.recv(1) == b"":
                        cerrados += 1
                except socket.timeout:
                    pass
                except OSError:
                    cerrados += 1
            # 8 per address may be bringing a request: the rest are closed at once
            self.assertEqual(len(abiertos) - cerrados, 8)
        finally:
            for s in abiertos:
                a.cerrar(s)

    def test_odd_paths_show_nothing_of_the_server(self):
        for ruta in ["/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd",
                     "/eventos/../parar", "/fichas", "/ficha_docente", "/servidor.key",
                     "/..%2fservidor.key", "/\\..\\servidor.key"]:
            with self.subTest(ruta=ruta):
                st, _, cuerpo = a.peticion(self.srv, "GET", ruta, "127.0.2.3", self.galleta)
                self.assertEqual(st, 404)
                self.assertNotIn(b"PRIVATE", cuerpo)
                self.assertNotIn(b"root:", cuerpo)
        # the orders are posts only
        self.assertEqual(a.peticion(self.srv, "GET", "/parar", cookie=self.galleta)[0], 404)

    def test_the_session_cookie_and_the_page(self):
        st, cab, _ = a.peticion(self.srv, "POST", "/entrar",
                                cuerpo=("ficha=" + self.srv.alumnos[0]).encode())
        galleta = re.search(r"Set-Cookie: ([^\r\n]+)", cab).group(1)
        for bandera in ("HttpOnly", "Secure", "SameSite=Strict"):
            self.assertIn(bandera, galleta)
        self.assertNotIn(self.srv.alumnos[0], cab)
        # a wrong token sets nothing
        _, cab, _ = a.peticion(self.srv, "POST", "/entrar", cuerpo=b"ficha=nada")
        self.assertNotIn("Set-Cookie", cab)
        # no token of the class in the teacher's page or its events
        _, _, pagina = a.peticion(self.srv, "GET", "/", cookie=self.galleta)
        s, st = a.abrir_eventos(self.srv, self.galleta)
        eventos = s.recv(65536)
        a.cerrar(s)
        for ficha in [self.srv.docente, self.srv.espectador, self.srv.codigo] + self.srv.alumnos:
            self.assertNotIn(ficha.encode(), pagina + eventos)

    def test_old_tls_is_refused(self):
        for version in (ssl.TLSVersion.TLSv1, ssl.TLSVersion.TLSv1_1):
            for puerto in (self.srv.vista, self.srv.red):
                with self.subTest(version=version, puerto=puerto):
                    ctx = a.contexto(version, version)
                    ctx.set_ciphers("ALL:@SECLEVEL=0")
                    with self.assertRaisesRegex(ssl.SSLError, "ALERT_PROTOCOL_VERSION"):
                        a.cerrar(a.tls("127.0.0.1", puerto, 3, ctx))

    def test_renegotiation_is_refused(self):
        for puerto in (self.srv.vista, self.srv.red):
            with self.subTest(puerto=puerto):
                p = subprocess.Popen(["openssl", "s_client", "-connect", "127.0.0.1:%d" % puerto,
                                      "-tls1_2"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
                try:
                    time.sleep(0.5)
                    p.stdin.write(b"R\n")  # s_client's own command: renegotiate
                    p.stdin.flush()
                    salida = p.communicate(timeout=5)[0]
                except subprocess.TimeoutExpired:
                    p.kill()
                    salida = p.communicate()[0]
                self.assertIn(b"RENEGOTIATING", salida)
                self.assertIn(b"no renegotiation", salida)


if __name__ == "__main__":
    a.TABLERO = sys.argv.pop(1)
    del sys.argv[1:2]  # the io client, which these cases do not need
    unittest.main()
