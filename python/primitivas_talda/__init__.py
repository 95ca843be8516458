"""Python interface of the controller board's ``primitivas_talda`` library.

Two layers over the same library:

* the 29 primitives under their own names, as the library has them
  (``from primitivas_talda import M1, SD, segundos``; see :mod:`primitivas_talda.primitivas`);
* the board in its own words, with checked arguments, waits with a time-out that Ctrl+C
  stops, and every output switched off when a ``with`` block ends
  (:class:`Placa`, :class:`Motor`, :class:`Sentido`; see :mod:`primitivas_talda.placa`).

:mod:`primitivas_talda.simulado` drives and inspects the simulated board (a board file),
so that a program can be tested without hardware. Where the library is looked for:
:mod:`primitivas_talda.carga`.

    from primitivas_talda import Placa
    with Placa() as placa:
        placa.motor(1).izquierda()
        placa.espera_on(1, timeout=10)
"""
from .carga import ErrorArquitectura
from .placa import INTERVALO, Motor, Placa, Sentido
from .primitivas import *  # noqa: F401,F403  (the 29 primitives)
from .primitivas import __all__ as _primitivas, cargar, ruta_biblioteca

__version__ = "1.0.0"
__all__ = ["Placa", "Motor", "Sentido", "INTERVALO", "ErrorArquitectura", "cargar",
           "ruta_biblioteca"] + [n for n in _primitivas if n not in ("cargar", "ruta_biblioteca")]
