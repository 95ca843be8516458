"""An input of the board as an object: :class:`Entrada`, with its waits and the functions
to call when it changes, which a thread of the package runs (:class:`Vigia`).

    placa = Placa()
    limite = placa.sensor(2)

    @limite.cuando_activa
    def parar() -> None:
        placa.motor(1).parar()

    placa.motor(1).derecha()
    limite.espera_activa(timeout=10)
"""
from __future__ import annotations

import atexit
import sys
import threading
import traceback
from typing import TYPE_CHECKING, Callable, Dict, List, Optional, Tuple

from . import apagado, reloj
from . import primitivas as p

if TYPE_CHECKING:
    from .placa import Placa

__all__ = ["Entrada", "Vigia", "Aviso"]

Aviso = Callable[[], object]  # a function called with no arguments

INTERVALO_VIGIA = 0.01  # seconds between two reads of the inputs by the watching thread


class Vigia:
    """The thread that reads the eight inputs every :data:`INTERVALO_VIGIA` while some
    function waits for a change, and calls it on the change (in that thread, one after
    another, in the order they were given). An exception in such a function is printed and
    the watching goes on. On the fixture's stopped clock there is no thread: the clock runs
    the same check after each step of a wait (:func:`reloj.al_pasar`)."""

    def __init__(self) -> None:
        self._cerrojo = threading.Lock()
        self._avisos: Dict[Tuple[int, int], List[Aviso]] = {}
        self._hilo: Optional[threading.Thread] = None
        self._parar = threading.Event()
        self._anterior = 0  # the inputs at the stopped clock's last check
        self._en_reloj = False  # the check is given to the stopped clock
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
            hay = bool(self._avisos)
            if hay and reloj.detenido():
                if not self._en_reloj:
                    self._parar.clear()
                    self._anterior = p.VE_INT()
                    self._en_reloj = True
                    reloj.al_pasar(self._revisar_en_reloj)
            elif hay and (self._hilo is None or not self._hilo.is_alive()):
                self._parar.clear()
                # Read here, not when the thread gets going: a change right after this
                # call is one to report.
                inicial = p.VE_INT()
                self._hilo = threading.Thread(target=self._vigilar, args=(inicial,),
                                              name="primitivas_talda", daemon=True)
                self._hilo.start()
        if not hay:
            self.parar()

    def parar(self) -> None:
        """Stops watching (the functions are forgotten) and waits for the thread to end,
        unless it is the caller."""
        with self._cerrojo:
            self._avisos.clear()
            hilo = self._hilo
            self._hilo = None
            if self._en_reloj:
                self._en_reloj = False
                reloj.al_pasar(self._revisar_en_reloj, poner=False)
        self._parar.set()
        if hilo is not None and hilo is not threading.current_thread():
            hilo.join(timeout=1)  # a function that never returns is not waited for

    def _vigilar(self, anterior: int) -> None:
        while not self._parar.wait(INTERVALO_VIGIA):
            ahora = p.VE_INT()
            self._avisar(anterior, ahora)
            anterior = ahora

    def _revisar_en_reloj(self) -> None:
        ahora = p.VE_INT()
        anterior, self._anterior = self._anterior, ahora
        self._avisar(anterior, ahora)

    def _avisar(self, anterior: int, ahora: int) -> None:
        """Calls the functions of each input that changed from ``anterior`` to ``ahora``."""
        cambio = ahora ^ anterior
        if not cambio:
            return
        for n in range(1, 9):
            if not cambio >> (n - 1) & 1:
                continue
            with self._cerrojo:
                avisos = list(self._avisos.get((n, ahora >> (n - 1) & 1), ()))
            for aviso in avisos:
                if self._parar.is_set():
                    return
                try:
                    aviso()
                except Exception:
                    traceback.print_exc(file=sys.stderr)


class Entrada:
    """Input ``n`` (1..8) of the board: a limit switch of the crane, or whatever is wired
    to it. ``activa`` reads it; the waits return True as soon as it is so, False at the
    time-out (seconds; None: no limit); Ctrl+C and SIGTERM stop them."""

    def __init__(self, placa: "Placa", n: int) -> None:
        self.placa = placa
        self.n = n

    def __repr__(self) -> str:
        return "<Entrada %d %s>" % (self.n, "activa" if self.activa else "inactiva")

    @property
    def activa(self) -> bool:
        """True when the input is active, from one read."""
        return self.placa.entrada(self.n)

    def espera_activa(self, timeout: Optional[float] = None) -> bool:
        """Waits until the input is active (as :meth:`Placa.espera_on`)."""
        return self.placa.espera_on(self.n, timeout)

    def espera_inactiva(self, timeout: Optional[float] = None) -> bool:
        """Waits until the input is inactive (as :meth:`Placa.espera_off`)."""
        return self.placa.espera_off(self.n, timeout)

    def cuando_activa(self, aviso: Optional[Aviso]) -> Optional[Aviso]:
        """Calls ``aviso()`` each time the input becomes active, on the package's thread;
        None forgets the functions given. Returns ``aviso``, so it serves as a decorator."""
        self.placa.vigia.poner(self.n, 1, aviso)
        return aviso

    def cuando_inactiva(self, aviso: Optional[Aviso]) -> Optional[Aviso]:
        """Calls ``aviso()`` each time the input becomes inactive; as :meth:`cuando_activa`."""
        self.placa.vigia.poner(self.n, 0, aviso)
        return aviso

