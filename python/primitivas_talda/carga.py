# SPDX-License-Identifier: MIT
"""Finding and loading the board libraries: ``libprimitivas_talda.so.1`` and ``libio.so``
on Linux, ``primitivas_talda.dll`` and ``io.dll`` (``__stdcall``, 32-bit Python) on Windows.

The primitives library is looked for, in this order:

1. an explicit path given to :func:`buscar` (a file, or a folder that holds it);
2. the environment variable ``PRIMITIVAS_TALDA_LIB`` (a file or a folder); when it is
   set, it is the only place: naming no library there is an error, not a reason to look on;
3. beside the package, where ``pip install`` puts the libraries of a build tree;
4. the build tree of the checkout the package is imported from (``build/bin``, or the
   folder ``RUZI_BUILD`` names, ``bin`` below it);
5. the system's library folders (``/usr/local/lib``, ``/usr/lib``, with their multiarch
   folders), where an installed board library lies.

Only absolute paths are loaded, never a name the loader would look up in the working
directory. The io library is taken from the same folder as the primitives library, which
is where the primitives library itself loads it from, so both reach one board.
"""
from __future__ import annotations

import ctypes
import os
import struct
import sys
import sysconfig
from typing import List, Optional, Tuple

from .textos import t

__all__ = [
    "ErrorArquitectura",
    "NOMBRE_PRIMITIVAS",
    "NOMBRE_IO",
    "VARIABLE",
    "buscar",
    "cargar",
    "comprobar_arquitectura",
]

EN_WINDOWS = sys.platform == "win32"
NOMBRE_PRIMITIVAS = "primitivas_talda.dll" if EN_WINDOWS else "libprimitivas_talda.so.1"
NOMBRE_IO = "io.dll" if EN_WINDOWS else "libio.so"
VARIABLE = "PRIMITIVAS_TALDA_LIB"

_BITS = struct.calcsize("P") * 8
# Where an installed board library lies (the last place looked at).
CARPETAS_SISTEMA: Tuple[str, ...] = () if EN_WINDOWS else tuple(
    c for c in ("/usr/local/lib", "/usr/lib/" + (sysconfig.get_config_var("MULTIARCH") or ""), "/usr/lib")
    if not c.endswith("/"))
# ELF e_machine and PE Machine values of the processors this interpreter may run on.
_ELF_MAQUINAS = {3: "i386", 62: "x86-64", 40: "ARM", 183: "AArch64", 243: "RISC-V"}
_PE_MAQUINAS = {0x14C: ("i386", 32), 0x8664: ("x86-64", 64), 0xAA64: ("ARM64", 64)}


class ErrorArquitectura(OSError):
    """The library file is for another kind of machine or interpreter: 32-bit against
    64-bit, a Windows DLL on Linux, an ELF file on Windows, or no library at all."""


def _maquina_propia() -> Optional[str]:
    m = sysconfig.get_platform()
    if "x86_64" in m or "amd64" in m:
        return "x86-64" if _BITS == 64 else "i386"
    if m.endswith(("i386", "i686", "win32")):
        return "i386"
    if "aarch64" in m or "arm64" in m:
        return "AArch64"
    return None


def comprobar_arquitectura(ruta: str) -> None:
    """Reads the header of the library file at ``ruta`` and raises
    :class:`ErrorArquitectura` when this interpreter cannot load it (another word size or
    processor, another system's format, not a library). Loading such a file would only
    give the loader's terse message, or on some systems worse."""
    try:
        with open(ruta, "rb") as f:
            cabecera = f.read(64)
            if cabecera[:4] == b"\x7fELF" and len(cabecera) >= 20:
                clase = {1: 32, 2: 64}.get(cabecera[4])
                orden = "<" if cabecera[5] == 1 else ">"
                maquina = struct.unpack(orden + "H", cabecera[18:20])[0]
                nombre = _ELF_MAQUINAS.get(maquina, "machine %d" % maquina)
                if EN_WINDOWS:
                    raise ErrorArquitectura(
                        t("%s is a Linux (ELF) library; on Windows load primitivas_talda.dll") % ruta)
                if clase != _BITS:
                    raise ErrorArquitectura(
                        t("%s is a %s-bit library (%s) and this Python is %d-bit (%s): use a "
                          "library built for this Python, or a Python of the library's kind")
                        % (ruta, clase, nombre, _BITS, sys.executable))
                propia = _maquina_propia()
                if propia and maquina in _ELF_MAQUINAS and nombre != propia:
                    raise ErrorArquitectura(
                        t("%s is built for %s and this Python runs on %s") % (ruta, nombre, propia))
                return
            if cabecera[:2] == b"MZ" and len(cabecera) >= 64:
                desplazamiento = struct.unpack("<I", cabecera[60:64])[0]
                f.seek(desplazamiento)
                pe = f.read(6)
                if pe[:4] != b"PE\0\0" or len(pe) < 6:
                    raise ErrorArquitectura(t("%s is not a Windows DLL (no PE header)") % ruta)
                maquina = struct.unpack("<H", pe[4:6])[0]
                nombre, bits = _PE_MAQUINAS.get(maquina, ("machine 0x%x" % maquina, 0))
                if not EN_WINDOWS:
                    raise ErrorArquitectura(
                        t("%s is a Windows DLL (%s, %d-bit); on this system load %s from a "
                          "native build") % (ruta, nombre, bits, NOMBRE_PRIMITIVAS))
                if bits != _BITS:
                    raise ErrorArquitectura(
                        t("%s is a %d-bit DLL (%s) and this Python is %d-bit (%s): "
                          "primitivas_talda.dll needs a 32-bit Python")
                        % (ruta, bits, nombre, _BITS, sys.executable))
                return
    except OSError as e:
        if isinstance(e, ErrorArquitectura):
            raise
        raise OSError(t("cannot read the library file %s: %s") % (ruta, e.strerror or e)) from e
    raise ErrorArquitectura(t("%s is not a shared library (neither ELF nor PE)") % ruta)


def _en_carpeta(carpeta: str, nombre: str) -> str:
    return os.path.join(carpeta, nombre)


def _candidatos(explicita: Optional[str]) -> List[Tuple[str, str]]:
    """(where, absolute path) pairs in search order."""
    lista: List[Tuple[str, str]] = []

    def poner(donde: str, ruta: str, carpeta: bool = False) -> None:
        ruta = os.path.abspath(ruta)
        if carpeta or os.path.isdir(ruta):
            ruta = _en_carpeta(ruta, NOMBRE_PRIMITIVAS)
        lista.append((donde, ruta))

    if explicita:
        poner("the path given", os.fspath(explicita))
        return lista  # an explicit choice is the only one
    variable = os.environ.get(VARIABLE)
    if variable:
        poner("$" + VARIABLE, variable)
        return lista  # so is the variable: a typo in it must not load another library
    paquete = os.path.dirname(os.path.abspath(__file__))
    poner("beside the package", paquete, True)
    checkout = os.path.dirname(os.path.dirname(paquete))
    if os.path.isfile(os.path.join(checkout, "CMakeLists.txt")) and os.path.isdir(
            os.path.join(checkout, "primitivas")):
        compilacion = os.environ.get("RUZI_BUILD") or "build"
        poner("the checkout's build tree", os.path.join(checkout, compilacion, "bin"), True)
    for carpeta in CARPETAS_SISTEMA:
        poner("the system's libraries", carpeta, True)
    return lista


def buscar(explicita: Optional[str] = None) -> str:
    """The absolute path of the primitives library, from the places in the module's
    description. Raises :class:`OSError` that lists every place looked at when none
    holds it, and :class:`ErrorArquitectura` when the file found is of another kind."""
    candidatos = _candidatos(explicita)
    for _, ruta in candidatos:
        if os.path.isfile(ruta):
            comprobar_arquitectura(ruta)
            return ruta
    if explicita:
        raise OSError(t("%s: no such library (the path given)") % candidatos[0][1])
    if os.environ.get(VARIABLE):
        raise OSError(t("$%s names %s, which does not exist: correct the variable, or unset "
                        "it to look in the usual places") % (VARIABLE, candidatos[0][1]))
    lineas = "\n".join("  %s: %s" % (t(donde), ruta) for donde, ruta in candidatos)
    lineas += "\n  $%s: %s" % (VARIABLE, t("not set"))
    raise OSError(
        t("%s not found. Looked in:\n%s\nBuild the project (cmake --build build), install "
          "the package (apt install ./ruzi_*.deb, or pip from the checkout after building), "
          "or set %s to the library's path.")
        % (NOMBRE_PRIMITIVAS, lineas, VARIABLE))


def cargar(ruta: str) -> ctypes.CDLL:
    """Loads the library file at the absolute path ``ruta`` with the platform's calling
    convention (``WinDLL``, ``__stdcall``, on Windows), after checking its kind."""
    ruta = os.path.abspath(ruta)
    comprobar_arquitectura(ruta)
    try:
        if EN_WINDOWS:
            dll: ctypes.CDLL = getattr(ctypes, "WinDLL")(ruta)  # only on Windows
            return dll
        return ctypes.CDLL(ruta)
    except OSError as e:
        raise OSError(t("cannot load %s: %s") % (ruta, e)) from e


def ruta_io(ruta_primitivas: str) -> str:
    """The io library that the primitives library at ``ruta_primitivas`` drives: the one in
    its own folder, the folder of the file itself when the name is a link (an installed
    libprimitivas_talda.so.1 in the shared libdir links to the project's own folder)."""
    return _en_carpeta(os.path.dirname(os.path.realpath(ruta_primitivas)), NOMBRE_IO)
