# SPDX-License-Identifier: MIT
"""Promises of the protocol page that our client does not keep yet: run by hand
(python3 -m unittest hallazgos), not registered, until it keeps them."""

import time
import unittest

from flujo import ERROR, LOTE, trama


class RetenidoSinFin(unittest.TestCase):
    def test_retenido_sin_fin_no_cuelga(self):
        # A server that sends RETENIDO for ever: a shared server lets every hold go after
        # 2 s and a batch lasts at most 23 x 255 ms, so a client that waits longer than
        # that plus its answer time is hung by the server.
        import threading

        from flujo import RETENIDO
        from par import Par, ejecutar

        def responder(par, tipo, datos):
            if tipo == LOTE and not par.hecho and any(
                    datos[i] & 0xF0 == 0x10 for i in range(1, len(datos), 2)):
                par.hecho = True

                def sin_fin():
                    for _ in range(64):
                        if par.parar:
                            return
                        par.enviar(trama(RETENIDO))
                        time.sleep(0.25)
                threading.Thread(target=sin_fin, daemon=True).start()
                return b""
            return None
        p = Par(responder)
        p.hecho = False
        self.addCleanup(p.cerrar)
        estado, salida, error, tiempo = ejecutar(p, "inputs", espera=40)
        self.assertLess(tiempo, 2 + 23 * 0.255 + 1 + 1)


class EscrituraRechazada(unittest.TestCase):
    def test_apagar_rechazado_se_envia_otra_vez_enseguida(self):
        # The served board reports our "all off" batch garbled (ERROR 1) while the program
        # sleeps: the client must send it again within its answer time, not at its next
        # read, or the motors run on while the program believes them stopped.
        from par import Par, ejecutar

        def responder(par, tipo, datos):
            if tipo == LOTE and datos[1:] == bytes([0x02, 0x07, 0x00, 0x00]) and not par.hecho:
                par.hecho = True
                par.rechazo = time.monotonic() - par.inicio
                return trama(ERROR, [1, LOTE])
            return None
        p = Par(responder)
        p.hecho = False
        self.addCleanup(p.cerrar)
        estado, salida, error, _ = ejecutar(p, "outputs", "5", "wait", "500", "off", "wait", "3000",
                                            "inputs")
        apagados = [t for t, tipo, d in p.recibidas
                    if tipo == LOTE and d[1:] == bytes([0x02, 0x07, 0x00, 0x00])]
        self.assertEqual(len(apagados), 2)
        self.assertLess(apagados[1] - p.rechazo, 1.5)


if __name__ == "__main__":
    unittest.main()
