# SPDX-License-Identifier: MIT
"""A student's own tests of grua.py. The fixtures come with the package: the crane moves
only while the code under test waits, so a ten-second wait takes milliseconds."""
from grua import bajar_cuerda, girar_hasta_limite
from primitivas_talda import Placa
from primitivas_talda.simulado import TableroSimulado


def test_llega_al_limite_derecho(placa_simulada: Placa, tablero_simulado: TableroSimulado) -> None:
    tablero_simulado.poner_ejes(0.5, 0.5, 0.5)  # half-way: two seconds from the limit
    assert girar_hasta_limite(placa_simulada) is True
    assert tablero_simulado.ejes.giro == 1.0 and tablero_simulado.entrada(2)
    assert tablero_simulado.salidas == 0


def test_sin_grua_se_rinde_a_tiempo(placa_simulada: Placa, tablero_simulado: TableroSimulado) -> None:
    tablero_simulado.modelo = False  # nothing moves: input 2 never closes
    assert girar_hasta_limite(placa_simulada, timeout=10) is False
    escritos = tablero_simulado.bytes_de_salida()
    assert set(escritos) == {0, 2} and escritos[-1] == 0  # turned right, then stopped


def test_bajar_cuerda_un_rato(placa_simulada: Placa, tablero_simulado: TableroSimulado) -> None:
    tablero_simulado.poner_ejes(0.5, 0.0, 0.5)
    bajar_cuerda(placa_simulada, 1.5)
    assert 0.0 < tablero_simulado.ejes.cuerda < 1.0
    escritos = tablero_simulado.bytes_de_salida()
    assert set(escritos) == {0, 4} and escritos[-1] == 0  # rope out, then stopped
