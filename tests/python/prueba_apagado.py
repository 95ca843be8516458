# SPDX-License-Identifier: MIT
"""A student's script stopped from outside, by an exception or by its own end: the outputs
are off afterwards, with or without a ``with Placa()`` block, in every wait of the package
(the raw primitives' and the board's), unless the script opted out. Real signals to a
child process on a board of the test's own."""
import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import PAQUETE, RAIZ, python_hijo

# The waits, as a child calls them; input 7 stays inactive and input 8 active meanwhile.
ESPERAS = {
    "EsperaOn": "pt.EsperaOn(7)",
    "EsperaOff": "pt.EsperaOff(8)",
    "segundos": "pt.segundos(3600)",
    "espera_on": "p.espera_on(7)",
    "espera_off": "p.espera_off(8)",
    "Placa.segundos": "p.segundos(3600)",
}

CUERPO = ("p.motor(1).derecha(); p.conecta(8)\n"
          "print('listo', flush=True)\n"
          "{espera}\n")


def _hijo_en_espera(tablero, espera, con_with, antes=""):
    codigo = "import primitivas_talda as pt\n" + antes + "p = pt.Placa()\n"
    cuerpo = CUERPO.format(espera=ESPERAS[espera])
    if con_with:
        codigo += "with p:\n" + "".join("    " + l + "\n" for l in cuerpo.splitlines())
    else:
        codigo += cuerpo
    return python_hijo(codigo, tablero, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def _senal_en(hijo, tablero, senal):
    try:
        assert hijo.stdout.readline() == b"listo\n", hijo.stderr.read()
        assert tablero.salidas == 0x82
        time.sleep(0.1)  # well inside the wait
        hijo.send_signal(senal)
        _, err = hijo.communicate(timeout=30)  # a wait that blocks the signal fails here
    finally:
        hijo.kill()
        hijo.wait()
    return hijo.returncode, err


@pytest.mark.parametrize("con_with", [True, False], ids=["with", "sin_with"])
@pytest.mark.parametrize("espera", list(ESPERAS))
@pytest.mark.parametrize("senal", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def prueba_senal_en_cada_espera_apaga_las_salidas(tablero, senal, espera, con_with):
    tablero.poner_entradas(0x80)
    codigo, err = _senal_en(_hijo_en_espera(tablero, espera, con_with), tablero, senal)
    if senal == signal.SIGINT:
        # Python ends by SIGINT itself after the clean-up, as the shell expects of Ctrl+C;
        # a beginner reads one line, no traceback.
        assert codigo == -signal.SIGINT and err.endswith(b"\npython: stopped by Ctrl+C\n"), err
        assert b"Traceback" not in err, err
    else:
        assert codigo == 128 + senal, err
    assert tablero.salidas == 0
    assert tablero.bytes_de_salida()[-1] == 0


@pytest.mark.parametrize("codigo,entorno,estado,salidas", [
    # the script's end, motor still running
    ("pt.M1('D')", {}, 0, 0),
    # an uncaught exception
    ("p = pt.Placa(); p.conecta(5); 1 / 0", {}, 1, 0),
    # nothing switched on: nothing written at exit
    ("pt.DESCONECTAR()", {}, 0, 0),
    # the port's way, by the variable or by the call
    ("pt.M1('D')", {"PRIMITIVAS_TALDA_APAGAR_AL_SALIR": "0"}, 0, 2),
    ("pt.apagar_al_salir(False); pt.M1('D')", {}, 0, 2),
    ("pt.apagar_al_salir(False); pt.M1('D'); pt.apagar_al_salir(True)", {}, 0, 0),
    # a handler of the script's own is left alone, and the guard still runs at exit
    ("import signal, os, sys\n"
     "signal.signal(signal.SIGTERM, lambda s, f: sys.exit(7))\n"
     "pt.M1('D'); os.kill(os.getpid(), signal.SIGTERM)\n"
     "import time; time.sleep(30)", {}, 7, 0),
])
def prueba_salida_del_interprete(tablero, codigo, entorno, estado, salidas):
    marca = tablero.ultimo_orden
    env = tablero.entorno()
    env.update(entorno)
    env["PYTHONPATH"] = PAQUETE
    r = subprocess.run([sys.executable, "-c", "import primitivas_talda as pt\n" + codigo],
                       env=env, capture_output=True, timeout=60)
    assert r.returncode == estado, r.stderr
    assert tablero.salidas == salidas
    escritos = tablero.bytes_de_salida(marca)
    if codigo == "pt.DESCONECTAR()":
        assert escritos == [0]  # its own write only


def prueba_sigterm_sin_with_ni_espera(tablero):
    """SIGTERM in plain code, outside any wait of the package."""
    hijo = python_hijo("import primitivas_talda as pt\npt.M2('I')\nprint('listo', flush=True)\n"
                       "while True: pass\n", tablero, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert hijo.stdout.readline() == b"listo\n"
        assert tablero.salidas == 4
        hijo.send_signal(signal.SIGTERM)
        hijo.communicate(timeout=30)
    finally:
        hijo.kill()
        hijo.wait()
    assert hijo.returncode == 128 + signal.SIGTERM
    assert tablero.salidas == 0


def _python(codigo, entorno, **kw):
    env = dict(os.environ, PYTHONPATH=PAQUETE)
    env.update(entorno)
    for k, v in list(env.items()):
        if v is None:
            del env[k]
    return subprocess.run([sys.executable, "-c", codigo], env=env, capture_output=True,
                          timeout=60, **kw)


@pytest.mark.parametrize("idioma,tablero,texto,texto_io", [
    ("C.UTF-8", "sin_puerto", "no board at IO_BOARD=", ": no such device"),
    ("es", "sin_puerto", "no hay placa en IO_BOARD=", ": no existe el dispositivo"),
    # IO_BOARD unset: the machine's setting may have chosen; the board tool says which.
    ("C.UTF-8", None, "the board cannot be used (the reason is on standard error; 'tablero board'", None),
    ("es", None, "no se puede usar la placa (el motivo está en la salida de errores; 'tablero board'", None),
])
def prueba_placa_ausente(tmp_path, idioma, tablero, texto, texto_io):
    """A port that is not there (a path of the test's own that does not exist), or with
    IO_BOARD unset a board file that cannot be used (a folder of the test's own): the
    package and the io library under it say so in one language, the program setting no
    locale."""
    entorno = {"LANGUAGE": idioma, "LC_ALL": "C.UTF-8", "IO_BOARD": None, "IO_SIM_FILE": str(tmp_path)}
    if tablero:
        entorno["IO_BOARD"] = str(tmp_path / tablero)
    r = _python("import primitivas_talda as pt\n"
                "try:\n    pt.Placa()\nexcept pt.PlacaAusente as e:\n    print(e); raise SystemExit(3)\n"
                "p = pt.Placa(comprobar=False); print(p.presente)\n", entorno)
    assert r.returncode == 3, r.stderr
    assert texto in r.stdout.decode(), r.stdout
    if tablero:
        assert str(tmp_path / tablero) in r.stdout.decode()
        assert "io: %s%s" % (tmp_path / tablero, texto_io) in r.stderr.decode(), r.stderr


def prueba_salidas_sin_escribir_y_presente(tablero):
    codigo = ("import primitivas_talda as pt\np = pt.Placa(); print(p.presente, p)\n"
              "for leer in (lambda: p.salidas, lambda: p.salida(1), lambda: p.motor(2).sentido,\n"
              "             lambda: p.motor(2).en_marcha):\n"
              "    try:\n        leer(); print('leido')\n"
              "    except pt.SalidasDesconocidas:\n        print('desconocidas')\n"
              "p.apagar(); print(p.salidas, p.motor(2).sentido.name)\n")
    r = subprocess.run([sys.executable, "-c", codigo], env=dict(tablero.entorno(), PYTHONPATH=PAQUETE),
                       capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    lineas = r.stdout.decode().splitlines()
    assert lineas[0].startswith("True <Placa ") and lineas[0].endswith("salidas ?>")
    assert lineas[1:] == ["desconocidas"] * 4 + ["0 PARADO"]


@pytest.mark.parametrize("valor,texto", [
    ("no_existe/libprimitivas_talda.so.1", "$PRIMITIVAS_TALDA_LIB names "),
    ("no_existe", "which does not exist"),
])
def prueba_variable_que_nombra_nada_es_un_error(tmp_path, valor, texto):
    r = _python("import primitivas_talda as pt; pt.VS_INT()",
                {"PRIMITIVAS_TALDA_LIB": str(tmp_path / valor)})
    assert r.returncode == 1
    error = r.stderr.decode()
    assert texto in error and str(tmp_path / valor) in error
    assert "Looked in" not in error  # it did not go on to another library


def prueba_terminado_y_errores_importables():
    import primitivas_talda as pt
    from primitivas_talda import PlacaAusente, SalidasDesconocidas, Terminado  # noqa: F401
    assert issubclass(Terminado, SystemExit) and Terminado(15).code == 143
    assert all(hasattr(pt, n) for n in pt.__all__)


def prueba_mensajes_en_espanol(tablero):
    from primitivas_talda import Placa
    p = Placa()
    os.environ["LANGUAGE"] = "es"
    try:
        with pytest.raises(ValueError, match=r"^no hay línea de salida 9: la placa tiene las líneas del 1 al 8$"):
            p.conecta(9)
        with pytest.raises(TypeError, match=r"^tiempo debe ser un número de segundos >= 0"):
            p.segundos("1")
    finally:
        del os.environ["LANGUAGE"]
    with pytest.raises(ValueError, match=r"^there is no output line 9: the board has lines 1 to 8$"):
        p.conecta(9)


def prueba_cada_mensaje_tiene_traduccion():
    """Every message the package passes to t() has its Spanish text, with the same fields."""
    import ast
    import re
    from primitivas_talda import textos
    carpeta = os.path.join(PAQUETE, "primitivas_talda")
    faltan, campos = [], []
    for nombre in sorted(os.listdir(carpeta)):
        if not nombre.endswith(".py"):
            continue
        with open(os.path.join(carpeta, nombre), encoding="utf-8") as f:
            arbol = ast.parse(f.read())
        for n in ast.walk(arbol):
            if (isinstance(n, ast.Call) and isinstance(n.func, ast.Name) and n.func.id == "t"
                    and n.args and isinstance(n.args[0], ast.Constant)):
                texto = n.args[0].value
                if texto not in textos.ES:
                    faltan.append("%s: %r" % (nombre, texto))
                elif re.findall(r"%[sdr]", texto) != re.findall(r"%[sdr]", textos.ES[texto]):
                    campos.append(texto)
    assert faltan == [] and campos == []


def prueba_mypy_estricto():
    """The package and the examples type-check under mypy --strict (students' editors
    and the checker's readers rely on the types)."""
    mypy = "/usr/bin/mypy"
    assert os.path.exists(mypy), "mypy missing: run scripts/preparar.sh linux"
    r = subprocess.run([mypy, "--strict", "--no-incremental", "--cache-dir", os.devnull,
                        os.path.join(PAQUETE, "primitivas_talda"),
                        os.path.join(RAIZ, "examples", "python")],
                       capture_output=True, timeout=240, cwd=PAQUETE)
    assert r.returncode == 0, r.stdout.decode()
