# SPDX-License-Identifier: MIT
"""A board server of our own, for the project's client to talk to: it answers as the page
says, and each test makes it misbehave at one point."""

import os
import socket
import subprocess
import tempfile
import threading
import time

from flujo import (ACEPTADO, ADIOS, ERROR, ESCRIBIR, HOLA, LEER, LOTE, PING, PONG, RESULTADO,
                   RETENER, SOLTAR, VALOR, Receptor, anuncio, comprobar_placa, trama)


class Par:
    """Serves one connection at a time on a Unix socket in its own temp folder.

    `responder(par, tipo, datos)` may return bytes to send instead of the right answer, or
    None to answer rightly; it sees every good frame of the client."""

    def __init__(self, responder=None, saludo=None, aceptado=None):
        self.carpeta = tempfile.mkdtemp(prefix="par-", dir=os.environ.get("TMPDIR", "/tmp"))
        os.chmod(self.carpeta, 0o700)
        self.ruta = os.path.join(self.carpeta, "par.sock")
        self.responder = responder
        self.saludo = saludo if saludo is not None else anuncio(clase=1, flags=0x02)
        self.aceptado = aceptado
        self.recibidas = []  # (time, type, data) of every good frame of the client
        self.malas = []
        self.registros = {0: 0, 1: 0x78, 2: 0}
        self.escrituras = []  # (reg, value) carried out, in order
        self.cerrado = threading.Event()
        self.escucha = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.escucha.bind(self.ruta)
        self.escucha.listen(8)
        self.escucha.settimeout(0.2)
        self.parar = False
        self.hilo = threading.Thread(target=self._servir, daemon=True)
        self.hilo.start()

    def _servir(self):
        while not self.parar:
            try:
                c, _ = self.escucha.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with c:
                c.settimeout(5)
                self._atender(c)
            self.cerrado.set()

    def enviar(self, datos):
        try:
            self.conexion.sendall(datos)
        except OSError:
            pass

    def _atender(self, c):
        self.conexion = c
        self.inicio = time.monotonic()
        c.sendall(self.saludo)
        r = Receptor(c)
        while not self.parar:
            t = r.trama(0.2)
            self.malas = r.malas
            if t is None:
                if r.cerrado:
                    return
                continue
            tipo, datos = t
            self.recibidas.append((time.monotonic() - self.inicio, tipo, bytes(datos)))
            if self.responder:
                otra = self.responder(self, tipo, datos)
                if otra is not None:
                    if otra:
                        self.enviar(otra)
                    continue
            respuesta = self.bien(tipo, datos)
            if respuesta:
                self.enviar(respuesta)
            if tipo == ADIOS:
                return

    def bien(self, tipo, datos):
        """The right answer to a frame, carried out on our registers."""
        if tipo == HOLA:
            if self.aceptado is not None:
                return self.aceptado
            return trama(ACEPTADO, [1, min(1, datos[1]), 0, 0, 0] if datos[1] >= 1 else [1, 0])
        if tipo == PING:
            return trama(PONG, datos)
        if tipo == ESCRIBIR:
            self._escribir(datos[0], datos[1])
        if tipo == LEER:
            return trama(VALOR, [datos[0], self.registros.get(datos[1], 0xFF)])
        if tipo == LOTE:
            leidos = []
            for i in range(1, len(datos), 2):
                op, v = datos[i], datos[i + 1]
                if op < 0x10:
                    self._escribir(op, v)
                elif op < 0x20:
                    leidos.append(self.registros.get(op - 0x10, 0xFF))
                else:
                    time.sleep(v / 1000)
            if leidos:
                return trama(RESULTADO, [datos[0]] + leidos)
        return b""

    def _escribir(self, reg, valor):
        self.escrituras.append((reg, valor))
        if reg != 1:
            self.registros[reg] = valor

    def tipos(self):
        return [t for _, t, _ in self.recibidas]

    def cerrar(self):
        self.parar = True
        self.escucha.close()
        self.hilo.join(5)


def ejecutar(par, *verbos, espera=30):
    """comprobar_placa against our server; (exit status, stdout, stderr, seconds)."""
    entorno = dict(os.environ, IO_BOARD="unix:" + par.ruta, LANGUAGE="en", LC_ALL="C")
    inicio = time.monotonic()
    p = subprocess.run([comprobar_placa(), *verbos], env=entorno, capture_output=True,
                       timeout=espera)
    return p.returncode, p.stdout.decode(), p.stderr.decode(), time.monotonic() - inicio
