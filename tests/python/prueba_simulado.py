# SPDX-License-Identifier: MIT
"""The simulated board from Python: attaching, inputs, channels, the crane model and its
axes, the trace with its processes and times, and the files it refuses."""
import os
import sys
import time

import pytest

import primitivas_talda as pt
from primitivas_talda.simulado import ErrorTablero, TableroSimulado
from conftest import escritura_salida, python_hijo


def prueba_entradas_propias_forzadas_y_canales(tablero):
    tablero.poner_entradas(0x81)
    tablero.poner_entrada(2, True)
    assert tablero.entradas == 0x83 and tablero.entrada(2) and not tablero.entrada(3)
    tablero.forzar_entrada(1, False)
    tablero.forzar_entrada(4, True)
    assert tablero.entradas == 0x8A and pt.VE_INT() == 0x8A
    tablero.forzar_entrada(1, None)
    assert tablero.entradas == 0x8B
    tablero.poner_analogica(3, 200)
    assert tablero.analogica(3) == 200 and pt.leeanalogica(4) == 200
    tablero.reiniciar()
    assert (tablero.entradas, tablero.analogica(3), tablero.salidas) == (0, 0, 0)


@pytest.mark.parametrize("llamada,error", [
    (lambda t: t.poner_entradas(256), ValueError),
    (lambda t: t.poner_entrada(0, True), ValueError),
    (lambda t: t.forzar_entrada(9, True), ValueError),
    (lambda t: t.poner_analogica(5, 1), ValueError),
    (lambda t: t.poner_analogica(1, -1), ValueError),
    (lambda t: t.poner_analogica(1, 1.5), TypeError),
    (lambda t: t.poner_ejes(0.5, 1.5, 0), ValueError),
    (lambda t: t.forzar_estado(16, 0), ValueError),
    (lambda t: t.traza(-1), ValueError),
    (lambda t: t.avanzar_reloj(-5), ValueError),
])
def prueba_valor_fuera_de_rango(tablero, llamada, error):
    antes = (tablero.entradas, tablero.analogica(1), tablero.ejes)
    with pytest.raises(error):
        llamada(tablero)
    assert (tablero.entradas, tablero.analogica(1), tablero.ejes) == antes


def prueba_grua_con_reloj_manual(tablero):
    tablero.modelo = True
    tablero.reloj_manual(True)
    tablero.poner_ejes(0.1, 0.5, 0.5)
    with pt.Placa() as p:
        p.motor(1).izquierda()  # line 1: turn left
        tablero.avanzar_reloj(210)  # 0.05 of the travel
        assert abs(tablero.ejes.giro - 0.05) < 0.01 and not tablero.entrada(1)
        tablero.avanzar_reloj(420)
        assert tablero.ejes.giro == 0.0 and tablero.entrada(1)
        assert p.espera_on(1, timeout=0) is True
    tablero.modelo = False
    assert tablero.modelo is False


def prueba_traza_con_proceso_y_tiempo(tablero):
    marca = tablero.ultimo_orden
    antes = tablero.ahora_ns()
    hijo = python_hijo("from primitivas_talda import CONECTA; CONECTA(3)", tablero)
    assert hijo.wait(timeout=60) == 0
    pt.CONECTA(5)
    traza = tablero.traza(marca)
    # The child switched its line off as it ended (the package's exit guard).
    assert [str(a) for a in traza] == escritura_salida(4) + escritura_salida(0) + escritura_salida(16)
    assert [a.pid for a in traza] == [hijo.pid] * 4 + [os.getpid()] * 2
    with open("/proc/self/comm") as f:  # both are this Python
        assert {a.proceso for a in traza} == {f.read().strip()}
    tiempos = [a.ns for a in traza]
    assert antes <= tiempos[0] and tiempos == sorted(tiempos) and tiempos[-1] <= tablero.ahora_ns()
    assert tablero.bytes_de_salida(marca) == [4, 0, 16]


def prueba_sondeo_plegado_en_una_cuenta(tablero):
    tablero.rachas = True
    marca = tablero.ultimo_orden
    for _ in range(50):
        pt.SD(1)
    traza = tablero.traza(marca)
    assert len(traza) < 50 * 4
    assert sum(1 + a.repeticiones for a in traza) == 50 * 4
    assert any(a.repeticiones > 0 and a.ns_ultimo > a.ns for a in traza)


def prueba_esperar_cambio(tablero):
    desde = tablero.esperar_cambio(0, timeout=0)
    t0 = time.monotonic()
    assert tablero.esperar_cambio(desde, timeout=0.3) == desde
    assert time.monotonic() - t0 >= 0.25
    hijo = python_hijo("import time; from primitivas_talda import CONECTA\n"
                       "time.sleep(0.2); CONECTA(2)\n", tablero)
    try:
        assert tablero.esperar_cambio(desde, timeout=30) > desde
        assert tablero.salidas == 2 or hijo.wait(timeout=30) == 0
    finally:
        hijo.wait(timeout=30)


def prueba_archivos_que_no_usa(tmp_path):
    propio = tmp_path / "notas.txt"
    propio.write_bytes(b"the student's own notes\n")
    for ruta in (propio, tmp_path, tmp_path / "no-existe" / "tablero"):
        with pytest.raises(ErrorTablero) as e:
            TableroSimulado(ruta)
        assert str(ruta) in str(e.value)
    assert propio.read_bytes() == b"the student's own notes\n"


def prueba_entorno_y_ruta(tmp_path):
    ruta = tmp_path / "t"
    with TableroSimulado(ruta) as t:
        assert t.ruta == str(ruta)
        entorno = t.entorno({"IO_BOARD": "/dev/parport0", "PATH": "/bin"})
        assert entorno == {"IO_SIM_FILE": str(ruta), "PATH": "/bin"}
    assert t.ruta == ""
    assert os.path.isfile(ruta)


def prueba_io_sin_tablero_simulado(tmp_path):
    falsa = tmp_path / "libio.so"
    with open(sys.executable, "rb") as f:  # an ELF of the right kind without our functions
        falsa.write_bytes(f.read())
    with pytest.raises(OSError):
        TableroSimulado(tmp_path / "t", io=str(falsa))
