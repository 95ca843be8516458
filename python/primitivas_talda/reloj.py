"""The clock the package's waits read and sleep on: real time, or the simulated board's
stopped model clock, which the pytest fixture (:mod:`primitivas_talda.pytest_plugin`)
puts in its place so that a wait moves the crane on instead of sleeping and a student's
test of a ten-second crane move runs in milliseconds."""
from __future__ import annotations

import time
from typing import Callable, Optional, Tuple

__all__ = ["ahora", "dormir", "usar"]

_propio: Optional[Tuple[Callable[[], float], Callable[[float], None]]] = None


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
