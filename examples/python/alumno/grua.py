# SPDX-License-Identifier: MIT
"""A student's crane functions, tested by test_grua.py on a simulated board of the test's
own: ``python3 -m pytest examples/python/alumno`` (from a checkout: add
``-p primitivas_talda.pytest_plugin``)."""
from primitivas_talda import Placa


def girar_hasta_limite(placa: Placa, timeout: float = 10) -> bool:
    """Turns the crane right until its right limit (input 2) closes: True when it did
    within ``timeout`` seconds. The motor is stopped either way."""
    placa.motor(1).derecha()
    try:
        return placa.sensor(2).espera_activa(timeout)
    finally:
        placa.motor(1).parar()


def bajar_cuerda(placa: Placa, segundos: float) -> None:
    """Lets the rope out for ``segundos`` seconds (motor 2, left)."""
    placa.motor(2).izquierda(segundos=segundos)
