# SPDX-License-Identifier: MIT
"""The board's devices by number or by the crane's own names, and the crane as an object.

    placa.grua.giro.derecha()                    # motor 1, the turning
    placa.grua.limite_derecho.espera_activa()    # input 2, the right limit
    placa.motor("cuerda"), placa.sensor("limite_arriba")

The names are those of the crane model (the board panel's and the simulated crane's):
motors ``giro`` 1, ``cuerda`` 2, ``rail`` 3; inputs ``limite_izquierdo`` 1,
``limite_derecho`` 2, ``limite_abajo`` 3 (rope out), ``limite_arriba`` 4 (rope in),
``limite_delante`` 5, ``limite_detras`` 6. Case, spaces, hyphens and accents do not
matter (``"Límite derecho"`` is input 2). A number or a name that is not there is said in
a beginner's words: "there is no motor 5: the board has motors 1 to 4".
"""
from __future__ import annotations

import unicodedata
from typing import TYPE_CHECKING, Dict

from .textos import t

if TYPE_CHECKING:
    from .entradas import Entrada
    from .placa import Motor, Placa

__all__ = ["Grua", "MOTORES", "ENTRADAS", "numero_de_motor", "numero_de_entrada",
           "numero_de_linea", "numero_de_canal"]

MOTORES: Dict[str, int] = {"giro": 1, "cuerda": 2, "rail": 3}
ENTRADAS: Dict[str, int] = {
    "limite_izquierdo": 1, "limite_derecho": 2, "limite_abajo": 3, "limite_arriba": 4,
    "limite_delante": 5, "limite_detras": 6,
}


def _nombre(texto: str) -> str:
    sin_acentos = unicodedata.normalize("NFKD", texto).encode("ascii", "ignore").decode()
    return "_".join(sin_acentos.strip().lower().replace("-", " ").split())


def _lista(nombres: Dict[str, int]) -> str:
    return ", ".join(nombres)


def numero_de_motor(valor: object) -> int:
    """Motor ``valor`` (1..4, or a name of :data:`MOTORES`) as its number."""
    if isinstance(valor, str) and _nombre(valor) in MOTORES:
        return MOTORES[_nombre(valor)]
    if isinstance(valor, str):
        raise ValueError(t("there is no motor named %r: the crane's motors are %s (or a "
                           "number 1 to 4)") % (valor, _lista(MOTORES)))
    if isinstance(valor, bool) or not isinstance(valor, int):
        raise TypeError(t("a motor is a number 1 to 4 or a crane's name (%s), not %s %r")
                        % (_lista(MOTORES), type(valor).__name__, valor))
    if not 1 <= valor <= 4:
        raise ValueError(t("there is no motor %d: the board has motors 1 to 4") % valor)
    return valor


def numero_de_entrada(valor: object) -> int:
    """Input ``valor`` (1..8, or a name of :data:`ENTRADAS`) as its number."""
    if isinstance(valor, str) and _nombre(valor) in ENTRADAS:
        return ENTRADAS[_nombre(valor)]
    if isinstance(valor, str):
        raise ValueError(t("there is no input named %r: the crane's limits are %s (or a "
                           "number 1 to 8)") % (valor, _lista(ENTRADAS)))
    if isinstance(valor, bool) or not isinstance(valor, int):
        raise TypeError(t("an input is a number 1 to 8 or a crane's name (%s), not %s %r")
                        % (_lista(ENTRADAS), type(valor).__name__, valor))
    if not 1 <= valor <= 8:
        raise ValueError(t("there is no input %d: the board has inputs 1 to 8") % valor)
    return valor


def numero_de_linea(valor: object) -> int:
    """Output line ``valor`` (1..8)."""
    if isinstance(valor, bool) or not isinstance(valor, int):
        raise TypeError(t("an output line is a number 1 to 8, not %s %r")
                        % (type(valor).__name__, valor))
    if not 1 <= valor <= 8:
        raise ValueError(t("there is no output line %d: the board has lines 1 to 8") % valor)
    return valor


def numero_de_canal(valor: object) -> int:
    """Analog channel ``valor`` (1..4)."""
    if isinstance(valor, bool) or not isinstance(valor, int):
        raise TypeError(t("an analog channel is a number 1 to 4, not %s %r")
                        % (type(valor).__name__, valor))
    if not 1 <= valor <= 4:
        raise ValueError(t("there is no channel %d: the board has channels 1 to 4") % valor)
    return valor


class Grua:
    """The crane on a :class:`~primitivas_talda.Placa`: its motors and limits by name."""

    def __init__(self, placa: "Placa") -> None:
        self.placa = placa

    def __repr__(self) -> str:
        return "<Grua de %r>" % self.placa

    @property
    def giro(self) -> "Motor":
        """Motor 1: the turning (``izquierda`` towards input 1, ``derecha`` towards 2)."""
        return self.placa.motor(1)

    @property
    def cuerda(self) -> "Motor":
        """Motor 2: the rope (``izquierda`` lets it out, towards input 3)."""
        return self.placa.motor(2)

    @property
    def rail(self) -> "Motor":
        """Motor 3: the rail (``derecha`` forward, towards input 5)."""
        return self.placa.motor(3)

    @property
    def limite_izquierdo(self) -> "Entrada":
        """Input 1: the turning's left limit."""
        return self.placa.sensor(1)

    @property
    def limite_derecho(self) -> "Entrada":
        """Input 2: the turning's right limit."""
        return self.placa.sensor(2)

    @property
    def limite_abajo(self) -> "Entrada":
        """Input 3: the rope all the way out."""
        return self.placa.sensor(3)

    @property
    def limite_arriba(self) -> "Entrada":
        """Input 4: the rope all the way in."""
        return self.placa.sensor(4)

    @property
    def limite_delante(self) -> "Entrada":
        """Input 5: the rail's front limit."""
        return self.placa.sensor(5)

    @property
    def limite_detras(self) -> "Entrada":
        """Input 6: the rail's rear limit."""
        return self.placa.sensor(6)
