# SPDX-License-Identifier: MIT
"""What a beginner's script gets besides the board: :func:`pausa` (also ``pause``), which
waits while the functions given to ``cuando_activa`` do the work, and Ctrl+C ending the
script with one line instead of a traceback.

    from primitivas_talda import Placa, pausa

    placa = Placa()
    placa.grua.limite_derecho.cuando_activa(placa.grua.giro.parar)
    placa.grua.giro.derecha()
    pausa()                       # until Ctrl+C: "motor.py: stopped by Ctrl+C"

The one line is said only where Python's own hook would print the traceback (a script
run by ``python3``); Jupyter, IPython and a program's own ``sys.excepthook`` keep theirs.
The outputs go off at exit all the same (:mod:`primitivas_talda.apagado`).
"""
from __future__ import annotations

import os
import sys
from types import TracebackType
from typing import Optional, Type

from . import reloj
from .textos import t

__all__ = ["pausa", "pause", "instalar_ctrl_c"]


def pausa(segundos: Optional[float] = None) -> None:
    """Waits for ever (or ``segundos``, fraction included) while the package's thread
    calls the functions given to the inputs; Ctrl+C, SIGTERM and SIGHUP end it as they end
    the script. On the pytest plugin's stopped clock, give ``segundos``: the wait moves that
    clock on, and the functions run at their moments inside it."""
    from .placa import _segundos
    fin = None if segundos is None else reloj.ahora() + _segundos(segundos, "segundos")
    while True:
        ahora = reloj.ahora()
        if fin is not None and ahora >= fin:
            return
        reloj.dormir(0.5 if fin is None else min(0.5, fin - ahora))


pause = pausa  # the name other beginners' libraries give it


def _una_linea(tipo: Type[BaseException], valor: BaseException,
               traza: Optional[TracebackType]) -> None:
    if issubclass(tipo, KeyboardInterrupt):
        # python -c, the interactive prompt: no script's name to give.
        guion = sys.argv[0] if sys.argv else ""
        programa = os.path.basename(guion) if guion not in ("", "-c", "-") else "python"
        sys.stderr.write(t("%s: stopped by Ctrl+C") % programa + "\n")
        sys.stderr.flush()
        return
    sys.__excepthook__(tipo, valor, traza)


def instalar_ctrl_c() -> None:
    """Puts the one-line Ctrl+C in Python's own hook's place (done when the package is
    imported); a hook set by someone else is left as it is."""
    if sys.excepthook is sys.__excepthook__:
        sys.excepthook = _una_linea
