# SPDX-License-Identifier: MIT
"""The board in its own words: :class:`Placa`, its motors, inputs and analog channels.

    from primitivas_talda import Placa

    with Placa() as placa:            # leaving the block switches every output off
        placa.motor(1).derecha()
        if not placa.espera_on(2, timeout=10):
            print("no limit in 10 s")

Every method checks its arguments and raises ``TypeError`` or ``ValueError`` saying what
is wrong in a beginner's words ("there is no motor 5: the board has motors 1 to 4"), where
the raw primitives would silently do nothing; the messages are in the locale's language
(English or Spanish). Motors and inputs are taken by number or by the crane's own name
(``placa.motor("giro")``, ``placa.sensor("limite_derecho")``, ``placa.grua.giro``; see
:mod:`primitivas_talda.grua`). The waits (:meth:`Placa.espera_on`,
:meth:`Placa.espera_off`, :meth:`Placa.segundos`) can be stopped with Ctrl+C, SIGTERM and
SIGHUP, and the input waits take a time-out: they poll the input with a short sleep
between reads (:data:`INTERVALO`, 10 ms) instead of the library's busy loop.

``Placa()`` raises :class:`PlacaAusente` when the board it would drive is not there (a
port that cannot be opened, a board file that cannot be used). Reading the outputs before
this process wrote them raises :class:`SalidasDesconocidas`: the board's latch cannot be
read back, and the library's memory of it starts at 0 whatever the board holds.
"""
from __future__ import annotations

import ctypes
import enum
import math
import os
import signal
import threading
from typing import Any, Callable, Dict, Optional, Tuple, Type, Union

from . import carga, reloj
from . import primitivas as p
from .apagado import PARA_TERMINAR, Terminado, terminar
from .entradas import Entrada, Vigia
from .grua import Grua, numero_de_canal, numero_de_entrada, numero_de_linea, numero_de_motor
from .textos import t

__all__ = ["Placa", "Motor", "Sentido", "Entrada", "INTERVALO", "Terminado", "PlacaAusente",
           "SalidasDesconocidas"]

INTERVALO = 0.01  # seconds between two reads of an input while waiting for it


class PlacaAusente(OSError):
    """The board that ``Placa()`` would drive is not there: the port or board server
    ``IO_BOARD`` (or the machine's setting, tablero.conf(5)) names does not answer, or the
    simulated board's file cannot be used."""


class SalidasDesconocidas(RuntimeError):
    """The outputs were read before this process wrote them: what the board holds then is
    not known (its latch cannot be read back)."""


def _io_instalado(ruta_primitivas: str) -> bool:
    """The io library's own answer (IsDriverInstalled) for the board it runs on."""
    io = carga.cargar(carga.ruta_io(ruta_primitivas))
    f = io.IsDriverInstalled
    f.argtypes = []
    f.restype = ctypes.c_int32
    return int(f()) != 0


def _sin_placa() -> str:
    tablero = os.environ.get("IO_BOARD")
    if not tablero:
        # The machine's setting may name the board (tablero.conf(5)): the io library said
        # which on standard error.
        return t("the board cannot be used (the reason is on standard error; 'tablero board' "
                 "says which board this PC gives); for the simulated board, set IO_SIM_FILE "
                 "to a board file of yours")
    if tablero == "sim":
        return t("the simulated board's file cannot be used (the reason is on standard "
                 "error); set IO_SIM_FILE to a board file of yours")
    return t("no board at IO_BOARD=%s: it does not answer (comprobar_placa(1) says why); "
             "unset IO_BOARD to use the simulated board") % tablero


def _comprobar_escrito() -> None:
    if not p.escrito():
        raise SalidasDesconocidas(t(
            "the outputs are not known before this program writes them: call apagar() "
            "first to start with every output off"))


class Sentido(str, enum.Enum):
    """A motor's direction, as its one-letter code. On the crane, motor 1 ``IZQUIERDA``
    turns left (line 1), motor 2 ``IZQUIERDA`` lets the rope out (line 3), motor 3
    ``DERECHA`` moves the rail forward (line 6)."""

    DERECHA = "D"    # second line on
    IZQUIERDA = "I"  # first line on
    PARADO = "P"     # both off


def _entero_en(valor: object, nombre: str, minimo: int, maximo: int) -> int:
    if isinstance(valor, bool) or not isinstance(valor, int):
        raise TypeError(t("%s must be an integer %d..%d, got %s %r")
                        % (nombre, minimo, maximo, type(valor).__name__, valor))
    if not minimo <= valor <= maximo:
        raise ValueError(t("%s must be %d..%d, got %d") % (nombre, minimo, maximo, valor))
    return valor


def _segundos(valor: object, nombre: str) -> float:
    if isinstance(valor, bool) or not isinstance(valor, (int, float)):
        raise TypeError(t("%s must be a number of seconds >= 0, got %s %r")
                        % (nombre, type(valor).__name__, valor))
    s = float(valor)
    if math.isnan(s) or s < 0:
        raise ValueError(t("%s must be a number of seconds >= 0, got %r") % (nombre, valor))
    return s


class Motor:
    """Motor ``numero`` (1..4, or the crane's name: ``giro``, ``cuerda``, ``rail``) of the
    board, on output lines 2k-1 and 2k. The line that goes off is always switched first, so
    a change of direction never has both on."""

    def __init__(self, placa: "Placa", numero: Union[int, str]) -> None:
        self.placa = placa
        self.numero = numero_de_motor(numero)
        self._mover = (p.M1, p.M2, p.M3, p.M4)[self.numero - 1]

    def __repr__(self) -> str:
        return "<Motor %d %s>" % (self.numero, self.sentido.name if p.escrito() else "?")

    def mover(self, sentido: Union[Sentido, str], segundos: Optional[float] = None) -> None:
        """Runs the motor in ``sentido``: a :class:`Sentido` or ``"D"``, ``"I"``, ``"P"``.
        With ``segundos``, runs it that long (fraction included) and stops it, also when
        the wait is cut short (Ctrl+C, SIGTERM)."""
        try:
            s = Sentido(sentido)
        except ValueError:
            raise ValueError(t("%s must be Sentido.DERECHA, IZQUIERDA or PARADO "
                               "('D', 'I', 'P'), got %r") % ("sentido", sentido)) from None
        self._durante(s.value, segundos)

    def _durante(self, codigo: str, segundos: Optional[float]) -> None:
        duracion = None if segundos is None else _segundos(segundos, "segundos")
        self._mover(codigo)
        if duracion is None or codigo == "P":
            return
        try:
            self.placa.segundos(duracion)
        finally:
            self._mover("P")

    def derecha(self, segundos: Optional[float] = None) -> None:
        """Runs the motor with code ``"D"`` (its second line on); with ``segundos``, for
        that long, then stops it (as :meth:`mover`)."""
        self._durante("D", segundos)

    def izquierda(self, segundos: Optional[float] = None) -> None:
        """Runs the motor with code ``"I"`` (its first line on); with ``segundos``, for
        that long, then stops it (as :meth:`mover`)."""
        self._durante("I", segundos)

    def parar(self) -> None:
        """Stops the motor (both lines off)."""
        self._mover("P")

    @property
    def sentido(self) -> Sentido:
        """The direction last written (both lines on reads as ``PARADO``); before this
        process wrote the outputs, :class:`SalidasDesconocidas`."""
        _comprobar_escrito()
        return Sentido(p.M_INT()[self.numero - 1])

    @property
    def en_marcha(self) -> bool:
        """True while the motor runs one way or the other (as :attr:`sentido`)."""
        _comprobar_escrito()
        return p.CONECTADO_INT()[self.numero - 1] == 1


class Placa:
    """The controller board through ``primitivas_talda``: eight output lines, four motors,
    eight inputs and four analog channels.

    Use it in a ``with`` block: leaving the block switches all eight outputs off, also when
    the block ends by an exception, by Ctrl+C (``KeyboardInterrupt``) or because the process
    was told to end (SIGTERM or SIGHUP, raised as :class:`Terminado`; only in the main
    thread, and only for a signal the program has left at its default). Without a ``with``
    block the outputs go off at the interpreter's exit (:mod:`primitivas_talda.apagado`).
    ``biblioteca``: the library's path (a file or a folder); by default it is looked for as
    described in :mod:`primitivas_talda.carga`. Creating a board writes nothing; it asks
    the io library whether the board is there and raises :class:`PlacaAusente` when it is
    not (``comprobar=False`` skips the question: then see :attr:`presente`).

    Several processes drive the one board, each with its own memory of the outputs it
    wrote: a write by this process switches off lines that only another one switched on.
    """

    def __init__(self, biblioteca: Optional[str] = None, *, comprobar: bool = True) -> None:
        if biblioteca is not None:
            p.cargar(biblioteca)
        else:
            p.biblioteca()
        self.ruta = p.ruta_biblioteca()
        self.motores: Tuple[Motor, ...] = tuple(Motor(self, k) for k in range(1, 5))
        self._senales_previas: Dict[int, Any] = {}
        self._vigia: Optional[Vigia] = None
        self.sensores: Tuple[Entrada, ...] = tuple(Entrada(self, n) for n in range(1, 9))
        if comprobar and not self.presente:
            raise PlacaAusente(_sin_placa())

    def __repr__(self) -> str:
        salidas = "0x%02x" % p.VS_INT() if p.escrito() else "?"
        return "<Placa %s, salidas %s>" % (self.ruta, salidas)

    def _repr_html_(self) -> str:
        """The board in Jupyter: the eight output lines and the eight inputs as lamps,
        the four channels in volts, from one read of each."""
        def lampara(encendida: Optional[bool], color: str) -> str:
            fondo = "#ccc" if encendida is None else (color if encendida else "#fff")
            return ('<span style="display:inline-block;width:1.1em;height:1.1em;'
                    'border-radius:50%%;border:1px solid #555;background:%s"></span>' % fondo)

        escrito = p.escrito()
        salidas = p.VS_INT()
        entradas = p.VE_INT()
        voltios = self.todos_voltios()
        fila = '<td style="text-align:center">%s</td>'
        html = ['<table style="border-collapse:collapse"><tr><th></th>']
        html += [fila % n for n in range(1, 9)]
        html.append("</tr><tr><th>%s</th>" % t("outputs"))
        html += [fila % lampara(bool(salidas >> (n - 1) & 1) if escrito else None, "#e33")
                 for n in range(1, 9)]
        html.append("</tr><tr><th>%s</th>" % t("inputs"))
        html += [fila % lampara(bool(entradas >> (n - 1) & 1), "#3a3") for n in range(1, 9)]
        html.append("</tr></table><div>%s: %s V</div>"
                    % (t("channels 1-4"), " ".join(str(v) for v in voltios)))
        return "".join(html)

    @property
    def vigia(self) -> Vigia:
        """The thread that calls the functions given to ``cuando_activa`` and
        ``cuando_inactiva`` (started with the first one)."""
        if self._vigia is None:
            self._vigia = Vigia()
        return self._vigia

    @property
    def presente(self) -> bool:
        """True when the board is there: the port opens, or the simulated board has its
        file (the io library's IsDriverInstalled)."""
        return _io_instalado(self.ruta)

    def __enter__(self) -> "Placa":
        # By default such a signal ends the process on the spot, motors running.
        self._senales_previas = {}
        if threading.current_thread() is threading.main_thread():
            for s in PARA_TERMINAR:
                if signal.getsignal(s) == signal.SIG_DFL:
                    self._senales_previas[s] = signal.signal(s, terminar)
        return self

    def __exit__(self, tipo: Optional[Type[BaseException]], valor: Optional[BaseException],
                 traza: object) -> None:
        if self._vigia is not None:
            self._vigia.parar()  # no function of the block runs after it
        try:
            try:
                self.apagar()
            except (KeyboardInterrupt, Terminado):
                # A second signal may land just before the write: switch off all the same.
                self.apagar()
                raise
        finally:
            for s, previa in self._senales_previas.items():
                signal.signal(s, previa)
            self._senales_previas = {}

    # ---- Outputs ----

    def apagar(self) -> None:
        """Switches all eight output lines off (every motor stops)."""
        p.DESCONECTAR()

    def conecta(self, linea: int) -> None:
        """Switches output line ``linea`` (1..8) on."""
        p.CONECTA(numero_de_linea(linea))

    def desconecta(self, linea: int) -> None:
        """Switches output line ``linea`` (1..8) off."""
        p.DESCONECTA(numero_de_linea(linea))

    def salida(self, linea: int) -> bool:
        """True when output line ``linea`` (1..8) was last written on."""
        n = numero_de_linea(linea)
        _comprobar_escrito()
        return p.SALIDA_INT()[n - 1] == 1

    @property
    def salidas(self) -> int:
        """The output byte last written by this process (bit n-1 = line n); assign a byte
        0..255 to write all eight lines at once. Read before the first write:
        :class:`SalidasDesconocidas`."""
        _comprobar_escrito()
        return p.VS_INT()

    @salidas.setter
    def salidas(self, valor: int) -> None:
        p.SALIDA(_entero_en(valor, "salidas", 0, 255))

    def motor(self, numero: Union[int, str]) -> Motor:
        """Motor ``numero``: 1..4, or the crane's name (``"giro"``, ``"cuerda"``, ``"rail"``)."""
        return self.motores[numero_de_motor(numero) - 1]

    @property
    def grua(self) -> Grua:
        """The crane: its motors and limits by name (``placa.grua.giro``,
        ``placa.grua.limite_derecho``)."""
        return Grua(self)

    # ---- Inputs ----

    def entrada(self, n: Union[int, str]) -> bool:
        """True when input ``n`` (1..8, or the crane's name) is active, from one read."""
        return p.SD(numero_de_entrada(n)) == 1

    @property
    def entradas(self) -> int:
        """The input byte (bit n-1 = input n, 1 = active), from one read."""
        return p.VE_INT()

    def sensor(self, n: Union[int, str]) -> Entrada:
        """Input ``n`` (1..8, or the crane's name such as ``"limite_derecho"``) as an
        object: its waits and the functions to call when it changes (:class:`Entrada`)."""
        return self.sensores[numero_de_entrada(n) - 1]

    def todas_entradas(self) -> Tuple[bool, bool, bool, bool, bool, bool, bool, bool]:
        """The eight inputs, 1 to 8, True where active, from one read."""
        v = p.VE_INT()
        e = tuple(bool(v >> k & 1) for k in range(8))
        return (e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7])

    def activas(self) -> Tuple[int, ...]:
        """The numbers of the active inputs, from one read, e.g. ``(1, 8)``."""
        return tuple(n + 1 for n, v in enumerate(p.SD_INT()) if v)

    def espera_on(self, n: Union[int, str], timeout: Optional[float] = None) -> bool:
        """Waits until input ``n`` (1..8, or the crane's name) is active: True as soon as a read shows it,
        False when ``timeout`` seconds (None: no limit) pass first. The first read comes
        at once; between reads the thread sleeps :data:`INTERVALO`, so a pulse shorter
        than that may be missed. Ctrl+C stops the wait (``KeyboardInterrupt``)."""
        return self._esperar(numero_de_entrada(n), 1, timeout)

    def espera_off(self, n: Union[int, str], timeout: Optional[float] = None) -> bool:
        """Waits until input ``n`` (1..8, or the crane's name) is inactive; as
        :meth:`espera_on`."""
        return self._esperar(numero_de_entrada(n), 0, timeout)

    def _esperar(self, n: int, valor: int, timeout: Optional[float]) -> bool:
        fin = None if timeout is None else reloj.ahora() + _segundos(timeout, "timeout")
        while True:
            if p.SD(n) == valor:
                return True
            ahora = reloj.ahora()
            if fin is not None and ahora >= fin:
                return False
            reloj.dormir(INTERVALO if fin is None else min(INTERVALO, max(fin - ahora, 0.0)))

    # ---- Analog channels ----

    def voltios(self, canal: int) -> int:
        """Analog channel ``canal`` (1..4) in whole volts, 0..4."""
        return (p.SAW, p.SAX, p.SAY, p.SAZ)[numero_de_canal(canal) - 1]()

    def todos_voltios(self) -> Tuple[int, int, int, int]:
        """The four channels in whole volts, read in the order 1..4."""
        v = p.SA_INT()
        return (v[0], v[1], v[2], v[3])

    def analogica(self, canal: int) -> int:
        """The raw value 0..255 of analog channel ``canal`` (1..3). The library reads
        channels 1, 2 and 3 raw (its masks 1, 2 and 4); channel 4 only in volts
        (:meth:`voltios`)."""
        c = numero_de_canal(canal)
        if c == 4:
            raise ValueError(t("%s must be 1..3 for a raw reading: the library reads "
                               "channel 4 in volts only (voltios(4))") % "canal")
        return p.leeanalogica((1, 2, 4)[c - 1])

    # ---- Time ----

    def segundos(self, tiempo: float) -> None:
        """Waits ``tiempo`` seconds (fraction included: 1.5 waits a second and a half,
        unlike the library's ``segundos``). Ctrl+C stops the wait."""
        fin = reloj.ahora() + _segundos(tiempo, "tiempo")
        while True:
            resto = fin - reloj.ahora()
            if resto <= 0:
                return
            reloj.dormir(min(resto, 0.5))
