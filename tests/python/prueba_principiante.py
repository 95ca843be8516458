# SPDX-License-Identifier: MIT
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
    with pytest.raises(ValueError, match="there is no input 9: the board has inputs 1 to 8"):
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


def prueba_dispositivos_por_el_nombre_de_la_grua(tablero, placa):
    from primitivas_talda.grua import ENTRADAS, MOTORES
    assert MOTORES == {"giro": 1, "cuerda": 2, "rail": 3}
    assert list(ENTRADAS.values()) == [1, 2, 3, 4, 5, 6]
    for nombre, n in MOTORES.items():
        assert placa.motor(nombre) is placa.motor(n) is getattr(placa.grua, nombre)
    for nombre, n in ENTRADAS.items():
        assert placa.sensor(nombre) is placa.sensor(n) is getattr(placa.grua, nombre)
    # As a beginner may write them.
    assert placa.motor(" Giro ") is placa.motor(1)
    assert placa.sensor("Límite derecho") is placa.sensor("limite-derecho") is placa.sensor(2)
    placa.grua.rail.derecha()
    assert tablero.salidas == 32
    tablero.poner_entrada(4, True)
    assert placa.entrada("limite_arriba") and placa.espera_on("limite_arriba", timeout=0)


def prueba_avisos_con_la_entrada_o_sin_nada(tablero, placa):
    vistos = []
    placa.sensor(3).cuando_activa(lambda entrada: vistos.append(entrada))  # the input
    placa.sensor(3).cuando_activa(placa.motor(2).parar)                    # nothing
    placa.sensor(3).cuando_activa(lambda *a: vistos.append(a))             # the input too
    placa.motor(2).izquierda()
    tablero.poner_entrada(3, True)
    assert _esperar(lambda: len(vistos) == 2)
    assert vistos == [placa.sensor(3), (placa.sensor(3),)]
    assert _esperar(lambda: tablero.salidas == 0)
    with pytest.raises(TypeError, match="cuando_activa takes a function of the input or of "
                                        "nothing; dos needs 2 arguments"):
        def dos(a, b):
            pass
        placa.sensor(1).cuando_activa(dos)
    with pytest.raises(TypeError, match="cuando_inactiva takes a function, not int 5"):
        placa.sensor(1).cuando_inactiva(5)


class _Guion:
    """Sets the inputs at given moments of the fixture's clock, checked after each step
    before the watcher's own check (it is given to the clock first)."""

    def __init__(self, tablero, cambios):
        from primitivas_talda import reloj
        self.reloj, self.tablero = reloj, tablero
        self.cambios = sorted(cambios)  # (seconds, input, active)
        self.inicio = reloj.ahora()
        reloj.al_pasar(self.paso)

    def paso(self):
        while self.cambios and self.reloj.ahora() - self.inicio >= self.cambios[0][0] - 1e-9:
            _, n, activa = self.cambios.pop(0)
            self.tablero.poner_entrada(n, activa)

    def ahora(self):
        return round(self.reloj.ahora() - self.inicio, 3)

    def quitar(self):
        self.reloj.al_pasar(self.paso, poner=False)


@pytest.mark.parametrize("rebote,activas,inactivas", [
    (0, [0.10, 0.14], [0.12, 0.30]),   # every bounce calls
    (0.05, [0.19], [0.35]),            # once each, when the level held 50 ms
])
def prueba_rebote_en_el_reloj_del_tablero(placa_simulada, tablero_simulado, rebote, activas, inactivas):
    from primitivas_talda import pausa
    tablero_simulado.modelo = False
    guion = _Guion(tablero_simulado, [(0.10, 7, True), (0.12, 7, False), (0.14, 7, True),
                                      (0.30, 7, False)])
    try:
        vistos = {"on": [], "off": []}
        entrada = placa_simulada.sensor(7)
        entrada.rebote = rebote
        assert entrada.rebote == rebote
        entrada.cuando_activa(lambda: vistos["on"].append(guion.ahora()))
        entrada.cuando_inactiva(lambda: vistos["off"].append(guion.ahora()))
        pausa(1)
        assert vistos == {"on": activas, "off": inactivas}
        with pytest.raises(ValueError, match="rebote must be a number of seconds >= 0"):
            entrada.rebote = -1
    finally:
        guion.quitar()


def prueba_mantenida_en_el_reloj_del_tablero(placa_simulada, tablero_simulado):
    from primitivas_talda import pause, pausa
    assert pause is pausa
    tablero_simulado.modelo = False
    # Held 0.7 s, then 0.2 s, then 1.3 s.
    guion = _Guion(tablero_simulado, [(0.1, 8, True), (0.8, 8, False), (1.0, 8, True),
                                      (1.2, 8, False), (1.5, 8, True), (2.8, 8, False)])
    try:
        vistos = []
        placa_simulada.sensor(8).cuando_mantenida(lambda e: vistos.append((e.n, 1, guion.ahora())),
                                                  segundos=1)
        placa_simulada.sensor(8).cuando_mantenida(lambda: vistos.append((8, 0.5, guion.ahora())),
                                                  segundos=0.5)
        pausa(3)
        assert vistos == [(8, 0.5, 0.6), (8, 0.5, 2.0), (8, 1, 2.5)]
        with pytest.raises(ValueError, match="segundos must be a number of seconds >= 0"):
            placa_simulada.sensor(8).cuando_mantenida(print, segundos=-2)
    finally:
        guion.quitar()


@pytest.mark.parametrize("idioma,linea", [("C", b"primero.py: stopped by Ctrl+C\n"),
                                          ("es", b"primero.py: detenido con Ctrl+C\n")])
def prueba_ctrl_c_termina_con_una_linea(tablero, tmp_path, idioma, linea):
    """A beginner's script in pausa() ends on Ctrl+C with one line and no traceback, its
    outputs off, by SIGINT as the shell expects."""
    import signal
    import subprocess
    from conftest import PAQUETE
    guion = tmp_path / "primero.py"
    guion.write_text("from primitivas_talda import Placa, pausa\n"
                     "placa = Placa()\n"
                     "placa.grua.limite_izquierdo.cuando_activa(placa.grua.giro.parar)\n"
                     "placa.grua.giro.izquierda()\n"
                     "print('listo', flush=True)\n"
                     "pausa()\n")
    entorno = tablero.entorno()
    entorno["PYTHONPATH"] = PAQUETE
    entorno["LANGUAGE"] = idioma
    hijo = subprocess.Popen([__import__("sys").executable, str(guion)], env=entorno,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert hijo.stdout.readline() == b"listo\n"
        assert tablero.salidas == 1
        hijo.send_signal(signal.SIGINT)
        _, err = hijo.communicate(timeout=30)
    finally:
        hijo.kill()
    assert hijo.returncode == -signal.SIGINT
    assert [l for l in err.splitlines(keepends=True) if not l.startswith(b"io: ")] == [linea], err
    assert tablero.salidas == 0
