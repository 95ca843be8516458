# SPDX-License-Identifier: MIT
"""The three Python examples, run as a beginner runs them, on a board of their own."""
import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import RAIZ

EJEMPLOS = os.path.join(RAIZ, "examples", "python")


def ejecutar(tablero, nombre, **kw):
    return subprocess.Popen([sys.executable, os.path.join(EJEMPLOS, nombre)], env=tablero.entorno(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def prueba_motor_dos_segundos(tablero):
    t0 = time.monotonic()
    salida, _ = ejecutar(tablero, "motor_dos_segundos.py").communicate(timeout=60)
    assert time.monotonic() - t0 >= 2
    assert salida == b"motor 1: IZQUIERDA\noutputs off\n"
    assert tablero.bytes_de_salida() == [0, 1, 0]


@pytest.mark.parametrize("giro,limite,codigo", [(0.9, True, 0), (0.5, False, 1)])
def prueba_girar_hasta_limite(tablero, giro, limite, codigo):
    tablero.rachas = True
    if limite:
        tablero.modelo = True  # the crane turns to its right limit (input 2)
        tablero.poner_ejes(giro, 0.5, 0.5)
    hijo = ejecutar(tablero, "girar_hasta_limite.py")
    salida, _ = hijo.communicate(timeout=60)
    assert hijo.returncode == codigo
    assert salida == (b"right limit reached\n" if limite else b"no limit within 10 s\n")
    assert tablero.salidas == 0 and tablero.bytes_de_salida() == [0, 2, 0]
    if limite:
        assert tablero.ejes.giro == 1.0


def prueba_leer_analogicas_hasta_ctrl_c(tablero):
    for canal, valor in enumerate((0, 60, 128, 255), 1):
        tablero.poner_analogica(canal, valor)
    hijo = ejecutar(tablero, "leer_analogicas.py")
    try:
        assert hijo.stdout.readline() == b"channels 1-4: 0 1 2 4 V\n"
        tablero.poner_analogica(1, 210)
        time.sleep(0.7)
        hijo.send_signal(signal.SIGINT)
        salida, _ = hijo.communicate(timeout=20)
    finally:
        hijo.kill()
    assert hijo.returncode == 0
    lineas = salida.decode().splitlines()
    assert lineas[-1] == "stopped" and "channels 1-4: 4 1 2 4 V" in lineas


def prueba_pruebas_de_un_alumno_con_el_plugin(tmp_path):
    """examples/python/alumno: a student's functions and their own pytest tests, on the
    plugin's fixtures (crane time passes only in the waits: a ten-second time-out and two
    seconds of turning are over in milliseconds; pytest's --durations shows them)."""
    entorno = dict(os.environ, PYTHONPATH=os.path.join(RAIZ, "python"))
    r = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "primitivas_talda.pytest_plugin",
                        "-p", "no:cacheprovider", "--durations=0", "--rootdir", str(tmp_path),
                        os.path.join(EJEMPLOS, "alumno")],
                       capture_output=True, env=entorno, cwd=str(tmp_path), timeout=120)
    salida = r.stdout.decode()
    assert r.returncode == 0, salida + r.stderr.decode()
    assert "3 passed" in salida
