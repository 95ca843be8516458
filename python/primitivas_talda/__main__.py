# SPDX-License-Identifier: MIT
"""``python3 -m primitivas_talda``: says which library the package loads and which board
it drives, without touching the port."""
import os
import sys

from . import carga
from .textos import t


def main() -> int:
    try:
        ruta = carga.buscar()
    except OSError as e:
        print(e, file=sys.stderr)
        return 1
    print("primitivas_talda: %s" % ruta)
    print("io: %s" % carga.ruta_io(ruta))
    tablero = os.environ.get("IO_BOARD")
    simulada = t("simulated (IO_SIM_FILE=%s)") % os.environ.get("IO_SIM_FILE", t("default"))
    if not tablero:
        print(t("board: %s") % (t("the one this PC's setting names ('tablero board' says "
                                  "which), else %s") % simulada))
    else:
        print(t("board: %s") % (simulada if tablero == "sim" else tablero))
    return 0


sys.exit(main())
