# SPDX-License-Identifier: MIT
"""A peer of the board-stream protocol written from its page alone: frames, a receiver
that hunts and gets back in step, and the helpers the peer and attacker tests share."""

import os
import select
import socket
import subprocess
import tempfile
import time

SYNC = 0xA5
ANUNCIO, HOLA, ACEPTADO, PING, PONG, RETENIDO = 0x01, 0x02, 0x03, 0x04, 0x05, 0x06
ESCRIBIR, LEER, VALOR, RETENER, SOLTAR = 0x10, 0x11, 0x12, 0x20, 0x21
LOTE, RESULTADO, ERROR, ADIOS = 0x30, 0x31, 0x7E, 0x7F
MAX_DATOS = 48


def crc8(datos):
    crc = 0
    for b in datos:
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def trama(tipo, datos=b""):
    datos = bytes(datos)
    cuerpo = bytes([tipo, len(datos)]) + datos
    return bytes([SYNC]) + cuerpo + bytes([crc8(cuerpo)])


def hexa(b):
    return " ".join("%02X" % x for x in b)


def desde_hexa(texto):
    return bytes(int(x, 16) for x in texto.split())


def hola(major=1, minor=1, flags=0, seguro=0x14):
    return trama(HOLA, [major, minor, flags, seguro])


def anuncio(major=1, minor=1, clase=1, lote=23, datos=48, mapa=0, flags=0x03, rev=0):
    return trama(ANUNCIO, b"RUZI" + bytes([major, minor, clase, lote, datos, mapa, flags, rev]))


class Receptor:
    """Frames out of a byte stream as the page's receiver takes them: hunting, a LEN over
    48 bad at once, a bad CRC, and after a bad frame hunting again from the byte after its
    SYNC.  Bad frames are kept in `malas` rather than returned."""

    def __init__(self, sock):
        self.sock = sock
        self.pendiente = bytearray()
        self.malas = []
        self.cerrado = False
        self.crudo = bytearray()

    def _leer_mas(self, limite):
        if self.cerrado:
            return False
        resto = limite - time.monotonic()
        if resto <= 0:
            return False
        listos, _, _ = select.select([self.sock], [], [], resto)
        if not listos:
            return False
        try:
            b = self.sock.recv(4096)
        except (ConnectionResetError, BrokenPipeError):
            b = b""
        if not b:
            self.cerrado = True
            return False
        self.pendiente += b
        self.crudo += b
        return True

    def trama(self, espera=2.0):
        """The next good frame as (type, data), or None on silence or a closed stream."""
        limite = time.monotonic() + espera
        while True:
            while self.pendiente and self.pendiente[0] != SYNC:
                del self.pendiente[0]
            if len(self.pendiente) >= 3:
                tipo, largo = self.pendiente[1], self.pendiente[2]
                if largo > MAX_DATOS:
                    self.malas.append(bytes(self.pendiente[:3]))
                    del self.pendiente[0]
                    continue
                if len(self.pendiente) >= 4 + largo:
                    t = bytes(self.pendiente[: 4 + largo])
                    if crc8(t[1:-1]) == t[-1]:
                        del self.pendiente[: 4 + largo]
                        return tipo, t[3:-1]
                    self.malas.append(t)
                    del self.pendiente[0]
                    continue
            if not self._leer_mas(limite):
                return None

    def tramas(self, espera):
        """Every good frame within `espera` seconds (or until the stream closes)."""
        limite = time.monotonic() + espera
        salida = []
        while True:
            t = self.trama(max(0.0, limite - time.monotonic()))
            if t is None:
                return salida
            salida.append(t)

    def esperar(self, tipo, espera=2.0, saltar=(RETENIDO,)):
        """The next frame, skipping the types in `saltar`."""
        limite = time.monotonic() + espera
        while True:
            t = self.trama(max(0.0, limite - time.monotonic()))
            if t is None or t[0] not in saltar:
                return t

    def cerrara(self, espera=2.0):
        """True when the peer closes the stream within `espera` seconds."""
        limite = time.monotonic() + espera
        while not self.cerrado and self._leer_mas(limite):
            pass
        return self.cerrado


class Servidor:
    """`tablero servir` on a socket and a board file of its own in a temp folder."""

    def __init__(self, clientes=4, extra=()):
        self.carpeta = tempfile.mkdtemp(prefix="flujo-", dir=os.environ.get("TMPDIR", "/tmp"))
        os.chmod(self.carpeta, 0o700)
        self.ruta = os.path.join(self.carpeta, "t.sock")
        self.archivo = os.path.join(self.carpeta, "tablero")
        self.entorno = dict(os.environ, IO_SIM_FILE=self.archivo, IO_BOARD="sim", LANGUAGE="en",
                            LC_ALL="C", XDG_RUNTIME_DIR=self.carpeta)
        self.salida = open(os.path.join(self.carpeta, "servir.log"), "wb")
        self.proc = subprocess.Popen(
            [tablero(), "--file", self.archivo, "servir", "--socket", self.ruta,
             "--clients", str(clientes), *extra],
            stdout=self.salida, stderr=subprocess.STDOUT, env=self.entorno)
        limite = time.monotonic() + 10
        while not os.path.exists(self.ruta):
            if self.proc.poll() is not None or time.monotonic() > limite:
                raise RuntimeError("tablero servir did not start: " + self.registro())
            time.sleep(0.02)

    def registro(self):
        self.salida.flush()
        with open(os.path.join(self.carpeta, "servir.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def conectar(self, espera=5.0):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(espera)
        s.connect(self.ruta)
        return s

    def sesion(self, minor=1, seguro=0):
        """A connected client past the announcement and the greeting."""
        s = self.conectar()
        r = Receptor(s)
        t = r.trama()
        assert t and t[0] == ANUNCIO, t
        s.sendall(hola(1, minor, 0, seguro))
        t = r.trama()
        assert t and t[0] == ACEPTADO, t
        return s, r

    def tablero(self, *args):
        p = subprocess.run([tablero(), "--file", self.archivo, *args], env=self.entorno,
                           capture_output=True, timeout=20)
        return p.stdout.decode().strip()

    def cerrar(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.salida.close()


def tablero():
    return os.environ.get("FLUJO_TABLERO", "tablero")


def comprobar_placa():
    return os.environ.get("FLUJO_COMPROBAR", "comprobar_placa")


class _Terminal:
    """A pseudo terminal's descriptor with the socket calls the receiver uses."""

    def __init__(self, fd):
        self.fd = fd

    def recv(self, n):
        try:
            return os.read(self.fd, n)
        except OSError:
            return b""

    def fileno(self):
        return self.fd

    def sendall(self, datos):
        os.write(self.fd, datos)

    def close(self):
        os.close(self.fd)


class Puente:
    """The bridge's firmware on its simulated chip, its UART a pseudo terminal, its pins on
    a simulated board of its own."""

    def __init__(self, abrir=True):
        self.carpeta = tempfile.mkdtemp(prefix="puente-", dir=os.environ.get("TMPDIR", "/tmp"))
        self.enlace = os.path.join(self.carpeta, "tty")
        self.archivo = os.path.join(self.carpeta, "tablero")
        self.entorno = dict(os.environ, IO_SIM_FILE=self.archivo, IO_BOARD="sim", LC_ALL="C")
        self.salida = open(os.path.join(self.carpeta, "banco.log"), "wb")
        self.proc = subprocess.Popen([os.environ.get("FLUJO_BANCO", "banco_puente"), "--enlace",
                                      self.enlace], stdout=self.salida,
                                     stderr=subprocess.STDOUT, env=self.entorno)
        limite = time.monotonic() + 10
        while not os.path.exists(self.enlace):
            if self.proc.poll() is not None or time.monotonic() > limite:
                raise RuntimeError("banco_puente did not start")
            time.sleep(0.02)
        self.terminal = None
        if abrir:
            self.abrir()

    def abrir(self):
        import tty
        fd = os.open(self.enlace, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        self.terminal = _Terminal(fd)
        self.receptor = Receptor(self.terminal)

    def sesion(self, seguro=5, flags=0):
        """A session opened after the next announcement; the ACEPTADO's data."""
        t = self.receptor.trama(2.0)
        assert t and t[0] == ANUNCIO, t
        self.terminal.sendall(hola(1, 1, flags, seguro))
        t = self.receptor.esperar(ACEPTADO, 2.0, saltar=(ANUNCIO,))
        assert t and t[0] == ACEPTADO, t
        return t[1]

    def tablero(self, *args):
        p = subprocess.run([tablero(), "--file", self.archivo, *args], env=self.entorno,
                           capture_output=True, timeout=20)
        return p.stdout.decode().strip()

    def cerrar(self):
        if self.terminal:
            self.terminal.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.salida.close()
