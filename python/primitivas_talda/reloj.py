# SPDX-License-Identifier: MIT
"""The clock the package's waits read and sleep on: real time, or the simulated board's
stopped model clock, which the pytest fixture (:mod:`primitivas_talda.pytest_plugin`)
puts in its place so that a wait moves the crane on instead of sleeping and a student's
test of a ten-second crane move runs in milliseconds.

On that clock no thread watches the inputs in real time (the crane moves only inside a
wait): the watcher hands its check to the clock instead (:func:`al_pasar`), which then
moves on in steps of :data:`PASO` at most and runs the check after each, so that a
function given to ``cuando_activa`` is called at the moment its input changes, before the
wait returns, as the watching thread would on the real board."""
from __future__ import annotations

import time
from typing import Callable, List, Optional, Tuple

__all__ = ["ahora", "dormir", "usar", "detenido", "al_pasar", "paso", "revisar", "PASO"]

PASO = 0.01  # seconds: the stopped clock's longest step while a check is given (the watcher's interval)

_propio: Optional[Tuple[Callable[[], float], Callable[[float], None]]] = None
_revisiones: List[Callable[[], None]] = []
_revisando = False


def ahora() -> float:
    """Seconds on the clock in use (monotonic)."""
    reloj = _propio
    return time.monotonic() if reloj is None else reloj[0]()


def dormir(segundos: float) -> None:
    """Sleeps ``segundos`` on the clock in use; Python runs its signal handlers in it."""
    reloj = _propio
    if reloj is None:
        time.sleep(segundos)
    else:
        reloj[1](segundos)


def usar(reloj: Optional[Tuple[Callable[[], float], Callable[[float], None]]]) -> None:
    """Puts the pair (now, sleep) in place of real time; ``None`` gives real time back."""
    global _propio
    _propio = reloj


def detenido() -> bool:
    """True while a clock of its own (the fixture's stopped clock) is in place of real time."""
    return _propio is not None


def al_pasar(revision: Callable[[], None], poner: bool = True) -> None:
    """Gives (``poner``) or takes back a check the stopped clock runs after each step."""
    if poner:
        if revision not in _revisiones:
            _revisiones.append(revision)
    elif revision in _revisiones:
        _revisiones.remove(revision)


def paso() -> Optional[float]:
    """The longest step the stopped clock may take at once: :data:`PASO` while a check is
    given, else None (it may jump the whole wait)."""
    return PASO if _revisiones else None


def revisar() -> None:
    """Runs the checks given, after a step of the stopped clock. Not again inside one: a
    function called by a check that waits moves the clock on, and the functions of changes
    meanwhile come after it returns, one after another as the watching thread calls them."""
    global _revisando
    if _revisando:
        return
    _revisando = True
    try:
        for revision in list(_revisiones):
            revision()
    finally:
        _revisando = False
