# SPDX-License-Identifier: MIT
# falla: apagado al final
# Forgets to stop the motor. The package would switch it off when Python ends; the
# checker judges what the program itself did, so line 1 is still on at its end.
from primitivas_talda import M1, segundos

M1("I")
segundos(2)
