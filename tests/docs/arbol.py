# SPDX-License-Identifier: MIT
"""The project's own files: in a git checkout those git knows of (or would, --others), so a
build tree, a venv or a vendored source beside the sources is never taken for ours; in a
tree without git, every file outside hidden folders and build trees."""
import os
import subprocess


def archivos(raiz, sin_seguir=True):
    """Paths relative to raiz, with '/', of the files that exist."""
    orden = ["git", "-C", raiz, "ls-files", "-z", "--cached"]
    if sin_seguir:
        orden += ["--others", "--exclude-standard"]
    try:
        r = subprocess.run(orden, capture_output=True, timeout=60)
        if r.returncode == 0:
            lista = r.stdout.decode("utf-8", "surrogateescape").split("\0")
            return sorted({f for f in lista if f and os.path.isfile(os.path.join(raiz, f))})
    except (OSError, subprocess.SubprocessError):
        pass
    encontrados = []
    for carpeta, subcarpetas, nombres in os.walk(raiz):
        subcarpetas[:] = sorted(d for d in subcarpetas if not d.startswith(".")
                                and not d.endswith(".egg-info") and d != "__pycache__"
                                and not os.path.exists(os.path.join(carpeta, d, "CMakeCache.txt")))
        relativa = os.path.relpath(carpeta, raiz)
        for nombre in nombres:
            encontrados.append(nombre if relativa == "." else "%s/%s" % (relativa.replace(os.sep, "/"), nombre))
    return sorted(encontrados)


def en_git(raiz):
    try:
        return subprocess.run(["git", "-C", raiz, "rev-parse", "--show-toplevel"],
                              capture_output=True, timeout=60).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False
