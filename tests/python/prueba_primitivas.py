# SPDX-License-Identifier: MIT
"""The 29 primitives through the package's first layer: what each returns, in which
Python type, and what reached the port, against a private simulated board."""
import math

import pytest

import primitivas_talda as pt
from conftest import LECTURA_DIGITAL, accesos, escritura_salida, lectura_analogica

E = escritura_salida
NADA = []

# (call, arguments, shadow before (written first), inputs, analog channels 1..4,
#  result, accesses after the preparation)
CASOS = [
    ("CONECTA", (3,), 0, 0, None, None, E(4)),
    ("CONECTA", (9,), 5, 0, None, None, NADA),
    ("DESCONECTA", (1,), 5, 0, None, None, E(4)),
    ("APAGA", (3,), 5, 0, None, None, E(1)),
    ("APAGA", (0,), 5, 0, None, None, NADA),
    ("SALIDA", (90,), 0, 0, None, None, E(90)),
    ("SALIDA", (256,), 0, 0, None, None, NADA),
    ("SALIDA", (-1,), 0, 0, None, None, NADA),
    ("EnviaOcteto", (7,), 0, 0, None, None, E(7)),
    ("CONECTAR", (), 0, 0, None, None, E(255)),
    ("DESCONECTAR", (), 9, 0, None, None, E(0)),
    ("VS_INT", (), 90, 0, None, 90, NADA),
    ("SALIDA_INT", (), 5, 0, None, (1, 0, 1, 0, 0, 0, 0, 0), NADA),
    ("M1", ("D",), 1, 0, None, None, E(0) + E(2)),
    ("M1", (ord("D"),), 1, 0, None, None, E(0) + E(2)),
    ("M1", (0x100 + ord("D"),), 1, 0, None, None, E(0) + E(2)),
    ("M1", ("d",), 1, 0, None, None, NADA),
    ("M1", (b"I",), 0, 0, None, None, E(0) + E(1)),
    ("M2", ("I",), 0, 0, None, None, E(0) + E(4)),
    ("M3", ("D",), 0, 0, None, None, E(0) + E(32)),
    ("M4", ("P",), 192, 0, None, None, E(128) + E(0)),
    ("M", ("DxIP",), 0, 0, None, None, E(0) + E(2) + E(2) + E(18) + E(18) + E(18)),
    ("M", ([ord("P"), "P", "P", "I"],), 0, 0, None, None, E(0) * 7 + E(64)),
    ("M_INT", (), 5, 0, None, ("I", "I", "P", "P"), NADA),
    ("M_INT", (), 3, 0, None, ("P", "P", "P", "P"), NADA),
    ("CONECTADO_INT", (), 10, 0, None, (1, 1, 0, 0), NADA),
    ("VE_INT", (), 0, 129, None, 129, LECTURA_DIGITAL),
    ("SD", (8,), 0, 129, None, 1, LECTURA_DIGITAL),
    ("SD", (2,), 0, 129, None, 0, LECTURA_DIGITAL),
    ("SD", (0,), 0, 0, None, 1, LECTURA_DIGITAL),
    ("SD", (9,), 0, 255, None, 0, LECTURA_DIGITAL),
    ("entrada", (1,), 0, 129, None, 1, LECTURA_DIGITAL),
    ("SD_INT", (), 0, 129, None, (1, 0, 0, 0, 0, 0, 0, 1), LECTURA_DIGITAL),
    ("EsperaOn", (1,), 0, 1, None, None, LECTURA_DIGITAL),
    ("EsperaOff", (2,), 0, 1, None, None, LECTURA_DIGITAL),
    ("EsperaOn", (9,), 0, 0, None, None, NADA),
    ("EsperaOff", (0,), 0, 0, None, None, NADA),
    ("SAW", (), 0, 0, (255, 0, 0, 0), 4, lectura_analogica(1)),
    ("SAX", (), 0, 0, (0, 128, 0, 0), 2, lectura_analogica(2)),
    ("SAY", (), 0, 0, (0, 0, 52, 0), 1, lectura_analogica(4)),
    ("SAZ", (), 0, 0, (0, 0, 0, 255), 4, lectura_analogica(8)),
    ("SA_INT", (), 0, 0, (255, 128, 52, 0), (4, 2, 1, 0),
     lectura_analogica(1) + lectura_analogica(2) + lectura_analogica(4) + lectura_analogica(8)),
    ("leeanalogica", (2,), 0, 0, (0, 200, 0, 0), 200, lectura_analogica(2)),
    ("leeanalogica", (4,), 0, 0, (0, 0, 77, 99), 77, lectura_analogica(4)),
    ("leeanalogica", (5,), 0, 0, (9, 9, 9, 9), 0, NADA),
    ("segundos", (0.5,), 0, 0, None, None, NADA),
]


@pytest.mark.parametrize("nombre,args,sombra,entradas,canales,resultado,traza", CASOS,
                         ids=["%s%r" % (c[0], c[1]) for c in CASOS])
def prueba_primitiva(tablero, nombre, args, sombra, entradas, canales, resultado, traza):
    pt.SALIDA(sombra)
    tablero.poner_entradas(entradas)
    for canal, valor in enumerate(canales or (), 1):
        tablero.poner_analogica(canal, valor)
    marca = tablero.ultimo_orden
    obtenido = getattr(pt, nombre)(*args)
    assert obtenido == resultado
    assert type(obtenido) is type(resultado)
    if isinstance(resultado, tuple):
        assert all(type(x) is type(resultado[0]) for x in obtenido)
    assert accesos(tablero, marca) == traza


def prueba_las_29_con_sus_tipos_c():
    b = pt.primitivas.biblioteca()
    for nombre, (argumentos, resultado) in pt.primitivas.FIRMAS.items():
        f = getattr(b, nombre)
        assert f.argtypes == list(argumentos), nombre
        assert f.restype is resultado, nombre
        assert callable(getattr(pt, nombre)), nombre


@pytest.mark.parametrize("nombre,args,error", [
    ("CONECTA", ("1",), TypeError),
    ("CONECTA", (1.0,), TypeError),
    ("SALIDA", (2**32 + 5,), OverflowError),
    ("M1", ("DI",), ValueError),
    ("M1", ("",), ValueError),
    ("M1", ("\u20ac",), ValueError),
    ("M1", (68.0,), TypeError),
    ("M", ("DIP",), ValueError),
    ("M", ([68, 73, 80, 300],), ValueError),
    ("SD", (None,), TypeError),
    ("segundos", ("1",), TypeError),
])
def prueba_tipo_que_no_cabe_no_llega_a_la_biblioteca(tablero, nombre, args, error):
    marca = tablero.ultimo_orden
    with pytest.raises(error):
        getattr(pt, nombre)(*args)
    assert accesos(tablero, marca) == []


def prueba_segundos_toma_un_float_y_deja_la_fraccion(tablero):
    import time
    t0 = time.monotonic()
    pt.segundos(1.9)
    transcurrido = time.monotonic() - t0
    assert 0.9 < transcurrido < 1.9  # one whole second, not 1.9
    pt.segundos(math.nan)  # below 1 for the library: returns at once
