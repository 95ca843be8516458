"""The beginner's layer: inputs as objects with waits and functions called on a change (on
the package's thread), timed motor runs, the eight inputs as a tuple, the board in Jupyter,
and the pytest fixtures of the package's plugin, whose clock moves only in the waits."""
import re
import threading

import pytest

from primitivas_talda import Placa, primitivas
from primitivas_talda.entradas import Entrada


@pytest.fixture
def placa(tablero):
    p = Placa()
    p.apagar()
    yield p
    p.vigia.parar()


def _esperar(condicion, timeout=30.0):
    evento = threading.Event()
    while not condicion():
        if evento.wait(0.005) or timeout <= 0:
            return False
        timeout -= 0.005
    return True


def prueba_avisos_en_el_hilo_del_paquete(tablero, placa):
    vistos = []
    hilos = set()
    limite = placa.sensor(3)
    assert isinstance(limite, Entrada) and limite is placa.sensores[2]

    @limite.cuando_activa
    def activa():
        hilos.add(threading.current_thread().name)
        vistos.append("on")

    assert activa is not None  # the decorator keeps the function
    limite.cuando_inactiva(lambda: vistos.append("off"))
    placa.sensor(4).cuando_activa(lambda: vistos.append("otra"))
    placa.sensor(5).cuando_activa(lambda: 1 / 0)  # printed; the watching goes on
    tablero.poner_entrada(5, True)
    tablero.poner_entrada(3, True)
    assert _esperar(lambda: vistos == ["on"])
    tablero.poner_entrada(3, False)
    assert _esperar(lambda: vistos == ["on", "off"])
    assert hilos == {"primitivas_talda"}
    limite.cuando_activa(None)  # forgotten
    tablero.poner_entrada(3, True)
    tablero.poner_entrada(4, True)
    assert _esperar(lambda: vistos == ["on", "off", "otra"])


def prueba_leaving_with_stops_the_watching(tablero):
    vistos = []
    with Placa() as p:
        p.sensor(1).cuando_activa(lambda: vistos.append(1))
        hilo = p.vigia._hilo
        assert hilo is not None and hilo.is_alive()
    hilo.join(timeout=30)
    assert not hilo.is_alive()
    tablero.poner_entrada(1, True)
    assert vistos == []


def prueba_entradas_como_tupla_y_sensor(tablero, placa):
    tablero.poner_entradas(0b10000101)
    assert placa.todas_entradas() == (True, False, True, False, False, False, False, True)
    assert placa.sensor(8).activa and not placa.sensor(2).activa
    assert placa.sensor(1).espera_activa(timeout=0) and not placa.sensor(1).espera_inactiva(timeout=0)
    with pytest.raises(ValueError, match="n must be 1..8, got 9"):
        placa.sensor(9)


def prueba_repr_html_lamparas(tablero, monkeypatch):
    p = Placa()
    tablero.poner_entradas(0b00000010)
    with monkeypatch.context() as m:
        m.setattr(primitivas, "_escrito", False)  # nothing written yet: outputs unknown
        gris = p._repr_html_()
    tablero.poner_entradas(0b00000011)
    p.salidas = 0b10000001
    html = p._repr_html_()
    fondos = re.findall(r"background:(#[0-9a-f]+)", html)
    assert fondos == ["#e33"] + ["#fff"] * 6 + ["#e33"] + ["#3a3"] * 2 + ["#fff"] * 6
    assert re.findall(r"background:(#[0-9a-f]+)", gris) == ["#ccc"] * 8 + ["#fff", "#3a3"] + ["#fff"] * 6
    assert "V</div>" in html


@pytest.mark.parametrize("metodo,linea", [("izquierda", 1), ("derecha", 2)])
def prueba_marcha_por_un_tiempo_en_el_reloj_del_tablero(placa_simulada, tablero_simulado, metodo, linea):
    """Two seconds of crane time (a fifth of the travel and a bit), on the fixture's clock."""
    tablero_simulado.poner_ejes(0.5, 0.5, 0.5)
    getattr(placa_simulada.motor(1), metodo)(segundos=2)
    giro = tablero_simulado.ejes.giro
    assert 0.2 < abs(giro - 0.5) < 0.6, giro
    escritos = tablero_simulado.bytes_de_salida()
    assert set(escritos) == {0, 1 << (linea - 1)} and escritos[-1] == 0
    with pytest.raises(ValueError, match="segundos must be a number of seconds >= 0"):
        placa_simulada.motor(1).izquierda(segundos=-1)
    assert tablero_simulado.salidas == 0


def prueba_tiempo_limite_en_el_reloj_del_tablero(placa_simulada, tablero_simulado):
    tablero_simulado.modelo = False
    assert placa_simulada.espera_on(6, timeout=3600) is False  # an hour of board time
    placa_simulada.segundos(7200)


def prueba_al_salir_ningun_aviso_enciende_tras_apagar(tablero):
    """A function given before the first write (so its thread's stop was set up before the
    exit guard) switches motor 1 on and on, for good; the script ends: the last write is
    still off, and nothing comes after it."""
    from conftest import python_hijo
    tablero.poner_entrada(4, False)
    hijo = python_hijo(
        "import atexit, time, primitivas_talda as pt\n"
        "atexit.register(time.sleep, 0.3)  # runs after the guard: time for a late write\n"
        "p = pt.Placa()\n"
        "def sin_fin():\n"
        "    while True:\n"
        "        p.motor(1).derecha(); p.motor(1).parar(); p.motor(1).derecha()\n"
        "p.sensor(4).cuando_activa(sin_fin)\n"
        "p.motor(2).izquierda()\n"
        "print('listo', flush=True)\n"
        "time.sleep(0.3)\n", tablero, stdout=__import__("subprocess").PIPE)
    try:
        assert hijo.stdout.readline() == b"listo\n"
        tablero.poner_entrada(4, True)
        assert hijo.wait(timeout=60) == 0
    finally:
        hijo.kill()
        hijo.wait()
    assert tablero.salidas == 0 and tablero.bytes_de_salida()[-1] == 0


def _momento_del_limite(placa, tablero, n):
    """When input n comes on with motor 1 running right from the middle, on the fixture's clock."""
    from primitivas_talda import reloj
    tablero.poner_ejes(0.5, 0.5, 0.5)
    inicio = reloj.ahora()
    placa.motor(1).derecha()
    assert placa.espera_on(n, timeout=60)
    placa.motor(1).parar()
    return reloj.ahora() - inicio


def prueba_aviso_a_su_momento_en_el_reloj_del_tablero(placa_simulada, tablero_simulado):
    """The watcher's functions run inside the wait, at the moment of the clock their input
    changes: the motor stops at the limit, not when segundos returns."""
    from primitivas_talda import reloj
    limite = _momento_del_limite(placa_simulada, tablero_simulado, 2)
    assert 1 < limite < 6, limite
    tablero_simulado.poner_ejes(0.5, 0.5, 0.5)
    placa_simulada.segundos(1)  # off the limit again (input 2 inactive)
    assert not tablero_simulado.entrada(2)
    momentos = []
    inicio = reloj.ahora()
    placa_simulada.sensor(2).cuando_activa(placa_simulada.motor(1).parar)
    placa_simulada.sensor(2).cuando_activa(lambda: momentos.append(reloj.ahora() - inicio))
    placa_simulada.motor(1).derecha()
    placa_simulada.segundos(6)
    assert tablero_simulado.salidas == 0
    assert len(momentos) == 1 and abs(momentos[0] - limite) <= 0.02, (momentos, limite)
    assert reloj.ahora() - inicio == pytest.approx(6)
    # A function that waits itself: the clock moves on inside it, and a change meanwhile
    # is told after it returns, not inside it.
    vistos = []
    placa_simulada.sensor(2).cuando_activa(None)
    placa_simulada.sensor(2).cuando_inactiva(lambda: (vistos.append("fuera"), placa_simulada.segundos(1),
                                                      vistos.append("fin")))
    placa_simulada.sensor(1).cuando_activa(lambda: vistos.append("izquierda"))
    placa_simulada.motor(1).izquierda()
    placa_simulada.segundos(20)
    assert vistos == ["fuera", "fin", "izquierda"], vistos
    assert tablero_simulado.entrada(1)
