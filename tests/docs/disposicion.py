#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's layout table is true to the tree: every folder it names exists, and every
folder with a CMakeLists.txt (tests/ and bench/ mirror the sources and are one row each),
and every top-level folder of the checkout's files, has a row.

    disposicion.py ROOT      check ROOT/README.md against ROOT
    disposicion.py --probar  check the checker on a small tree with known faults
"""
import os
import re
import sys
import tempfile

import arbol

ESPEJOS = ("tests", "bench")   # one row each: their sub-folders mirror the sources'


def filas(readme):
    """The folders the '## Layout' table names in its first column."""
    nombradas = set()
    dentro = False
    for linea in readme.splitlines():
        if linea.startswith("## "):
            dentro = linea.strip() == "## Layout"
            continue
        if dentro and linea.startswith("|"):
            primera = linea.split("|")[1]
            nombradas.update(c.rstrip("/") for c in re.findall(r"`([^`]+/)`", primera))
    return nombradas


def carpetas_cmake(raiz):
    """Folders with a CMakeLists.txt of our own, but those under the mirrors."""
    for relativa in arbol.archivos(raiz, sin_seguir=False):
        carpeta, _, nombre = relativa.rpartition("/")
        if nombre == "CMakeLists.txt" and carpeta and (
                carpeta in ESPEJOS or carpeta.split("/", 1)[0] not in ESPEJOS):
            yield carpeta


def carpetas_de_arriba(raiz):
    """Top-level folders of the files git knows of; none when ROOT is not a checkout."""
    if not arbol.en_git(raiz):
        return set()
    return {f.split("/", 1)[0] for f in arbol.archivos(raiz, sin_seguir=False) if "/" in f}


def comprobar(raiz):
    with open(os.path.join(raiz, "README.md"), encoding="utf-8") as f:
        nombradas = filas(f.read())
    fallos = []
    if not nombradas:
        return ["README.md: no '## Layout' table with folders in its first column"]
    for carpeta in sorted(nombradas):
        if not os.path.isdir(os.path.join(raiz, carpeta)):
            fallos.append("README.md: the layout names `%s/`, which is not in the tree" % carpeta)
    requeridas = set(carpetas_cmake(raiz)) | carpetas_de_arriba(raiz) | set(ESPEJOS)
    for carpeta in sorted(requeridas - nombradas):
        if os.path.isdir(os.path.join(raiz, carpeta)):
            fallos.append("README.md: the layout has no row for `%s/`" % carpeta)
    return fallos


def probar():
    arbol = {
        "README.md": "# X\n\n## Layout\n\n| Folder | What |\n|---|---|\n"
                     "| `io/` | a |\n| `io/simulado/`, `gone/` | b |\n| `tests/`, `bench/` | c |\n"
                     "\n## Next\n\n| `elsewhere/` | not the layout |\n",
        "io/CMakeLists.txt": "", "io/simulado/CMakeLists.txt": "", "io/ppdev/CMakeLists.txt": "",
        "tests/CMakeLists.txt": "", "tests/io/CMakeLists.txt": "", "bench/x.cpp": "",
        "build/CMakeCache.txt": "", "build/otro/CMakeLists.txt": "", ".oculta/CMakeLists.txt": "",
    }
    with tempfile.TemporaryDirectory() as raiz:
        for nombre, texto in arbol.items():
            os.makedirs(os.path.dirname(os.path.join(raiz, nombre)), exist_ok=True)
            with open(os.path.join(raiz, nombre), "w", encoding="utf-8") as f:
                f.write(texto)
        fallos = comprobar(raiz)
    esperados = ["README.md: the layout names `gone/`, which is not in the tree",
                 "README.md: the layout has no row for `io/ppdev/`"]
    if fallos != esperados:
        print("FAIL: the checker found\n  %s\nexpected\n  %s"
              % ("\n  ".join(fallos) or "nothing", "\n  ".join(esperados)))
        return 1
    print("the checker finds every planted fault and nothing else")
    return 0


def main(argumentos):
    if argumentos == ["--probar"]:
        return probar()
    if len(argumentos) != 1:
        print("usage: disposicion.py ROOT | --probar", file=sys.stderr)
        return 2
    fallos = comprobar(argumentos[0])
    for fallo in fallos:
        print(fallo)
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
