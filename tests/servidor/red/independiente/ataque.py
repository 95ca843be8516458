# SPDX-License-Identifier: MIT
"""What every attack on the network server needs: a server of its own, clients bound to a
chosen loopback source address, the view's HTTP as the page speaks it, the drive port's
frames. Everything has a time-out, and only the processes started here are ever ended."""
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time

TABLERO = os.environ.get("RUZI_TABLERO", "tablero")
PLAZO = 5.0  # no socket here waits longer for anything


def leer(ruta):
    with open(ruta) as f:
        return f.read()


def puerto_libre():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def contexto(minima=None, maxima=None):
    c = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    c.check_hostname = False
    c.verify_mode = ssl.CERT_NONE
    if minima:
        c.minimum_version = minima
    if maxima:
        c.maximum_version = maxima
    return c


def tcp(origen, puerto, plazo=PLAZO):
    s = socket.socket()
    s.settimeout(plazo)
    s.bind((origen, 0))
    s.connect(("127.0.0.1", puerto))
    return s


def tls(origen, puerto, plazo=PLAZO, ctx=None):
    s = tcp(origen, puerto, plazo)
    try:
        return (ctx or contexto()).wrap_socket(s)
    except Exception:
        s.close()
        raise


def cerrar(s):
    try:
        s.close()
    except OSError:
        pass


class Servidor:
    """`tablero servir --network` on free loopback ports, with its own board file and its
    own config folder, so the tests never see a teacher's real tokens."""

    def __init__(self, *opciones, fichas=4, red=None, vista=None):
        self.dir = tempfile.mkdtemp(prefix="red_indep_")
        self.cfg = os.path.join(self.dir, "cfg")
        os.mkdir(self.cfg, 0o700)
        self.placa = os.path.join(self.dir, "placa")
        self.red = red or puerto_libre()
        self.vista = vista or puerto_libre()
        self.lista = os.path.join(self.dir, "alumnos.txt")
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.cfg, IO_SIM_FILE=self.placa)
        self.env.pop("IO_BOARD", None)
        self.err = open(os.path.join(self.dir, "stderr"), "w+")
        self.out = open(os.path.join(self.dir, "stdout"), "w+")
        orden = [TABLERO, "--file", self.placa, "servir", "--network", "127.0.0.1:%d" % self.red,
                 "--view", "127.0.0.1:%d" % self.vista, "--tokens", str(fichas),
                 "--tokens-file", self.lista] + list(opciones)
        self.proc = subprocess.Popen(orden, env=self.env, stdout=self.out, stderr=self.err,
                                     stdin=subprocess.DEVNULL)
        fin = time.monotonic() + 10
        while time.monotonic() < fin:
            if "serving the board at" in self.salida():
                break
            if self.proc.poll() is not None:
                raise RuntimeError("the server did not start: " + self.salida())
            time.sleep(0.05)
        else:
            self.parar()
            raise RuntimeError("the server did not start in 10 s: " + self.salida())
        m = re.search(r"class code for this run: (\S+)", self.salida())
        self.codigo = m.group(1)
        ruzi = os.path.join(self.cfg, "ruzi")
        self.docente = leer(os.path.join(ruzi, "ficha_docente")).split()[0]
        self.espectador = leer(os.path.join(ruzi, "ficha_espectador")).split()[0]
        self.alumnos = [l.split()[1] for l in leer(self.lista).splitlines() if l.strip()]

    def salida(self):
        texto = ""
        for f in (self.err, self.out):
            f.flush()
            texto += leer(f.name)
        return texto

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for linea in f:
                if linea.startswith("VmRSS:"):
                    return int(linea.split()[1])
        return 0

    def tablero(self, *args):
        return subprocess.run([TABLERO, "--file", self.placa] + list(args), env=self.env,
                              capture_output=True, text=True, timeout=10).stdout.strip()

    def salidas(self):
        return int(self.tablero("get", "outputs"))

    def parar(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.err.close()
        self.out.close()
        shutil.rmtree(self.dir, ignore_errors=True)


# --- the view, as the page speaks to it -------------------------------------------------

def peticion(srv, metodo, ruta, origen="127.0.0.1", cookie=None, cuerpo=b"", cabeceras=(),
             plazo=PLAZO):
    """One request on its own connection; gives (status, headers as text, body)."""
    s = tls(origen, srv.vista, plazo)
    try:
        lineas = ["%s %s HTTP/1.1" % (metodo, ruta), "Host: 127.0.0.1:%d" % srv.vista]
        if cookie:
            lineas.append("Cookie: ruzi_vista=" + cookie)
        if cuerpo or metodo == "POST":
            lineas.append("Content-Type: application/x-www-form-urlencoded")
            lineas.append("Content-Length: %d" % len(cuerpo))
        lineas += list(cabeceras)
        s.sendall(("\r\n".join(lineas) + "\r\n\r\n").encode() + cuerpo)
        return leer_respuesta(s)
    finally:
        cerrar(s)


def leer_respuesta(s, limite=1 << 20):
    datos = b""
    while len(datos) < limite:
        try:
            trozo = s.recv(65536)
        except (socket.timeout, ssl.SSLError, ConnectionError):
            break
        if not trozo:
            break
        datos += trozo
    cab, _, cuerpo = datos.partition(b"\r\n\r\n")
    cab = cab.decode("latin-1")
    m = re.match(r"HTTP/1\.[01] (\d{3})", cab)
    return (int(m.group(1)) if m else 0), cab, cuerpo


def entrar(srv, ficha, origen="127.0.0.1"):
    from urllib.parse import quote
    st, cab, _ = peticion(srv, "POST", "/entrar", origen, cuerpo=("ficha=" + quote(ficha)).encode())
    m = re.search(r"Set-Cookie: ruzi_vista=([^;\s]+)", cab)
    return m.group(1) if m else None


def orden(srv, que, cookie, origen="127.0.0.1", cuerpo=b""):
    return peticion(srv, "POST", "/" + que, origen, cookie=cookie, cuerpo=cuerpo)[0]


def abrir_eventos(srv, cookie, origen="127.0.0.1", plazo=PLAZO):
    """An event stream, left open; gives (socket, status)."""
    s = tls(origen, srv.vista, plazo)
    pet = "GET /eventos HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n"
    if cookie:
        pet += "Cookie: ruzi_vista=%s\r\n" % cookie
    s.sendall((pet + "\r\n").encode())
    datos = b""
    while b"\r\n" not in datos:
        trozo = s.recv(4096)
        if not trozo:
            break
        datos += trozo
    m = re.match(rb"HTTP/1\.[01] (\d{3})", datos)
    return s, (int(m.group(1)) if m else 0)


# --- the drive port's frames --------------------------------------------------------------

ANUNCIO, HOLA, ACEPTADO, PING, PONG = 0x01, 0x02, 0x03, 0x04, 0x05
ESCRIBIR, LEER, VALOR, ERROR, ADIOS = 0x10, 0x11, 0x12, 0x7E, 0x7F
FICHA, NEGADA, ESPERA, FIN_TURNO, ORDEN = 0x40, 0x41, 0x42, 0x43, 0x44


def crc8(datos):
    c = 0
    for b in datos:
        c ^= b
        for _ in range(8):
            c = ((c << 1) ^ 0x07) & 0xFF if c & 0x80 else (c << 1) & 0xFF
    return c


def trama(tipo, datos=b""):
    cuerpo = bytes([tipo, len(datos)]) + bytes(datos)
    return b"\xA5" + cuerpo + bytes([crc8(cuerpo)])


def leer_trama(s):
    """The next good frame as (type, data), or None when the stream ends or is silent."""
    def byte():
        b = s.recv(1)
        if not b:
            raise EOFError
        return b[0]
    try:
        while True:
            if byte() != 0xA5:
                continue
            tipo, n = byte(), byte()
            datos = bytes(byte() for _ in range(n))
            if byte() == crc8(bytes([tipo, n]) + datos):
                return tipo, datos
    except (EOFError, socket.timeout, ssl.SSLError, ConnectionError, OSError):
        return None


class Cliente:
    """A client of the drive port that says its token and HOLA as the io library does."""

    def __init__(self, srv, ficha, origen="127.0.0.1", seguridad=20, plazo=PLAZO):
        self.s = tls(origen, srv.red, plazo)
        self.anuncio = leer_trama(self.s)
        self.s.sendall(trama(FICHA, ficha.encode()))
        self.seguridad = seguridad

    def hola(self):
        self.s.sendall(trama(HOLA, bytes([1, 1, 0, self.seguridad])))

    def esperar(self, *tipos, plazo=PLAZO):
        """Frames until one of the given types (or the end); gives the last one."""
        fin = time.monotonic() + plazo
        while time.monotonic() < fin:
            self.s.settimeout(max(0.05, fin - time.monotonic()))
            t = leer_trama(self.s)
            if t is None or t[0] in tipos:
                return t
        return None

    def escribir(self, reg, valor):
        self.s.sendall(trama(ESCRIBIR, bytes([reg, valor])))

    def cerrar(self):
        cerrar(self.s)


def conductor(srv, ficha, origen="127.0.0.1", seguridad=20):
    """A client that has the board: gives it once ACEPTADO came."""
    c = Cliente(srv, ficha, origen, seguridad)
    c.hola()
    t = c.esperar(ACEPTADO, ADIOS, NEGADA)
    if not t or t[0] != ACEPTADO:
        c.cerrar()
        raise AssertionError("no turn for %s: %r" % (origen, t))
    return c
