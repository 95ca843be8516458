# SPDX-License-Identifier: MIT
"""The 29 board primitives of ``primitivas_talda`` under their own names, with the C
types of the library declared once (:data:`FIRMAS`).

They keep the library's rules: an output line or input outside 1..8, a byte outside
0..255 or a motor code other than ``"D"``, ``"I"`` and ``"P"`` does nothing (or gives 0),
with no exception. What Python adds is the conversion: a motor code may be a
one-character string or its number (``M1("D")`` is ``M1(ord("D"))``), array primitives
return tuples, and ``segundos`` takes any real number. A value that does not fit the C
type at all (a float for a line, an integer beyond 32 bits) raises ``TypeError`` or
``OverflowError`` before the library is called.

The library is loaded at the first call (see :mod:`primitivas_talda.carga` for where it
is looked for), or by :func:`cargar` with a path of your choice.

``EsperaOn``, ``EsperaOff`` and ``segundos`` wait as the library's do (the same reads of
the input, whole seconds), but in Python, in short slices, so that Ctrl+C, SIGTERM and
SIGHUP stop them; :class:`primitivas_talda.Placa` has waits that can also time out.

Once a primitive has switched an output on, the outputs are switched off when the
interpreter exits (see :mod:`primitivas_talda.apagado`, which also says how to opt out).
"""
from __future__ import annotations

import ctypes
import functools
import math
import threading
from typing import Callable, Dict, Optional, Sequence, Tuple, TypeVar, Union, cast

from . import apagado, carga, reloj
from .textos import t

__all__ = [
    "FIRMAS", "cargar", "biblioteca", "ruta_biblioteca",
    "APAGA", "CONECTA", "CONECTADO_INT", "CONECTAR", "DESCONECTA", "DESCONECTAR",
    "EnviaOcteto", "EsperaOff", "EsperaOn", "M", "M1", "M2", "M3", "M4", "M_INT",
    "SALIDA", "SALIDA_INT", "SAW", "SAX", "SAY", "SAZ", "SA_INT", "SD", "SD_INT",
    "VE_INT", "VS_INT", "entrada", "leeanalogica", "segundos",
]

_I32 = ctypes.c_int32
_P_I32 = ctypes.POINTER(ctypes.c_int32)
_P_U8 = ctypes.POINTER(ctypes.c_uint8)

# Name: (argument types, result type). The library's whole surface.
FIRMAS: Dict[str, Tuple[Tuple[object, ...], object]] = {
    "APAGA": ((_I32,), None),
    "CONECTA": ((_I32,), None),
    "CONECTADO_INT": ((_P_U8,), None),
    "CONECTAR": ((), None),
    "DESCONECTA": ((_I32,), None),
    "DESCONECTAR": ((), None),
    "EnviaOcteto": ((_I32,), None),
    "EsperaOff": ((_I32,), None),
    "EsperaOn": ((_I32,), None),
    "M": ((_P_U8,), None),
    "M1": ((_I32,), None),
    "M2": ((_I32,), None),
    "M3": ((_I32,), None),
    "M4": ((_I32,), None),
    "M_INT": ((_P_U8,), None),
    "SALIDA": ((_I32,), None),
    "SALIDA_INT": ((_P_I32,), None),
    "SAW": ((), _I32),
    "SAX": ((), _I32),
    "SAY": ((), _I32),
    "SAZ": ((), _I32),
    "SA_INT": ((_P_I32,), None),
    "SD": ((_I32,), _I32),
    "SD_INT": ((_P_I32,), None),
    "VE_INT": ((), _I32),
    "VS_INT": ((), _I32),
    "entrada": ((_I32,), _I32),
    "leeanalogica": ((_I32,), _I32),
    "segundos": ((ctypes.c_float,), None),
}

Codigo = Union[str, bytes, int]

_cerrojo = threading.Lock()
_biblioteca: Optional[ctypes.CDLL] = None
_ruta: Optional[str] = None
_escrito = False  # this process has written the output byte through the package
_cerrado = False  # the exit guard made the last write: nothing is written after it
# Held around each write and the exit guard's last one, so that no thread's write that
# began before the end lands after it.
_cerrojo_escritura = threading.RLock()

# The pause between two reads of the raw input waits: the library's loop only yields the
# processor, this leaves it almost idle and still sees a pulse of a few milliseconds.
PAUSA_CRUDA = 0.001
# The longest wait segundos makes, as the library caps it (2^31 - 1 s).
_ESPERA_MAXIMA_S = 2147483647.0


def cargar(ruta: Optional[str] = None) -> ctypes.CDLL:
    """Loads the primitives library (from ``ruta``, a file or folder, or else from the
    usual places) and declares its 29 functions. Later calls of the primitives use it.
    Loading touches no port. Raises :class:`OSError` (listing the places looked at) when
    it is not found, :class:`primitivas_talda.carga.ErrorArquitectura` when it is of
    another kind (32/64-bit, another system), and :class:`OSError` when a primitive is
    missing from it."""
    global _biblioteca, _ruta
    encontrada = carga.buscar(ruta)
    b = carga.cargar(encontrada)
    for nombre, (argumentos, resultado) in FIRMAS.items():
        try:
            f = getattr(b, nombre)
        except AttributeError:
            raise OSError(t("%s has no primitive %s: not a primitivas_talda library")
                          % (encontrada, nombre)) from None
        f.argtypes = list(argumentos)
        f.restype = resultado
    with _cerrojo:
        _biblioteca, _ruta = b, encontrada
    return b


def biblioteca() -> ctypes.CDLL:
    """The loaded library, loading it from the usual places on first use."""
    b = _biblioteca
    if b is not None:
        return b
    with _cerrojo:
        b = _biblioteca
    return b if b is not None else cargar()


def ruta_biblioteca() -> str:
    """The absolute path of the library in use (loads it if needed)."""
    biblioteca()
    assert _ruta is not None
    return _ruta


# ---- Conversions ----

def _entero(valor: object, nombre: str) -> int:
    indice = None if isinstance(valor, (bool, int)) else getattr(valor, "__index__", None)
    if indice is not None:
        valor = indice()  # numpy's integers and the like
    if isinstance(valor, bool) or not isinstance(valor, int):
        raise TypeError(t("%s must be an integer, got %s") % (nombre, type(valor).__name__))
    if not -2**31 <= valor < 2**31:
        raise OverflowError(t("%s must fit a signed 32-bit integer, got %d") % (nombre, valor))
    return valor


def _codigo(valor: object, nombre: str = "codigo") -> int:
    """A motor code as the library takes it: a one-character string or byte string, or
    its number."""
    if isinstance(valor, (str, bytes, bytearray)):
        if len(valor) != 1:
            raise ValueError(t("%s must be one character such as 'D', got %r") % (nombre, valor))
        n = valor[0] if not isinstance(valor, str) else ord(valor)
        if n > 255:
            raise ValueError(t("%s must be an 8-bit character such as 'D', got %r") % (nombre, valor))
        return n
    return _entero(valor, nombre)


def _tiempo(valor: object) -> float:
    if isinstance(valor, bool) or not isinstance(valor, (int, float)):
        raise TypeError(t("%s must be a number of seconds, got %s") % ("tiempo", type(valor).__name__))
    return float(valor)


def escrito() -> bool:
    """True once this process has written the output byte through the package: before
    that, the library's memory of the outputs (:func:`VS_INT`) is only its starting 0,
    not what the board holds."""
    return _escrito


def _apagar_lo_encendido() -> None:
    global _cerrado
    with _cerrojo_escritura:
        if VS_INT() != 0:
            DESCONECTAR()
        # A thread still running (a function given to cuando_activa, a thread of the
        # program's own) must not switch anything on again after the last write.
        _cerrado = True


def _tras_escribir() -> None:
    global _escrito
    _escrito = True
    if VS_INT() != 0:
        apagado.vigilar(_apagar_lo_encendido)


_Escritura = TypeVar("_Escritura", bound=Callable[..., None])


def _escritura(primitiva: _Escritura) -> _Escritura:
    """A primitive that writes the output byte: nothing after the exit guard's last
    write; after the write, the guard knows what to switch off."""
    @functools.wraps(primitiva)
    def escribir(*argumentos: object, **nombrados: object) -> None:
        with _cerrojo_escritura:
            if _cerrado:
                return
            primitiva(*argumentos, **nombrados)
            _tras_escribir()
    return cast(_Escritura, escribir)


# ---- Outputs ----

@_escritura
def CONECTA(linea: int) -> None:
    """Switches output line ``linea`` (1..8) on; the other lines as last written.
    Outside 1..8 nothing happens."""
    biblioteca().CONECTA(_entero(linea, "linea"))


@_escritura
def DESCONECTA(linea: int) -> None:
    """Switches output line ``linea`` (1..8) off. Outside 1..8 nothing happens."""
    biblioteca().DESCONECTA(_entero(linea, "linea"))


@_escritura
def APAGA(linea: int) -> None:
    """The same as :func:`DESCONECTA`."""
    biblioteca().APAGA(_entero(linea, "linea"))


@_escritura
def SALIDA(valor: int) -> None:
    """Writes the whole output byte (0..255, bit n-1 = line n). Outside 0..255 nothing
    happens."""
    biblioteca().SALIDA(_entero(valor, "valor"))


@_escritura
def EnviaOcteto(valor: int) -> None:
    """The same as :func:`SALIDA`."""
    biblioteca().EnviaOcteto(_entero(valor, "valor"))


@_escritura
def CONECTAR() -> None:
    """All eight output lines on."""
    biblioteca().CONECTAR()


@_escritura
def DESCONECTAR() -> None:
    """All eight output lines off."""
    biblioteca().DESCONECTAR()


def VS_INT() -> int:
    """The output byte this process last wrote (0..255); no port access."""
    return int(biblioteca().VS_INT())


def SALIDA_INT() -> Tuple[int, ...]:
    """Eight values, 1 where output line n is on in the last byte written; no port access."""
    a = (ctypes.c_int32 * 8)()
    biblioteca().SALIDA_INT(a)
    return tuple(a)


# ---- Motors ----

@_escritura
def M1(codigo: Codigo) -> None:
    """Drives motor 1 (lines 1 and 2): ``"D"``, ``"I"`` or ``"P"`` (stop), as a character
    or its number. Only the low 8 bits of a number count; another code does nothing."""
    biblioteca().M1(_codigo(codigo))


@_escritura
def M2(codigo: Codigo) -> None:
    """Drives motor 2 (lines 3 and 4); as :func:`M1`."""
    biblioteca().M2(_codigo(codigo))


@_escritura
def M3(codigo: Codigo) -> None:
    """Drives motor 3 (lines 5 and 6); as :func:`M1`."""
    biblioteca().M3(_codigo(codigo))


@_escritura
def M4(codigo: Codigo) -> None:
    """Drives motor 4 (lines 7 and 8); as :func:`M1`."""
    biblioteca().M4(_codigo(codigo))


@_escritura
def M(codigos: Union[str, bytes, Sequence[Codigo]]) -> None:
    """Drives motors 1 to 4 with four codes, e.g. ``M("DIPP")`` or ``M(["D", "I", 80, 80])``.
    A code that is not defined leaves only its own motor alone."""
    if isinstance(codigos, (str, bytes, bytearray)):
        elementos: Sequence[Codigo] = [codigos[i:i + 1] for i in range(len(codigos))]
    else:
        elementos = list(codigos)
    if len(elementos) != 4:
        raise ValueError(t("%s must hold 4 motor codes, got %d") % ("codigos", len(elementos)))
    a = (ctypes.c_uint8 * 4)()
    for i, c in enumerate(elementos):
        n = _codigo(c, "codigos[%d]" % i)
        if not 0 <= n <= 255:
            raise ValueError(t("%s must be %d..%d, got %d") % ("codigos[%d]" % i, 0, 255, n))
        a[i] = n
    biblioteca().M(a)


def M_INT() -> Tuple[str, ...]:
    """The four motors' codes as last written, ``("D"|"I"|"P", ...)``; no port access."""
    a = (ctypes.c_uint8 * 4)()
    biblioteca().M_INT(a)
    return tuple(chr(x) for x in a)


def CONECTADO_INT() -> Tuple[int, ...]:
    """Four values, 1 where a motor runs (its code is not ``"P"``); no port access."""
    a = (ctypes.c_uint8 * 4)()
    biblioteca().CONECTADO_INT(a)
    return tuple(a)


# ---- Inputs ----

def VE_INT() -> int:
    """The input byte (0..255, bit n-1 = input n, 1 = active), from one read."""
    return int(biblioteca().VE_INT())


def SD(n: int) -> int:
    """1 when input ``n`` (1..8) is active, else 0, from one read. As the library gives
    it: ``n <= 0`` gives 1 and ``n`` above 8 gives 0."""
    return int(biblioteca().SD(_entero(n, "n")))


def entrada(n: int) -> int:
    """The same as :func:`SD`."""
    return int(biblioteca().entrada(_entero(n, "n")))


def SD_INT() -> Tuple[int, ...]:
    """Eight values, 1 where input n is active, all from one read."""
    a = (ctypes.c_int32 * 8)()
    biblioteca().SD_INT(a)
    return tuple(a)


def _esperar_crudo(n: int, valor: int, primitiva: str) -> None:
    b = biblioteca()
    if not 1 <= n <= 8:
        getattr(b, primitiva)(n)  # the library's own answer: returns at once
        return
    while b.SD(n) != valor:
        reloj.dormir(PAUSA_CRUDA)  # Python runs its signal handlers between two reads


def EsperaOn(n: int) -> None:
    """Returns once input ``n`` (1..8) is active, with no time-out; ``n`` outside 1..8
    returns at once. It reads the input as the library does, with a pause of
    :data:`PAUSA_CRUDA` between reads, so Ctrl+C and SIGTERM stop it;
    :meth:`primitivas_talda.Placa.espera_on` also takes a time-out."""
    _esperar_crudo(_entero(n, "n"), 1, "EsperaOn")


def EsperaOff(n: int) -> None:
    """Returns once input ``n`` (1..8) is inactive; as :func:`EsperaOn`."""
    _esperar_crudo(_entero(n, "n"), 0, "EsperaOff")


# ---- Analog channels and time ----

def SAW() -> int:
    """Analog channel 1 in whole volts, 0..4."""
    return int(biblioteca().SAW())


def SAX() -> int:
    """Analog channel 2 in whole volts, 0..4."""
    return int(biblioteca().SAX())


def SAY() -> int:
    """Analog channel 3 in whole volts, 0..4."""
    return int(biblioteca().SAY())


def SAZ() -> int:
    """Analog channel 4 in whole volts, 0..4."""
    return int(biblioteca().SAZ())


def SA_INT() -> Tuple[int, ...]:
    """The four analog channels in whole volts, read in the order 1, 2, 3, 4."""
    a = (ctypes.c_int32 * 4)()
    biblioteca().SA_INT(a)
    return tuple(a)


def leeanalogica(n: int) -> int:
    """The raw value 0..255 of the conversion with the channel mask ``n`` itself, for
    ``n`` 1..4 (so 1 and 2 are channels 1 and 2, 4 is channel 3, 3 converts channel 1);
    0 for any other ``n``, without a port access."""
    return int(biblioteca().leeanalogica(_entero(n, "n")))


def segundos(tiempo: float) -> None:
    """Waits the whole seconds of ``tiempo``, as the library does (the fraction is dropped:
    1.5 waits one second, below 1 returns at once), but Ctrl+C and SIGTERM stop it:
    :meth:`primitivas_talda.Placa.segundos` keeps the fraction."""
    t32 = ctypes.c_float(_tiempo(tiempo)).value  # the library takes a C float
    biblioteca().segundos(0.0)  # what the library does first (binding io), without waiting
    if not t32 >= 1.0:
        return
    fin = reloj.ahora() + (math.trunc(t32) if t32 < _ESPERA_MAXIMA_S else _ESPERA_MAXIMA_S)
    while True:
        resto = fin - reloj.ahora()
        if resto <= 0:
            return
        reloj.dormir(min(resto, 1000.0))
