#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every relative link of the project's Markdown pages leads somewhere: the file (or
folder) it names exists and, with a #fragment, the page has that heading (as GitHub makes
its anchor) or an element with that id. Links inside code are text, not links.

    enlaces.py ROOT        check every *.md of the project under ROOT (arbol.py: never a
                           build tree's or another project's)
    enlaces.py --probar    check the checker on a small tree with known faults
"""
import os
import re
import sys
import tempfile

import arbol

ENLACE = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCIA = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
TITULO = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
ANCLA_HTML = re.compile(r"<a\s[^>]*(?:id|name)\s*=\s*\"([^\"]+)\"", re.IGNORECASE)
CERCA = re.compile(r"^\s{0,3}(```+|~~~+)")
CODIGO = re.compile(r"(`+)(.+?)\1")


def lineas_de_texto(texto):
    """The page's lines outside fenced code blocks, with their numbers."""
    valla = None
    for numero, linea in enumerate(texto.splitlines(), 1):
        m = CERCA.match(linea)
        if valla:
            if m and m.group(1)[0] == valla[0] and len(m.group(1)) >= len(valla):
                valla = None
            continue
        if m:
            valla = m.group(1)
            continue
        if linea.startswith("    ") and not linea.lstrip().startswith(("-", "*", "|")):
            continue  # an indented code block (or a list's continuation, which links rarely use)
        yield numero, linea


def ancla(titulo):
    """GitHub's anchor of a heading: lower case, punctuation dropped, spaces to hyphens."""
    texto = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", titulo)   # a link keeps its text
    texto = texto.lower()
    texto = "".join(c for c in texto if c.isalnum() or c in " -_")
    return texto.replace(" ", "-")


def anclas(texto):
    vistas = {}
    resultado = set()
    for _, linea in lineas_de_texto(texto):
        m = TITULO.match(linea)
        if m:
            base = ancla(m.group(2))
            n = vistas.get(base, 0)
            vistas[base] = n + 1
            resultado.add(base if n == 0 else "%s-%d" % (base, n))
        resultado.update(ANCLA_HTML.findall(linea))
    return resultado


def enlaces(texto):
    for numero, linea in lineas_de_texto(texto):
        m = REFERENCIA.match(linea)
        if m:
            yield numero, m.group(1)
            continue
        sin_codigo = CODIGO.sub(lambda c: " " * len(c.group(0)), linea)
        for m in ENLACE.finditer(sin_codigo):
            yield numero, m.group(1)


def paginas(raiz):
    for relativa in arbol.archivos(raiz):
        if relativa.endswith(".md"):
            yield os.path.join(raiz, relativa)


def comprobar(raiz):
    """The faults found, one line each: PAGE:LINE: TARGET: why."""
    fallos = []
    cache = {}
    for pagina in paginas(raiz):
        with open(pagina, encoding="utf-8") as f:
            texto = f.read()
        relativa = os.path.relpath(pagina, raiz)
        for numero, destino in enlaces(texto):
            if not destino or re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", destino):
                continue  # a URL (https:, mailto:) is not ours to check here
            ruta, _, fragmento = destino.partition("#")
            objetivo = os.path.normpath(os.path.join(os.path.dirname(pagina), ruta)) if ruta else pagina
            if not os.path.exists(objetivo):
                fallos.append("%s:%d: %s: no such file" % (relativa, numero, destino))
                continue
            if not fragmento:
                continue
            if not objetivo.endswith(".md") or os.path.isdir(objetivo):
                fallos.append("%s:%d: %s: an anchor into a file that is not a page" % (relativa, numero, destino))
                continue
            if objetivo not in cache:
                with open(objetivo, encoding="utf-8") as f:
                    cache[objetivo] = anclas(f.read())
            if fragmento not in cache[objetivo]:
                fallos.append("%s:%d: %s: no such heading in %s"
                              % (relativa, numero, destino, os.path.relpath(objetivo, raiz)))
    return fallos


def probar():
    """The checker finds each kind of fault and takes each kind of good link."""
    paginas_prueba = {
        "README.md": "# Top\n\n## Where `io` is loaded from\n\n## Twice\n\n## Twice\n\n"
                     "[a](docs/b.md) [b](docs/b.md#the-part) [c](#where-io-is-loaded-from)\n"
                     "[d](#twice-1) ![pic](docs/p.png) [e](https://example.org/x#y) [f](docs/)\n"
                     "[g](docs/b.md#kept)\n"
                     "BAD1 [x](docs/missing.md)\n"
                     "BAD2 [y](docs/b.md#no-such-part)\n"
                     "BAD3 [z](#twice-2)\n"
                     "BAD4 [w](docs/p.png#top)\n"
                     "`[not a link](nowhere.md)`\n"
                     "```\n[not a link](nowhere.md)\n```\n",
        "docs/b.md": "# B\n\n### The part\n\n<a id=\"kept\"></a>\n[back](../README.md#top)\n"
                     "[r]: ../NOPE.md\n",
        "docs/p.png": "",
        "build/CMakeCache.txt": "",
        "build/roto.md": "[never read](nowhere.md)\n",
    }
    with tempfile.TemporaryDirectory() as raiz:
        for nombre, texto in paginas_prueba.items():
            os.makedirs(os.path.dirname(os.path.join(raiz, nombre)), exist_ok=True)
            with open(os.path.join(raiz, nombre), "w", encoding="utf-8") as f:
                f.write(texto)
        fallos = comprobar(raiz)
        esperados = ["README.md:%d:" % n for n in (12, 13, 14, 15)] + ["docs/b.md:7:"]
        encontrados = [f.split(" ", 1)[0] for f in fallos]
        if encontrados != esperados:
            print("FAIL: the checker found\n  %s\nexpected\n  %s"
                  % ("\n  ".join(fallos) or "nothing", "\n  ".join(esperados)))
            return 1
    print("the checker finds every planted fault and nothing else")
    return 0


def main(argumentos):
    if argumentos == ["--probar"]:
        return probar()
    if len(argumentos) != 1:
        print("usage: enlaces.py ROOT | --probar", file=sys.stderr)
        return 2
    fallos = comprobar(argumentos[0])
    for fallo in fallos:
        print(fallo)
    if fallos:
        print("FAIL: %d broken link(s)" % len(fallos))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
