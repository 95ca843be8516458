# SPDX-License-Identifier: MIT
"""The package's pytest plugin: the fixtures ``tablero_simulado`` and ``placa_simulada``,
a simulated board of the test's own whose crane moves only while the program under test
waits, so that a test of a ten-second crane move runs in milliseconds.

Installed with the package (the ``pytest11`` entry point), pytest loads it by itself; from
a checkout, name it in a ``conftest.py``: ``pytest_plugins = ["primitivas_talda.pytest_plugin"]``
(or run ``pytest -p primitivas_talda.pytest_plugin``). A student's test::

    from grua import girar_hasta_limite

    def test_para_en_el_limite_derecho(placa_simulada, tablero_simulado):
        tablero_simulado.poner_ejes(0.9, 0.5, 0.5)   # near the right limit
        girar_hasta_limite(placa_simulada)            # waits for input 2 ...
        assert tablero_simulado.entrada(2)            # ... which the crane reached
        assert tablero_simulado.salidas == 0          # and stopped

The board file lies in the test's ``tmp_path``; this process is attached to it for the
test (the package's primitives drive it), the crane model on, at power-on, its clock
stopped. Every wait of the package then moves that clock on by what it would have slept
(:mod:`primitivas_talda.reloj`) instead of sleeping, and a time-out counts on that clock.
A function given to ``cuando_activa``/``cuando_inactiva`` is called inside the wait, at the
moment of the clock its input changes (within 10 ms, as the watching thread on the real
board), before the wait returns::

    def test_para_en_el_limite(placa_simulada, tablero_simulado):
        placa_simulada.sensor(2).cuando_activa(placa_simulada.motor(1).parar)
        placa_simulada.motor(1).derecha()
        placa_simulada.segundos(6)
        assert tablero_simulado.salidas == 0
"""
from __future__ import annotations

from pathlib import Path
from typing import Iterator

import pytest

from . import primitivas, reloj
from .placa import Placa
from .simulado import TableroSimulado

__all__ = ["tablero_simulado", "placa_simulada"]


class _RelojDelTablero:
    """The stopped model clock: sleeping moves it on, in whole milliseconds; in steps of
    :data:`reloj.PASO` with a check after each while the watcher has given one."""

    def __init__(self, tablero: TableroSimulado) -> None:
        self.tablero = tablero
        self.ms = 0
        self.resto = 0.0

    def ahora(self) -> float:
        return self.ms / 1000.0

    def dormir(self, segundos: float) -> None:
        self.resto += max(segundos, 0.0) * 1000.0
        paso = int(self.resto)
        if paso == 0 and segundos > 0:
            paso = 1  # a wait always moves time on, or a polling loop would never end
        self.resto = max(self.resto - paso, 0.0)
        while paso > 0:
            limite = reloj.paso()
            tramo = min(paso, 2**31 - 1 if limite is None else max(int(limite * 1000), 1))
            self.tablero.avanzar_reloj(tramo)
            self.ms += tramo
            paso -= tramo
            if limite is not None:
                reloj.revisar()


@pytest.fixture
def tablero_simulado(tmp_path: Path) -> Iterator[TableroSimulado]:
    """A simulated board of this test's own (crane model on, at power-on, clock stopped
    and moved on by the package's waits), attached in this process."""
    tablero = TableroSimulado(tmp_path / "tablero")
    tablero.reiniciar()
    tablero.modelo = True
    tablero.reloj_manual(True)
    propio = _RelojDelTablero(tablero)
    reloj.usar((propio.ahora, propio.dormir))
    try:
        yield tablero
    finally:
        reloj.usar(None)
        if primitivas.VS_INT() != 0:
            primitivas.DESCONECTAR()  # nothing left on for the exit guard to write elsewhere
        tablero.reloj_manual(False)
        tablero.cerrar()


@pytest.fixture
def placa_simulada(tablero_simulado: TableroSimulado) -> Iterator[Placa]:
    """A :class:`~primitivas_talda.Placa` on ``tablero_simulado``, every output written
    off first; its outputs are switched off again after the test."""
    placa = Placa()
    placa.apagar()
    try:
        yield placa
    finally:
        if placa._vigia is not None:
            placa._vigia.parar()
        placa.apagar()


