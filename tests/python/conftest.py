# SPDX-License-Identifier: MIT
"""What the package's tests share: a private simulated board per test, and the board's
trace in the short form W890:7 (write) / R889 (read)."""
import os
import subprocess
import sys

import pytest

import primitivas_talda
from primitivas_talda.simulado import TableroSimulado

# The tests' own process leaves the outputs as its cases left them: the exit guard is
# tried in the child processes the cases start.
primitivas_talda.apagar_al_salir(False)

# The package's own fixtures (tablero_simulado, placa_simulada), as a student gets them.
pytest_plugins = ["primitivas_talda.pytest_plugin"]

RAIZ = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAQUETE = os.path.join(RAIZ, "python")


@pytest.fixture
def tablero(tmp_path):
    """A board file of this test's own, attached in this process (so this process's
    primitives drive it), crane model off, every access traced by itself, at power-on."""
    ruta = tmp_path / "tablero"
    t = TableroSimulado(ruta)
    t.modelo = False
    t.rachas = False
    t.reiniciar()
    yield t
    t.cerrar()


def accesos(t, desde):
    return [("W%d:%d" % (a.puerto, a.valor)) if a.escritura else "R%d" % a.puerto
            for a in t.traza(desde)]


def escritura_salida(byte):
    return ["W890:7", "W888:%d" % byte]


LECTURA_DIGITAL = ["W890:3", "R889", "W890:1", "R889"]


def lectura_analogica(mascara):
    m = "W888:%d" % mascara
    return ["W890:5", m, "W890:8", "W890:2", "R889", "W890:5", m, "W890:8", "W890:0", "R889"]


def python_hijo(codigo, tablero, **kw):
    """Starts a child Python running `codigo` on `tablero`, with the package importable."""
    entorno = tablero.entorno()
    entorno["PYTHONPATH"] = PAQUETE + os.pathsep + entorno.get("PYTHONPATH", "")
    return subprocess.Popen([sys.executable, "-c", codigo], env=entorno, **kw)
