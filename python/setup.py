# SPDX-License-Identifier: MIT
"""Puts the board libraries of a build tree (and the io library's TLS module, where it was
built) beside the package when it is installed, so that the installed package finds them
wherever it is imported from, and the io library's translations (the build tree's
share/locale) in locale/ beside them, where libio.so looks for its catalogue. The
libraries come from $PRIMITIVAS_TALDA_BUILD (a folder), else the checkout's build/bin;
without them the package installs alone and finds the library through
PRIMITIVAS_TALDA_LIB or the system's folders (primitivas_talda/carga.py)."""
import os
import shutil
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

AQUI = os.path.dirname(os.path.abspath(__file__))
if sys.platform == "win32":
    NOMBRES = ["primitivas_talda.dll", "io.dll"]
    OPCIONALES = []
else:
    NOMBRES = ["libprimitivas_talda.so.1", "libio.so"]
    # The TLS transport libio.so loads from beside itself for tls://, where it was built.
    OPCIONALES = ["libio_tls.so"]


def carpeta_compilada():
    carpeta = os.environ.get("PRIMITIVAS_TALDA_BUILD") or os.path.join(os.path.dirname(AQUI), "build", "bin")
    carpeta = os.path.abspath(carpeta)
    if all(os.path.isfile(os.path.join(carpeta, n)) for n in NOMBRES):
        return carpeta
    return None


CARPETA = carpeta_compilada()


class ConBibliotecas(build_py):
    def run(self):
        super().run()
        destino = os.path.join(self.build_lib, "primitivas_talda")
        if CARPETA is None:
            print("primitivas_talda: no built libraries (%s) found in $PRIMITIVAS_TALDA_BUILD "
                  "or ../build/bin: the package is installed without them" % ", ".join(NOMBRES))
            return
        for n in NOMBRES + [n for n in OPCIONALES if os.path.isfile(os.path.join(CARPETA, n))]:
            # Resolved: libprimitivas_talda.so.1 is a link to the versioned file.
            shutil.copyfile(os.path.realpath(os.path.join(CARPETA, n)), os.path.join(destino, n))
            print("primitivas_talda: %s from %s" % (n, CARPETA))
        # The compiled catalogues, share/locale/LANG/LC_MESSAGES/ruzi.mo beside bin/.
        locales = os.path.join(os.path.dirname(CARPETA), "share", "locale")
        for idioma in sorted(os.listdir(locales)) if os.path.isdir(locales) else []:
            mo = os.path.join(locales, idioma, "LC_MESSAGES", "ruzi.mo")
            if os.path.isfile(mo):
                carpeta_mo = os.path.join(destino, "locale", idioma, "LC_MESSAGES")
                os.makedirs(carpeta_mo, exist_ok=True)
                shutil.copyfile(mo, os.path.join(carpeta_mo, "ruzi.mo"))
                print("primitivas_talda: the %s messages from %s" % (idioma, mo))


class ConCodigoNativo(Distribution):
    # With the libraries inside, the wheel is for this platform only.
    def has_ext_modules(self):
        return CARPETA is not None


setup(cmdclass={"build_py": ConBibliotecas}, distclass=ConCodigoNativo)
