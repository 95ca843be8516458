# SPDX-License-Identifier: MIT
"""Where the package finds the library, and the one clear exception it gives when there
is none or when the file is of another kind."""
import os
import shutil
import struct
import subprocess
import sys

import pytest

from primitivas_talda import carga
from conftest import PAQUETE


def elf(clase, maquina):
    cabecera = b"\x7fELF" + bytes([clase, 1, 1]) + bytes(9)
    return cabecera + struct.pack("<HH", 3, maquina) + bytes(44)


def pe(maquina):
    return b"MZ" + bytes(58) + struct.pack("<I", 64) + b"PE\0\0" + struct.pack("<H", maquina) + bytes(32)


PROPIO = 64 if sys.maxsize > 2**32 else 32


@pytest.mark.parametrize("contenido,texto", [
    (elf(1, 3), "is a 32-bit library (i386) and this Python is 64-bit"),
    (pe(0x14C), "is a Windows DLL (i386, 32-bit)"),
    (pe(0x8664), "is a Windows DLL (x86-64, 64-bit)"),
    (b"MZ" + bytes(100), "not a Windows DLL"),
    (b"#!/bin/sh\necho hola\n", "is not a shared library"),
    (b"", "is not a shared library"),
])
def prueba_otra_arquitectura_es_una_excepcion_clara(tmp_path, contenido, texto):
    if PROPIO != 64 or sys.platform == "win32":
        pytest.skip("the cases are written for 64-bit Linux")
    ruta = tmp_path / carga.NOMBRE_PRIMITIVAS
    ruta.write_bytes(contenido)
    # In a child: a loader crash would show as a signal, not as a failed assertion.
    codigo = ("import sys, primitivas_talda as pt\n"
              "try:\n    pt.cargar(sys.argv[1])\n"
              "except pt.ErrorArquitectura as e:\n    print(e)\n    sys.exit(3)\n")
    r = subprocess.run([sys.executable, "-c", codigo, str(tmp_path)], capture_output=True,
                       env=dict(os.environ, PYTHONPATH=PAQUETE), timeout=60)
    assert r.returncode == 3, r.stderr
    assert texto in r.stdout.decode()
    assert str(ruta) in r.stdout.decode()


def prueba_sin_biblioteca_dice_donde_busco(tmp_path):
    copia = tmp_path / "copia"
    shutil.copytree(os.path.join(PAQUETE, "primitivas_talda"), copia / "primitivas_talda",
                    ignore=shutil.ignore_patterns("*.so*", "*.dll", "__pycache__"))
    entorno = dict(os.environ, PYTHONPATH=str(copia))
    entorno.pop("PRIMITIVAS_TALDA_LIB", None)
    r = subprocess.run([sys.executable, "-c",
                        # the system's folders as a folder of the test's own: another
                        # program may have installed a library in the real ones
                        "import sys, primitivas_talda as pt; pt.carga.CARPETAS_SISTEMA = (sys.argv[1],)\n"
                        "pt.VS_INT(); print(pt.ruta_biblioteca())", str(tmp_path / "sistema")],
                       capture_output=True, env=entorno, cwd=str(tmp_path), timeout=60)
    error = r.stderr.decode()
    assert r.returncode == 1, r.stdout
    assert "OSError: %s not found. Looked in:" % carga.NOMBRE_PRIMITIVAS in error
    assert "$PRIMITIVAS_TALDA_LIB: not set" in error
    assert "beside the package: %s" % (copia / "primitivas_talda" / carga.NOMBRE_PRIMITIVAS) in error
    assert "the system's libraries: %s" % (tmp_path / "sistema" / carga.NOMBRE_PRIMITIVAS) in error
    assert "Segmentation" not in error


def prueba_orden_de_busqueda(tmp_path, monkeypatch):
    (tmp_path / "a").mkdir()
    (tmp_path / "a" / carga.NOMBRE_PRIMITIVAS).write_bytes(b"x")
    monkeypatch.setenv(carga.VARIABLE, str(tmp_path / "a"))
    lugares = [donde for donde, _ in carga._candidatos(None)]
    assert lugares == ["$" + carga.VARIABLE]  # the variable set is the only place
    assert carga._candidatos(str(tmp_path / "b")) == [("the path given", str(tmp_path / "b"))]
    with pytest.raises(carga.ErrorArquitectura):  # the variable's file is found first
        carga.buscar()
    monkeypatch.delenv(carga.VARIABLE)
    assert "the checkout's build tree" in [donde for donde, _ in carga._candidatos(None)]


def prueba_biblioteca_sin_io_al_lado(tmp_path):
    real = os.path.realpath(carga.buscar())
    shutil.copyfile(real, tmp_path / carga.NOMBRE_PRIMITIVAS)
    codigo = ("import sys, primitivas_talda as pt\n"
              "from primitivas_talda.simulado import TableroSimulado, ErrorTablero\n"
              "pt.cargar(sys.argv[1]); pt.SALIDA(3); print(pt.VS_INT(), pt.VE_INT())\n"
              "try:\n    TableroSimulado(sys.argv[1] + '/t')\n"
              "except ErrorTablero as e:\n    print(e)\n")
    r = subprocess.run([sys.executable, "-c", codigo, str(tmp_path)], capture_output=True,
                       env=dict(os.environ, PYTHONPATH=PAQUETE), timeout=60)
    # The library's rule without io: writes do nothing, reads give 0; the board layer says so.
    assert r.returncode == 0, r.stderr
    lineas = r.stdout.decode().splitlines()
    assert lineas[0] == "3 0"
    assert lineas[1] == "%s not found (it lies beside %s)" % (tmp_path / carga.NOMBRE_IO, carga.NOMBRE_PRIMITIVAS)


@pytest.mark.parametrize("compilador,opciones,texto", [
    ("gcc", ["-m32", "-nostdlib"], "is a 32-bit library (i386) and this Python is 64-bit"),
    ("i686-w64-mingw32-gcc", [], "is a Windows DLL (i386, 32-bit)"),
])
def prueba_biblioteca_real_de_otra_clase(tmp_path, compilador, opciones, texto):
    if PROPIO != 64 or sys.platform == "win32" or not shutil.which(compilador):
        pytest.skip("needs 64-bit Linux and %s" % compilador)
    fuente = tmp_path / "f.c"
    fuente.write_text("int SALIDA(int v) { return v; }\n")
    ruta = tmp_path / carga.NOMBRE_PRIMITIVAS
    subprocess.run([compilador, *opciones, "-shared", "-o", str(ruta), str(fuente)], check=True, timeout=120)
    codigo = ("import sys, primitivas_talda as pt\n"
              "try:\n    pt.cargar(sys.argv[1])\n"
              "except pt.ErrorArquitectura as e:\n    print(e)\n    sys.exit(3)\n")
    r = subprocess.run([sys.executable, "-c", codigo, str(ruta)], capture_output=True,
                       env=dict(os.environ, PYTHONPATH=PAQUETE), timeout=60)
    assert r.returncode == 3, r.stderr
    assert texto in r.stdout.decode()
