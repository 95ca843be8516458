# SPDX-License-Identifier: MIT
"""Python interface of the controller board's ``primitivas_talda`` library.

Two layers over the same library:

* the 29 primitives under their own names, as the library has them
  (``from primitivas_talda import M1, SD, segundos``; see :mod:`primitivas_talda.primitivas`);
* the board in its own words, with checked arguments, waits with a time-out that Ctrl+C
  stops, and every output switched off when a ``with`` block ends
  (:class:`Placa`, :class:`Motor`, :class:`Sentido`; see :mod:`primitivas_talda.placa`);
  the crane's devices by name (``placa.grua.giro``, ``placa.sensor("limite_derecho")``;
  :mod:`primitivas_talda.grua`), functions called when an input changes or is held, with
  a debounce time (:mod:`primitivas_talda.entradas`), and :func:`pausa` while they work.
  Ctrl+C ends a script with one line (:mod:`primitivas_talda.principiante`).

Once the package has switched an output on, every output goes off when the interpreter
exits, by the script's end, an exception, Ctrl+C, SIGTERM or SIGHUP
(:mod:`primitivas_talda.apagado`; ``apagar_al_salir(False)`` keeps the port's way).

:mod:`primitivas_talda.simulado` drives and inspects the simulated board (a board file),
so that a program can be tested without hardware. Where the library is looked for:
:mod:`primitivas_talda.carga`.

    from primitivas_talda import Placa
    with Placa() as placa:
        placa.motor(1).izquierda()
        placa.espera_on(1, timeout=10)
"""
from .apagado import Terminado, apagar_al_salir
from .carga import ErrorArquitectura
from .grua import Grua
from .placa import INTERVALO, Motor, Placa, PlacaAusente, SalidasDesconocidas, Sentido
from .primitivas import (
    APAGA, CONECTA, CONECTADO_INT, CONECTAR, DESCONECTA, DESCONECTAR, SA_INT, SALIDA,
    SALIDA_INT, SAW, SAX, SAY, SAZ, SD, SD_INT, VE_INT, VS_INT, EnviaOcteto, EsperaOff,
    EsperaOn, M, M1, M2, M3, M4, M_INT, cargar, entrada, leeanalogica, ruta_biblioteca,
    segundos)
from .principiante import instalar_ctrl_c, pausa, pause

instalar_ctrl_c()

__version__ = "1.0.0"
# Written out, not computed, so that type checkers see the names.
__all__ = [
    "Placa", "Motor", "Sentido", "INTERVALO", "Terminado", "PlacaAusente",
    "SalidasDesconocidas", "ErrorArquitectura", "apagar_al_salir", "cargar",
    "ruta_biblioteca", "Grua", "pausa", "pause",
    # the 29 primitives
    "APAGA", "CONECTA", "CONECTADO_INT", "CONECTAR", "DESCONECTA", "DESCONECTAR",
    "EnviaOcteto", "EsperaOff", "EsperaOn", "M", "M1", "M2", "M3", "M4", "M_INT",
    "SALIDA", "SALIDA_INT", "SAW", "SAX", "SAY", "SAZ", "SA_INT", "SD", "SD_INT",
    "VE_INT", "VS_INT", "entrada", "leeanalogica", "segundos",
]
