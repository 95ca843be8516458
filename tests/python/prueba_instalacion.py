# SPDX-License-Identifier: MIT
"""The package installed as the README says, offline, into a fresh venv: it carries the
built libraries and the io library's translations, and imported from another folder it
drives a board file of its own."""
import os
import shutil
import subprocess
import sys

from conftest import PAQUETE, RAIZ


def prueba_venv_sin_red_y_desde_otra_carpeta(tmp_path):
    # A copy, so the build leaves nothing in the checkout and parallel runs do not meet.
    fuente = tmp_path / "python"
    shutil.copytree(PAQUETE, fuente, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    compilado = os.path.dirname(os.path.realpath(os.environ["PRIMITIVAS_TALDA_LIB"]))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, timeout=300)
    python = venv / ("Scripts/python.exe" if sys.platform == "win32" else "bin/python")
    entorno = {k: v for k, v in os.environ.items()
               if k not in ("PYTHONPATH", "PRIMITIVAS_TALDA_LIB", "PIP_INDEX_URL")}
    entorno["PRIMITIVAS_TALDA_BUILD"] = compilado
    r = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                        str(fuente)], capture_output=True, env=entorno, timeout=300)
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    # The TLS transport goes with libio.so, where the build made one.
    if os.path.isfile(os.path.join(compilado, "libio_tls.so")):
        assert list(venv.glob("lib/python*/site-packages/primitivas_talda/libio_tls.so")), r.stdout.decode()

    otra = tmp_path / "otra"
    otra.mkdir()
    del entorno["PRIMITIVAS_TALDA_BUILD"]
    entorno["IO_SIM_FILE"] = str(tmp_path / "tablero")
    codigo = ("import primitivas_talda as pt, os\n"
              "from primitivas_talda.simulado import TableroSimulado\n"
              "t = TableroSimulado(); t.modelo = False\n"
              "print(os.path.dirname(pt.__file__) == os.path.dirname(pt.ruta_biblioteca()))\n"
              "print(pt.__file__.startswith(%r))\n"
              "with pt.Placa() as p:\n    p.motor(3).derecha(); print(t.salidas)\n"
              "print(t.salidas, t.bytes_de_salida())\n" % str(venv))
    r = subprocess.run([str(python), "-c", codigo], capture_output=True, env=entorno,
                       cwd=str(otra), timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout.decode().splitlines() == ["True", "True", "32", "0 [0, 32, 0]"]

    # The io library speaks Spanish from the venv, with no build tree or install beside
    # it, whether the program sets its locale or not: a board file that is a user's notes.
    notas = tmp_path / "notas"
    notas.write_text("a student's own notes\n")
    espanol = dict(entorno, LANGUAGE="es", LC_ALL="C.UTF-8", IO_SIM_FILE=str(notas))
    for antes in ("", "import locale; locale.setlocale(locale.LC_ALL, '')\n"):
        r = subprocess.run([str(python), "-c", antes + "import primitivas_talda as pt\n"
                            "print(pt.Placa(comprobar=False).presente)\n"],
                           capture_output=True, env=espanol, cwd=str(otra), timeout=120)
        assert r.returncode == 0 and r.stdout.decode() == "False\n", r.stderr.decode()
        assert ("io: %s no es un archivo del tablero de este usuario" % notas) in r.stderr.decode(), r.stderr
    assert notas.read_text() == "a student's own notes\n"

    # The plugin comes with the install: pytest loads the fixtures by itself.
    alumno = otra / "alumno"
    shutil.copytree(os.path.join(RAIZ, "examples", "python", "alumno"), alumno)
    r = subprocess.run([str(python), "-m", "pytest", "-q", "-p", "no:cacheprovider", str(alumno)],
                       capture_output=True, env=entorno, cwd=str(otra), timeout=120)
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    assert "3 passed" in r.stdout.decode()
    # Named once more as from a checkout (-p, or a conftest's pytest_plugins): loaded once.
    r = subprocess.run([str(python), "-m", "pytest", "-q", "-p", "no:cacheprovider",
                        "-p", "primitivas_talda.pytest_plugin", str(alumno)],
                       capture_output=True, env=entorno, cwd=str(otra), timeout=120)
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
