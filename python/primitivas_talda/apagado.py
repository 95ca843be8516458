# SPDX-License-Identifier: MIT
"""Switching the outputs off when a program ends: :class:`Terminado`, the handler of the
signals that end a script from outside, and the exit guard.

Once the package has switched an output on, it switches every output off again when the
interpreter exits: at the end of the script, after an uncaught exception, after Ctrl+C,
and after SIGTERM or SIGHUP (which it then turns into :class:`Terminado`, as long as the
program left them at their default and the write came from the main thread). A program
that wants the port's own behaviour (outputs stay as last written) opts out with
``apagar_al_salir(False)`` or the environment variable
``PRIMITIVAS_TALDA_APAGAR_AL_SALIR=0``. Only ``kill -9`` (and ``os._exit``) leave the
outputs as they were.
"""
from __future__ import annotations

import atexit
import os
import signal
import threading
from typing import Callable, List, Optional

__all__ = ["Terminado", "PARA_TERMINAR", "apagar_al_salir", "vigilar", "instalar_senales",
           "antes_de_apagar"]

VARIABLE = "PRIMITIVAS_TALDA_APAGAR_AL_SALIR"

# The signals that end a script from outside: ``kill``, a closed terminal, a time limit.
PARA_TERMINAR = tuple(getattr(signal, n) for n in ("SIGTERM", "SIGHUP") if hasattr(signal, n))


class Terminado(SystemExit):
    """Raised in the main thread when the process is told to end (SIGTERM, SIGHUP), so that
    leaving a ``with Placa()`` block, or the exit guard, switches the outputs off; the
    process then exits with status 128 + the signal's number, as the shell reports a
    process ended by it."""

    def __init__(self, senal: int) -> None:
        super().__init__(128 + senal)
        self.senal = senal


def terminar(senal: int, marco: object) -> None:
    """The handler of :data:`PARA_TERMINAR` while the package guards the outputs."""
    raise Terminado(senal)


_activo = os.environ.get(VARIABLE, "1").strip() not in ("0", "no", "false", "off")
_apagar: Optional[Callable[[], None]] = None
_registrado = False
_cerrojo = threading.Lock()
_antes: List[Callable[[], None]] = []


def antes_de_apagar(funcion: Callable[[], None]) -> None:
    """``funcion`` runs at exit before the outputs are switched off: the package's
    watching threads stop there, so that none of their functions switches a motor on
    again after the last write."""
    with _cerrojo:
        _antes.append(funcion)


def apagar_al_salir(activo: Optional[bool] = None) -> bool:
    """Whether the outputs are switched off at the interpreter's exit (and SIGTERM/SIGHUP
    turned into :class:`Terminado` outside ``with`` blocks too). ``False`` opts out,
    ``True`` opts in again; ``None`` only asks. Returns the setting in force."""
    global _activo
    if activo is not None:
        _activo = bool(activo)
        if _activo and _apagar is not None:
            instalar_senales()
    return _activo


def instalar_senales() -> None:
    """Turns SIGTERM and SIGHUP into :class:`Terminado` where they are at their default.
    Only the main thread may set a handler; elsewhere this does nothing."""
    if threading.current_thread() is not threading.main_thread():
        return
    for s in PARA_TERMINAR:
        if signal.getsignal(s) == signal.SIG_DFL:
            signal.signal(s, terminar)


def _al_salir() -> None:
    for funcion in list(_antes):
        funcion()
    apagar = _apagar
    if not _activo or apagar is None:
        return
    # A second Ctrl+C or kill must not cut the last write short.
    previas = {}
    if threading.current_thread() is threading.main_thread():
        for s in (signal.SIGINT,) + PARA_TERMINAR:
            try:
                previas[s] = signal.signal(s, signal.SIG_IGN)
            except (OSError, ValueError):
                pass
    try:
        apagar()
    finally:
        for s, previa in previas.items():
            signal.signal(s, previa)


def vigilar(apagar: Callable[[], None]) -> None:
    """Called by the package after it switched an output on: ``apagar`` (which switches
    off whatever is still on) runs at exit, and the signals that end a script raise
    :class:`Terminado` so that the exit is an orderly one."""
    global _apagar, _registrado
    with _cerrojo:
        _apagar = apagar
        if not _registrado:
            atexit.register(_al_salir)
            _registrado = True
    if _activo:
        instalar_senales()
