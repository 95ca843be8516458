# SPDX-License-Identifier: MIT
"""The board in its own words: checked arguments, motors by direction, the context manager
that switches every output off (also on an exception and on a real Ctrl+C), the waits'
time-outs and their interruption."""
import signal
import subprocess
import time

import pytest

from primitivas_talda import Placa, Sentido
from conftest import LECTURA_DIGITAL, accesos, escritura_salida, python_hijo


@pytest.fixture
def placa(tablero):
    p = Placa()
    p.apagar()
    return p


@pytest.mark.parametrize("llamada,error,texto", [
    (lambda p: p.conecta(0), ValueError, "there is no output line 0: the board has lines 1 to 8"),
    (lambda p: p.conecta(9), ValueError, "there is no output line 9: the board has lines 1 to 8"),
    (lambda p: p.desconecta("1"), TypeError, "an output line is a number 1 to 8, not str '1'"),
    (lambda p: p.salida(True), TypeError, "an output line is a number 1 to 8, not bool True"),
    (lambda p: setattr(p, "salidas", 256), ValueError, "salidas must be 0..255, got 256"),
    (lambda p: setattr(p, "salidas", -1), ValueError, "salidas must be 0..255"),
    (lambda p: p.motor(5), ValueError, "there is no motor 5: the board has motors 1 to 4"),
    (lambda p: p.motor("grua"), ValueError,
     "there is no motor named 'grua': the crane's motors are giro, cuerda, rail (or a number 1 to 4)"),
    (lambda p: p.motor(1.5), TypeError,
     "a motor is a number 1 to 4 or a crane's name (giro, cuerda, rail), not float 1.5"),
    (lambda p: p.motor(1).mover("x"), ValueError, "sentido must be"),
    (lambda p: p.motor(1).mover("d"), ValueError, "sentido must be"),
    (lambda p: p.entrada(9), ValueError, "there is no input 9: the board has inputs 1 to 8"),
    (lambda p: p.sensor("limite"), ValueError, "there is no input named 'limite': the crane's limits are "
     "limite_izquierdo, limite_derecho, limite_abajo, limite_arriba, limite_delante, limite_detras"),
    (lambda p: p.sensor(None), TypeError, "an input is a number 1 to 8 or a crane's name"),
    (lambda p: p.espera_on(0), ValueError, "there is no input 0: the board has inputs 1 to 8"),
    (lambda p: p.espera_off(1, timeout=-1), ValueError, "timeout must be a number of seconds >= 0"),
    (lambda p: p.espera_on(1, timeout="1"), TypeError, "timeout must be a number of seconds"),
    (lambda p: p.voltios(0), ValueError, "there is no channel 0: the board has channels 1 to 4"),
    (lambda p: p.analogica(4), ValueError, "canal must be 1..3 for a raw reading"),
    (lambda p: p.segundos(-0.5), ValueError, "tiempo must be a number of seconds >= 0"),
    (lambda p: p.segundos(float("nan")), ValueError, "tiempo must be"),
])
def prueba_argumento_malo_dice_cual_y_su_rango(tablero, placa, llamada, error, texto):
    marca = tablero.ultimo_orden
    with pytest.raises(error) as e:
        llamada(placa)
    assert texto in str(e.value)
    assert accesos(tablero, marca) == []


@pytest.mark.parametrize("motor,metodo,byte,sentido", [
    (1, "izquierda", 1, Sentido.IZQUIERDA),
    (1, "derecha", 2, Sentido.DERECHA),
    (2, "izquierda", 4, Sentido.IZQUIERDA),
    (3, "derecha", 32, Sentido.DERECHA),
    (4, "izquierda", 64, Sentido.IZQUIERDA),
])
def prueba_motor_por_su_sentido(tablero, placa, motor, metodo, byte, sentido):
    m = placa.motor(motor)
    marca = tablero.ultimo_orden
    getattr(m, metodo)()
    assert tablero.salidas == byte
    assert accesos(tablero, marca) == escritura_salida(0) + escritura_salida(byte)
    assert m.sentido is sentido and m.en_marcha
    m.parar()
    assert tablero.salidas == 0 and m.sentido is Sentido.PARADO and not m.en_marcha


def prueba_lineas_entradas_y_canales(tablero, placa):
    placa.conecta(8)
    placa.salidas = placa.salidas | 1
    assert tablero.salidas == 129 and placa.salida(8) and not placa.salida(2)
    tablero.poner_entradas(0b10000101)
    assert placa.entradas == 133 and placa.activas() == (1, 3, 8)
    assert placa.entrada(3) is True and placa.entrada(2) is False
    for canal, valor in enumerate((255, 128, 52, 205), 1):
        tablero.poner_analogica(canal, valor)
    assert placa.todos_voltios() == (4, 2, 1, 4)
    assert [placa.voltios(c) for c in (1, 2, 3, 4)] == [4, 2, 1, 4]
    assert [placa.analogica(c) for c in (1, 2, 3)] == [255, 128, 52]


def prueba_con_apaga_todo_al_salir_y_tras_una_excepcion(tablero):
    with Placa() as p:
        p.motor(1).derecha()
        p.conecta(8)
    assert tablero.salidas == 0
    with pytest.raises(ZeroDivisionError):
        with Placa() as p:
            p.salidas = 0xFF
            marca = tablero.ultimo_orden
            1 / 0
    assert tablero.salidas == 0
    assert accesos(tablero, marca) == escritura_salida(0)


def _senal_en_una_espera(tablero, senal, antes=""):
    """A child script waits in a with block with motor 1 right and line 8 on (after the
    lines `antes`); it is sent `senal` there. Its exit status and standard error."""
    hijo = python_hijo(
        "import signal, sys\n"
        "from primitivas_talda import Placa\n"
        + antes
        + "with Placa() as p:\n"
        "    p.motor(1).derecha(); p.conecta(8)\n"
        "    print('listo', flush=True)\n"
        "    p.espera_on(7)\n",
        tablero, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert hijo.stdout.readline() == b"listo\n"
        assert tablero.salidas == 0x82
        time.sleep(0.1)  # well inside the wait
        hijo.send_signal(senal)
        _, err = hijo.communicate(timeout=30)
    finally:
        hijo.kill()
    return hijo.returncode, err


def prueba_ctrl_c_de_verdad_apaga_las_salidas(tablero):
    codigo, err = _senal_en_una_espera(tablero, signal.SIGINT)
    assert codigo != 0
    assert b"stopped by Ctrl+C" in err and b"Traceback" not in err, err
    assert tablero.salidas == 0
    assert tablero.bytes_de_salida()[-1] == 0


@pytest.mark.parametrize("senal,propia", [
    (signal.SIGTERM, False), (signal.SIGHUP, False), (signal.SIGTERM, True),
])
def prueba_terminado_desde_fuera_apaga_las_salidas(tablero, senal, propia):
    """kill, a closed terminal or a time limit: the outputs go off on the way out, and the
    exit status says which signal ended it. A handler of the program's own stays its own."""
    propio = "signal.signal(signal.SIGTERM, lambda s, f: sys.exit(7))\n" if propia else ""
    codigo, err = _senal_en_una_espera(tablero, senal, propio)
    assert codigo == (7 if propia else 128 + senal), err
    assert tablero.salidas == 0
    assert tablero.bytes_de_salida()[-1] == 0


@pytest.mark.parametrize("espera,entradas,resultado", [
    ("espera_on", 0, False), ("espera_off", 1, False),
    ("espera_on", 1, True), ("espera_off", 0, True),
])
def prueba_esperas_con_tiempo_limite(tablero, placa, espera, entradas, resultado):
    tablero.poner_entradas(entradas)
    marca = tablero.ultimo_orden
    t0 = time.monotonic()
    assert getattr(placa, espera)(1, timeout=0.3) is resultado
    transcurrido = time.monotonic() - t0
    lecturas = len(accesos(tablero, marca)) // len(LECTURA_DIGITAL)
    if resultado:
        assert lecturas == 1  # the first read, before any sleep
    else:
        assert transcurrido >= 0.3
        assert 2 <= lecturas <= 0.3 / 0.01 + 2  # a sleep between reads, not a busy loop


def prueba_espera_ve_la_entrada_que_llega(tablero, placa):
    hijo = python_hijo("import time; from primitivas_talda.simulado import TableroSimulado\n"
                       "t = TableroSimulado(); time.sleep(0.3); t.poner_entrada(5, True)\n",
                       tablero)
    try:
        assert placa.espera_on(5, timeout=30) is True
    finally:
        hijo.wait(timeout=30)


def prueba_segundos_con_fraccion(placa):
    t0 = time.monotonic()
    placa.segundos(0.25)
    assert time.monotonic() - t0 >= 0.25


@pytest.mark.parametrize("codigo", [
    "p.espera_off(7, timeout=None)",  # input 7 set active below: waits for good
    "p.segundos(3600)",
])
def prueba_ctrl_c_interrumpe_las_esperas(tablero, codigo):
    tablero.poner_entrada(7, True)
    hijo = python_hijo("from primitivas_talda import Placa\n"
                       "p = Placa(); print('listo', flush=True)\n"
                       "try:\n    " + codigo + "\n"
                       "except KeyboardInterrupt:\n    print('interrumpida', flush=True)\n",
                       tablero, stdout=subprocess.PIPE)
    try:
        assert hijo.stdout.readline() == b"listo\n"
        time.sleep(0.2)
        hijo.send_signal(signal.SIGINT)
        salida, _ = hijo.communicate(timeout=20)
    finally:
        hijo.kill()
    assert salida == b"interrumpida\n"
    assert hijo.returncode == 0
