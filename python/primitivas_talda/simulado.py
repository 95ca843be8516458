# SPDX-License-Identifier: MIT
"""The simulated board from Python, through the C interface that ``libio.so`` (``io.dll``)
exports (``io/simulado/tablero_c.h``): attach a board file, put it at power-on,
set inputs and analog channels, switch the crane model, read outputs, inputs, axes and
the trace of port accesses.

A test of a student's script::

    import subprocess, sys
    from primitivas_talda.simulado import TableroSimulado

    def test_motor(tmp_path):
        with TableroSimulado(tmp_path / "tablero") as t:
            t.modelo = False
            subprocess.run([sys.executable, "motor.py"], env=t.entorno(), check=True, timeout=60)
            assert t.salidas == 0
            assert t.bytes_de_salida() == [2, 0]

The board file is shared by every process that names it (``IO_SIM_FILE``), so the script
drives this board. In the same process, the primitives and this class reach one board
when both come from one folder (the default).
"""
from __future__ import annotations

import ctypes
import os
import time
from dataclasses import dataclass
from typing import Dict, List, NamedTuple, Optional, Type, Union

from . import carga
from . import primitivas
from .textos import t

__all__ = ["TableroSimulado", "Acceso", "Ejes", "ErrorTablero", "VERSION_INTERFAZ"]

VERSION_INTERFAZ = 1  # the layout of the records read here
DATOS, ESTADO, CONTROL = 888, 889, 890


class ErrorTablero(OSError):
    """The board file cannot be used, or the io library offers no simulated board."""


class _AccesoC(ctypes.Structure):
    _fields_ = [
        ("orden", ctypes.c_uint32),
        ("puerto", ctypes.c_int32),
        ("valor", ctypes.c_int32),
        ("escritura", ctypes.c_int32),
        ("pid", ctypes.c_int32),
        ("repeticiones", ctypes.c_int32),
        ("seg", ctypes.c_int32),
        ("nseg", ctypes.c_int32),
        ("seg_ultimo", ctypes.c_int32),
        ("nseg_ultimo", ctypes.c_int32),
        ("proceso", ctypes.c_uint8 * 16),
    ]


@dataclass(frozen=True)
class Acceso:
    """One port access as the board saw it."""

    orden: int          # running number over all processes, from 1
    puerto: int         # 888 data, 889 status, 890 control
    valor: int          # the byte written or read
    escritura: bool     # True write, False read
    pid: int            # the process that made it
    proceso: str        # its name
    repeticiones: int   # further repetitions folded into this record (polling)
    ns: int             # board clock (monotonic nanoseconds) at the access
    ns_ultimo: int      # board clock at its last repetition

    def __str__(self) -> str:
        """The short form ``W890:7`` (write) or ``R889:120`` (read)."""
        return "%s%d:%d" % ("W" if self.escritura else "R", self.puerto, self.valor)


class Ejes(NamedTuple):
    """The crane's position, each axis 0..1."""

    giro: float    # 0 = left limit (input 1) .. 1 = right limit (input 2)
    cuerda: float  # 0 = rope in, high limit (input 4) .. 1 = rope out, low limit (input 3)
    rail: float    # 0 = rear limit (input 6) .. 1 = front limit (input 5)


_I32, _U32, _F = ctypes.c_int32, ctypes.c_uint32, ctypes.c_float
_FIRMAS = {
    "simulado_version": ((), _I32),
    "simulado_tam_acceso": ((), _I32),
    "simulado_abrir": ((ctypes.c_char_p,), _I32),
    "simulado_ruta": ((ctypes.c_char_p, _I32), _I32),
    "simulado_cerrar": ((), None),
    "simulado_reiniciar": ((), None),
    "simulado_salidas": ((), _I32),
    "simulado_entradas": ((), _I32),
    "simulado_poner_entradas": ((_I32,), None),
    "simulado_poner_entrada": ((_I32, _I32), None),
    "simulado_forzar_entrada": ((_I32, _I32), None),
    "simulado_forzar_estado": ((_I32, _I32), None),
    "simulado_analogica": ((_I32,), _I32),
    "simulado_poner_analogica": ((_I32, _I32), None),
    "simulado_modelo": ((_I32,), None),
    "simulado_modelo_activo": ((), _I32),
    "simulado_ejes": ((ctypes.POINTER(_F),), None),
    "simulado_poner_ejes": ((_F, _F, _F), None),
    "simulado_reloj_manual": ((_I32,), None),
    "simulado_avanzar_reloj": ((_I32,), None),
    "simulado_traza": ((ctypes.POINTER(_AccesoC), _I32, _U32), _I32),
    "simulado_ultimo_orden": ((), _U32),
    "simulado_limpiar_traza": ((), None),
    "simulado_rachas": ((_I32,), None),
    "simulado_rachas_activas": ((), _I32),
    "simulado_ahora": ((ctypes.POINTER(_I32), ctypes.POINTER(_I32)), None),
    "simulado_esperar_cambio": ((_U32, _I32), _U32),
}

_cargadas: Dict[str, ctypes.CDLL] = {}


def _io(ruta_io: Optional[str]) -> ctypes.CDLL:
    if ruta_io is None:
        ruta_io = carga.ruta_io(primitivas.ruta_biblioteca())
    ruta_io = os.path.abspath(ruta_io)
    if ruta_io in _cargadas:
        return _cargadas[ruta_io]
    if not os.path.isfile(ruta_io):
        raise ErrorTablero(t("%s not found (it lies beside %s)") % (ruta_io, carga.NOMBRE_PRIMITIVAS))
    b = carga.cargar(ruta_io)
    for nombre, (argumentos, resultado) in _FIRMAS.items():
        try:
            f = getattr(b, nombre)
        except AttributeError:
            raise ErrorTablero(t("%s has no %s: not the project's simulated board (a real "
                                 "port library, or an older build)") % (ruta_io, nombre)) from None
        f.argtypes = list(argumentos)
        f.restype = resultado
    if b.simulado_version() != VERSION_INTERFAZ or b.simulado_tam_acceso() != ctypes.sizeof(_AccesoC):
        raise ErrorTablero(t("%s offers another version of the simulated board's interface "
                             "(%d) than this package reads (%d)")
                           % (ruta_io, b.simulado_version(), VERSION_INTERFAZ))
    _cargadas[ruta_io] = b
    return b


def _byte(valor: object, nombre: str) -> int:
    if isinstance(valor, bool) or not isinstance(valor, int):
        raise TypeError(t("%s must be an integer %d..%d, got %s %r")
                        % (nombre, 0, 255, type(valor).__name__, valor))
    if not 0 <= valor <= 255:
        raise ValueError(t("%s must be %d..%d, got %d") % (nombre, 0, 255, valor))
    return valor


def _numero(valor: object, nombre: str, maximo: int) -> int:
    if isinstance(valor, bool) or not isinstance(valor, int):
        raise TypeError(t("%s must be an integer %d..%d, got %s %r")
                        % (nombre, 1, maximo, type(valor).__name__, valor))
    if not 1 <= valor <= maximo:
        raise ValueError(t("%s must be %d..%d, got %d") % (nombre, 1, maximo, valor))
    return valor


def _eje(valor: object, nombre: str) -> float:
    if isinstance(valor, bool) or not isinstance(valor, (int, float)) or not 0.0 <= valor <= 1.0:
        raise ValueError(t("%s must be a number 0..1, got %r") % (nombre, valor))
    return float(valor)


class TableroSimulado:
    """The simulated board in the board file ``ruta`` (created at power-on, crane model
    on, when missing; ``None``: ``IO_SIM_FILE``, else the user's default board).

    Attaching is process-wide: this process's primitives then drive this board too. As a
    context manager it lets go of the file on leaving (the file stays; remove it yourself).
    ``io``: the path of ``libio.so``; by default the one beside the primitives library.
    Raises :class:`ErrorTablero` when the file cannot be used (its reason is on standard
    error: not a board file, another user's, ...).
    """

    def __init__(self, ruta: Union[str, "os.PathLike[str]", None] = None,
                 io: Optional[str] = None) -> None:
        self._b = _io(io)
        pedida = None if ruta is None else os.path.abspath(os.fspath(ruta))
        if not self._b.simulado_abrir(None if pedida is None else os.fsencode(pedida)):
            raise ErrorTablero(t("cannot use the board file %s (the reason is on standard error)")
                               % (pedida or t("$IO_SIM_FILE or the default")))

    def __enter__(self) -> "TableroSimulado":
        return self

    def __exit__(self, tipo: Optional[Type[BaseException]], valor: Optional[BaseException],
                 traza: object) -> None:
        self.cerrar()

    def cerrar(self) -> None:
        """Lets go of the board file (it stays on disk)."""
        self._b.simulado_cerrar()

    @property
    def ruta(self) -> str:
        """The attached board file ("" after :meth:`cerrar`)."""
        buf = ctypes.create_string_buffer(4096)
        n = self._b.simulado_ruta(buf, len(buf))
        return os.fsdecode(buf.value) if n < len(buf) else ""

    def entorno(self, base: Optional[Dict[str, str]] = None) -> Dict[str, str]:
        """An environment (``base``, default ``os.environ``) in which a program drives this
        board: ``IO_SIM_FILE`` set to its file, ``IO_BOARD`` removed."""
        e = dict(os.environ if base is None else base)
        e["IO_SIM_FILE"] = self.ruta
        e.pop("IO_BOARD", None)
        return e

    def reiniciar(self) -> None:
        """Power-on: outputs, inputs and channels 0, nothing forced, trace emptied, crane
        at mid-travel. The model switch stays as it was."""
        self._b.simulado_reiniciar()

    # ---- Outputs and inputs ----

    @property
    def salidas(self) -> int:
        """The output latch as the board holds it (bit n-1 = line n)."""
        return int(self._b.simulado_salidas())

    def salida(self, linea: int) -> bool:
        """True when output line ``linea`` (1..8) is on."""
        return bool(self.salidas >> (_numero(linea, "linea", 8) - 1) & 1)

    @property
    def entradas(self) -> int:
        """The inputs as the board shows them (bit n-1 = input n, 1 = active)."""
        return int(self._b.simulado_entradas())

    def entrada(self, n: int) -> bool:
        """True when input ``n`` (1..8) shows active."""
        return bool(self.entradas >> (_numero(n, "n", 8) - 1) & 1)

    def poner_entradas(self, byte: int) -> None:
        """Sets all eight inputs' own values (bit n-1 = input n). While the crane model runs
        inputs 1..6 show its limits instead."""
        self._b.simulado_poner_entradas(_byte(byte, "byte"))

    def poner_entrada(self, n: int, activa: bool) -> None:
        """Sets input ``n``'s (1..8) own value."""
        self._b.simulado_poner_entrada(_numero(n, "n", 8), 1 if activa else 0)

    def forzar_entrada(self, n: int, activa: Optional[bool]) -> None:
        """Holds input ``n`` (1..8) active (True) or inactive (False) over the crane model
        and its own value; None lets it go."""
        self._b.simulado_forzar_entrada(_numero(n, "n", 8), -1 if activa is None else int(bool(activa)))

    def forzar_estado(self, control: int, valor: Optional[int]) -> None:
        """The status register reads ``valor`` (0..255) while the control register holds
        ``control`` (0..15); None ends it."""
        if isinstance(control, bool) or not isinstance(control, int) or not 0 <= control <= 15:
            raise ValueError(t("%s must be an integer %d..%d, got %r") % ("control", 0, 15, control))
        self._b.simulado_forzar_estado(control, -1 if valor is None else _byte(valor, "valor"))

    # ---- Analog channels ----

    def analogica(self, canal: int) -> int:
        """Analog channel ``canal`` (1..4) as converted now, 0..255."""
        return int(self._b.simulado_analogica(_numero(canal, "canal", 4)))

    def poner_analogica(self, canal: int, valor: int) -> None:
        """Sets analog channel ``canal`` (1..4) to ``valor`` (0..255; 256 per 5 V). Channel
        1 follows the turning angle while the crane model runs."""
        self._b.simulado_poner_analogica(_numero(canal, "canal", 4), _byte(valor, "valor"))

    # ---- Crane model ----

    @property
    def modelo(self) -> bool:
        """The crane model on or off; assign to switch it. Off, inputs 1..6 and channel 1
        are yours to set."""
        return bool(self._b.simulado_modelo_activo())

    @modelo.setter
    def modelo(self, activo: bool) -> None:
        self._b.simulado_modelo(1 if activo else 0)

    @property
    def ejes(self) -> Ejes:
        """The crane's axes now."""
        a = (ctypes.c_float * 3)()
        self._b.simulado_ejes(a)
        return Ejes(a[0], a[1], a[2])

    def poner_ejes(self, giro: float, cuerda: float, rail: float) -> None:
        """Puts the crane at this position (each axis 0..1)."""
        self._b.simulado_poner_ejes(_eje(giro, "giro"), _eje(cuerda, "cuerda"), _eje(rail, "rail"))

    def reloj_manual(self, activo: bool) -> None:
        """Stops the crane model's clock (True) for every process on the board, so that
        only :meth:`avanzar_reloj` moves the crane; False: real time again."""
        self._b.simulado_reloj_manual(1 if activo else 0)

    def avanzar_reloj(self, ms: int) -> None:
        """Moves the stopped model clock on by ``ms`` (0..2**31-1) milliseconds."""
        if isinstance(ms, bool) or not isinstance(ms, int) or not 0 <= ms < 2**31:
            raise ValueError(t("%s must be an integer %d..%d, got %r") % ("ms", 0, 2**31 - 1, ms))
        self._b.simulado_avanzar_reloj(ms)

    # ---- Trace ----

    @property
    def ultimo_orden(self) -> int:
        """The number of the newest access (0 when none): a mark for :meth:`traza`."""
        return int(self._b.simulado_ultimo_orden())

    def traza(self, desde: int = 0, maximo: int = 16384) -> List[Acceso]:
        """The accesses numbered above ``desde``, oldest first (at most ``maximo``)."""
        if isinstance(desde, bool) or not isinstance(desde, int) or not 0 <= desde < 2**32:
            raise ValueError(t("%s must be an integer %d..%d, got %r") % ("desde", 0, 2**32 - 1, desde))
        if isinstance(maximo, bool) or not isinstance(maximo, int) or not 1 <= maximo <= 1 << 20:
            raise ValueError(t("%s must be an integer %d..%d, got %r") % ("maximo", 1, 1 << 20, maximo))
        buf = (_AccesoC * maximo)()
        n = self._b.simulado_traza(buf, maximo, desde)
        return [Acceso(a.orden, a.puerto, a.valor, bool(a.escritura), a.pid,
                       bytes(a.proceso).split(b"\0", 1)[0].decode("utf-8", "replace"),
                       a.repeticiones, a.seg * 10**9 + a.nseg, a.seg_ultimo * 10**9 + a.nseg_ultimo)
                for a in buf[:n]]

    def bytes_de_salida(self, desde: int = 0) -> List[int]:
        """The bytes written to the output latch after access ``desde``, in order: each
        write of the data register while the control register held 7."""
        control = None
        escritos: List[int] = []
        for a in self.traza(desde):
            if not a.escritura:
                continue
            if a.puerto == CONTROL:
                control = a.valor & 0x0F
            elif a.puerto == DATOS and control == 7:
                escritos.extend([a.valor] * (1 + a.repeticiones))
        return escritos

    def limpiar_traza(self) -> None:
        """Empties the trace (the numbering goes on)."""
        self._b.simulado_limpiar_traza()

    @property
    def rachas(self) -> bool:
        """Folding of polling runs into counted records (on by default, for the whole
        board); off, every access is a record of its own."""
        return bool(self._b.simulado_rachas_activas())

    @rachas.setter
    def rachas(self, activas: bool) -> None:
        self._b.simulado_rachas(1 if activas else 0)

    def ahora_ns(self) -> int:
        """The board clock now (monotonic nanoseconds, as in :attr:`Acceso.ns`)."""
        s, n = ctypes.c_int32(), ctypes.c_int32()
        self._b.simulado_ahora(ctypes.byref(s), ctypes.byref(n))
        return s.value * 10**9 + n.value

    def esperar_cambio(self, desde: int = 0, timeout: float = 1.0) -> int:
        """Waits until the board records a change numbered above ``desde`` (outputs,
        inputs, a channel, the model switch) or ``timeout`` seconds pass; returns the
        newest change's number, to pass back as ``desde``. Ctrl+C is seen within 0.2 s."""
        if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not timeout >= 0:
            raise ValueError(t("%s must be a number of seconds >= 0, got %r") % ("timeout", timeout))
        fin = time.monotonic() + timeout
        while True:
            resto = max(0.0, fin - time.monotonic())
            n = int(self._b.simulado_esperar_cambio(desde, int(min(resto, 0.2) * 1000)))
            if n > desde or resto <= 0:
                return n
