# SPDX-License-Identifier: MIT
"""An input of the board as an object: :class:`Entrada`, with its waits and the functions
to call when it changes, which a thread of the package runs (:class:`Vigia`).

    placa = Placa()
    limite = placa.sensor("limite_derecho")     # or placa.sensor(2), placa.grua.limite_derecho
    limite.rebote = 0.05                         # a change counts once it held 50 ms

    limite.cuando_activa(placa.grua.giro.parar)  # a function that takes nothing ...
    limite.cuando_inactiva(print)                # ... or the input: print(limite)
    limite.cuando_mantenida(lambda: print("held"), segundos=2)

    placa.grua.giro.derecha()
    limite.espera_activa(timeout=10)
"""
from __future__ import annotations

import atexit
import inspect
import sys
import threading
import traceback
from typing import TYPE_CHECKING, Callable, Dict, List, Optional, Tuple

from . import apagado, reloj
from . import primitivas as p
from .textos import t

if TYPE_CHECKING:
    from .placa import Placa

__all__ = ["Entrada", "Vigia", "Aviso"]

Aviso = Callable[[], object]  # a function called with no arguments

INTERVALO_VIGIA = 0.01  # seconds between two reads of the inputs by the watching thread
# A time that is reached by a sum of clock steps is not missed by a rounding error.
_HOLGURA = 1e-6


def _llamada(aviso: Callable[..., object], entrada: "Entrada", para: str) -> Aviso:
    """``aviso`` as a function of no arguments: called with the input when it takes one
    argument (``lambda e: ...``, ``print``), with nothing when it takes none (a bound
    method such as ``motor.parar``). One that needs more is refused now, not at the change."""
    if not callable(aviso):
        raise TypeError(t("%s takes a function, not %s %r") % (para, type(aviso).__name__, aviso))
    try:
        firma = inspect.signature(aviso)
    except (TypeError, ValueError):
        return aviso  # no signature to read (some built-ins): called with nothing
    posicionales = (inspect.Parameter.POSITIONAL_ONLY, inspect.Parameter.POSITIONAL_OR_KEYWORD)
    obligatorios = [q for q in firma.parameters.values()
                    if q.kind in posicionales and q.default is inspect.Parameter.empty]
    varios = any(q.kind == inspect.Parameter.VAR_POSITIONAL for q in firma.parameters.values())
    if len(obligatorios) > 1:
        raise TypeError(t("%s takes a function of the input or of nothing; %s needs %d "
                          "arguments") % (para, getattr(aviso, "__name__", repr(aviso)),
                                          len(obligatorios)))
    if obligatorios or varios:
        return lambda: aviso(entrada)
    return aviso


class Vigia:
    """The thread that reads the eight inputs every :data:`INTERVALO_VIGIA` while some
    function waits for a change, and calls it on the change (in that thread, one after
    another, in the order they were given). An input with a debounce time (``rebote``)
    changes only once its new level has held that long; a function given for holding runs
    once the input has been active that long. An exception in such a function is printed
    and the watching goes on. On the fixture's stopped clock there is no thread: the clock
    runs the same check after each step of a wait (:func:`reloj.al_pasar`)."""

    def __init__(self) -> None:
        self._cerrojo = threading.Lock()
        self._avisos: Dict[Tuple[int, int], List[Aviso]] = {}
        self._mantener: Dict[int, List[Tuple[float, Aviso]]] = {}
        self._rebote: Dict[int, float] = {}
        self._hilo: Optional[threading.Thread] = None
        self._parar = threading.Event()
        self._en_reloj = False  # the check is given to the stopped clock
        # The watching's own state, touched by the one that checks (the thread or the clock).
        self._estable = 0       # the inputs as last told
        self._candidato = 0     # as last read
        self._desde = [0.0] * 8          # when each input last changed in the reads
        self._activa_desde: List[Optional[float]] = [None] * 8
        self._mantenidas: List[int] = [0] * 8  # hold functions run in this activation
        atexit.register(self.parar)
        apagado.antes_de_apagar(self.parar)  # also when the exit guard was set up first

    def poner(self, n: int, valor: int, aviso: Optional[Aviso]) -> None:
        """Calls ``aviso`` when input ``n`` becomes ``valor`` (1 active, 0 inactive); None
        forgets every function of that input and value."""
        with self._cerrojo:
            if aviso is None:
                self._avisos.pop((n, valor), None)
            else:
                self._avisos.setdefault((n, valor), []).append(aviso)
        self._seguir()

    def poner_mantenida(self, n: int, segundos: float, aviso: Optional[Aviso]) -> None:
        """Calls ``aviso`` once each time input ``n`` has been active ``segundos``; None
        forgets the hold functions of that input."""
        with self._cerrojo:
            if aviso is None:
                self._mantener.pop(n, None)
            else:
                self._mantener.setdefault(n, []).append((segundos, aviso))
        self._seguir()

    def poner_rebote(self, n: int, segundos: float) -> None:
        """Input ``n`` changes for the functions once its new level has held ``segundos``."""
        with self._cerrojo:
            self._rebote[n] = segundos

    def rebote(self, n: int) -> float:
        with self._cerrojo:
            return self._rebote.get(n, 0.0)

    def _seguir(self) -> None:
        """Starts watching when there is something to watch for, stops when nothing is."""
        with self._cerrojo:
            hay = bool(self._avisos) or bool(self._mantener)
            en_marcha = self._en_reloj or (self._hilo is not None and self._hilo.is_alive())
            if hay and not en_marcha:
                self._parar.clear()
                # Read here, not when the thread gets going: a change right after this
                # call is one to report.
                self._empezar(p.VE_INT(), reloj.ahora())
                if reloj.detenido():
                    self._en_reloj = True
                    reloj.al_pasar(self._revisar)
                else:
                    self._hilo = threading.Thread(target=self._vigilar, name="primitivas_talda",
                                                  daemon=True)
                    self._hilo.start()
        if not hay:
            self.parar()

    def parar(self) -> None:
        """Stops watching (the functions are forgotten) and waits for the thread to end,
        unless it is the caller."""
        with self._cerrojo:
            self._avisos.clear()
            self._mantener.clear()
            hilo = self._hilo
            self._hilo = None
            if self._en_reloj:
                self._en_reloj = False
                reloj.al_pasar(self._revisar, poner=False)
        self._parar.set()
        if hilo is not None and hilo is not threading.current_thread():
            hilo.join(timeout=1)  # a function that never returns is not waited for

    def _empezar(self, leido: int, ahora: float) -> None:
        self._estable = self._candidato = leido
        self._desde = [ahora] * 8
        self._activa_desde = [ahora if leido >> k & 1 else None for k in range(8)]
        self._mantenidas = [0] * 8

    def _vigilar(self) -> None:
        while not self._parar.wait(INTERVALO_VIGIA):
            self._revisar()

    def _revisar(self) -> None:
        """One read of the inputs, and the functions of what it changed or completed."""
        leido = p.VE_INT()
        ahora = reloj.ahora()
        for k in range(8):
            n, bit = k + 1, 1 << k
            if (leido ^ self._candidato) & bit:
                self._candidato ^= bit
                self._desde[k] = ahora
            if (self._candidato ^ self._estable) & bit and ahora - self._desde[k] + _HOLGURA >= self.rebote(n):
                self._estable ^= bit
                nivel = 1 if self._estable & bit else 0
                self._activa_desde[k] = self._desde[k] if nivel else None
                self._mantenidas[k] = 0
                with self._cerrojo:
                    avisos = list(self._avisos.get((n, nivel), ()))
                if not self._llamar(avisos):
                    return
            desde = self._activa_desde[k]
            if desde is None:
                continue
            with self._cerrojo:
                mantener = list(self._mantener.get(n, ()))
            # The hold functions in the order of their times, each once per activation.
            pendientes = sorted(range(len(mantener)), key=lambda i: mantener[i][0])
            for i in pendientes:
                if self._mantenidas[k] >> i & 1 or ahora - desde + _HOLGURA < mantener[i][0]:
                    continue
                self._mantenidas[k] |= 1 << i
                if not self._llamar([mantener[i][1]]):
                    return

    def _llamar(self, avisos: List[Aviso]) -> bool:
        """Runs the functions in order; False once the watching was stopped."""
        for aviso in avisos:
            if self._parar.is_set():
                return False
            try:
                aviso()
            except Exception:
                traceback.print_exc(file=sys.stderr)
        return not self._parar.is_set()


class Entrada:
    """Input ``n`` (1..8) of the board: a limit switch of the crane, or whatever is wired
    to it. ``activa`` reads it; the waits return True as soon as it is so, False at the
    time-out (seconds; None: no limit); Ctrl+C and SIGTERM stop them. ``rebote`` (seconds,
    0 by default) is the debounce time of the functions given to it: a change counts once
    the new level has held that long, so a switch's bounces call nothing."""

    def __init__(self, placa: "Placa", n: int) -> None:
        self.placa = placa
        self.n = n

    def __repr__(self) -> str:
        return "<Entrada %d %s>" % (self.n, "activa" if self.activa else "inactiva")

    @property
    def activa(self) -> bool:
        """True when the input is active, from one read."""
        return self.placa.entrada(self.n)

    @property
    def rebote(self) -> float:
        """The debounce time in seconds of this input's functions (0: every change)."""
        return self.placa.vigia.rebote(self.n)

    @rebote.setter
    def rebote(self, segundos: float) -> None:
        from .placa import _segundos
        self.placa.vigia.poner_rebote(self.n, _segundos(segundos, "rebote"))

    def espera_activa(self, timeout: Optional[float] = None) -> bool:
        """Waits until the input is active (as :meth:`Placa.espera_on`)."""
        return self.placa.espera_on(self.n, timeout)

    def espera_inactiva(self, timeout: Optional[float] = None) -> bool:
        """Waits until the input is inactive (as :meth:`Placa.espera_off`)."""
        return self.placa.espera_off(self.n, timeout)

    def cuando_activa(self, aviso: Optional[Callable[..., object]]) -> Optional[Callable[..., object]]:
        """Calls ``aviso`` each time the input becomes active, on the package's thread:
        with the input (``aviso(entrada)``) when it takes an argument, else with nothing;
        None forgets the functions given. Returns ``aviso``, so it serves as a decorator."""
        self.placa.vigia.poner(self.n, 1, None if aviso is None else
                               _llamada(aviso, self, "cuando_activa"))
        return aviso

    def cuando_inactiva(self, aviso: Optional[Callable[..., object]]) -> Optional[Callable[..., object]]:
        """Calls ``aviso`` each time the input becomes inactive; as :meth:`cuando_activa`."""
        self.placa.vigia.poner(self.n, 0, None if aviso is None else
                               _llamada(aviso, self, "cuando_inactiva"))
        return aviso

    def cuando_mantenida(self, aviso: Optional[Callable[..., object]],
                         segundos: float = 1.0) -> Optional[Callable[..., object]]:
        """Calls ``aviso`` once each time the input has stayed active ``segundos`` (a
        button held down); as :meth:`cuando_activa`. None forgets this input's hold
        functions."""
        from .placa import _segundos
        s = _segundos(segundos, "segundos")
        self.placa.vigia.poner_mantenida(self.n, s, None if aviso is None else
                                         _llamada(aviso, self, "cuando_mantenida"))
        return aviso
