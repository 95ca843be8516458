# SPDX-License-Identifier: MIT
"""The package's messages in the locale's language: English, or Spanish when the locale
asks for it, as the project's tools choose (``LANGUAGE``, ``LC_ALL``, ``LC_MESSAGES``,
``LANG``, the first one set; ``LANGUAGE=es`` gives Spanish). A small table rather than a
catalogue, so that the package needs no compiled file beside it; a test checks that every
message the package says has its translation here."""
from __future__ import annotations

import os
from typing import Dict

__all__ = ["t", "idioma", "ES"]


def idioma() -> str:
    """``"es"`` or ``"en"``, from the environment as it is now."""
    for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
        valor = os.environ.get(variable)
        if not valor:
            continue
        for nombre in valor.split(":"):
            codigo = nombre.split(".")[0].split("_")[0].split("@")[0].lower()
            if codigo == "es":
                return "es"
            if codigo in ("en", "c", "posix"):
                return "en"
        if variable != "LANGUAGE":
            return "en"
    return "en"


def t(texto: str) -> str:
    """``texto`` (an English message, maybe with ``%`` fields) in the locale's language."""
    if idioma() == "es":
        return ES.get(texto, texto)
    return texto


# English -> Spanish. The fields (%s, %d, %r) stay in the same order.
ES: Dict[str, str] = {
    # carga
    "%s is not a shared library (neither ELF nor PE)":
        "%s no es una biblioteca compartida (ni ELF ni PE)",
    "not set": "sin definir",
    "the path given": "la ruta dada",
    "beside the package": "junto al paquete",
    "the checkout's build tree": "la compilación de la copia del proyecto",
    "the system's libraries": "las bibliotecas del sistema",
    "%s not found. Looked in:\n%s\nBuild the project (cmake --build build), install the "
    "package (apt install ./ruzi_*.deb, or pip from the checkout after building), or set %s "
    "to the library's path.":
        "no se encuentra %s. Buscada en:\n%s\nCompile el proyecto (cmake --build build), "
        "instale el paquete (apt install ./ruzi_*.deb, o pip desde la copia tras compilar) "
        "o ponga en %s la ruta de la biblioteca.",
    "%s: no such library (the path given)": "%s: no existe esa biblioteca (la ruta dada)",
    "$%s names %s, which does not exist: correct the variable, or unset it to look in the "
    "usual places":
        "$%s nombra %s, que no existe: corrija la variable, o quítela para buscar en los "
        "lugares de siempre",
    "cannot read the library file %s: %s": "no se puede leer el archivo de biblioteca %s: %s",
    "cannot load %s: %s": "no se puede cargar %s: %s",
    "%s is a Linux (ELF) library; on Windows load primitivas_talda.dll":
        "%s es una biblioteca de Linux (ELF); en Windows cargue primitivas_talda.dll",
    "%s is a %s-bit library (%s) and this Python is %d-bit (%s): use a library built for "
    "this Python, or a Python of the library's kind":
        "%s es una biblioteca de %s bits (%s) y este Python es de %d bits (%s): use una "
        "biblioteca compilada para este Python, o un Python de la clase de la biblioteca",
    "%s is built for %s and this Python runs on %s":
        "%s está compilada para %s y este Python funciona en %s",
    "%s is not a Windows DLL (no PE header)": "%s no es una DLL de Windows (sin cabecera PE)",
    "%s is a Windows DLL (%s, %d-bit); on this system load %s from a native build":
        "%s es una DLL de Windows (%s, %d bits); en este sistema cargue %s de una "
        "compilación nativa",
    "%s is a %d-bit DLL (%s) and this Python is %d-bit (%s): primitivas_talda.dll needs a "
    "32-bit Python":
        "%s es una DLL de %d bits (%s) y este Python es de %d bits (%s): "
        "primitivas_talda.dll necesita un Python de 32 bits",
    # placa
    "the simulated board's file cannot be used (the reason is on standard error); set "
    "IO_SIM_FILE to a board file of yours":
        "no se puede usar el archivo de la placa simulada (el motivo está en la salida de "
        "errores); ponga en IO_SIM_FILE un archivo de placa suyo",
    "the board cannot be used (the reason is on standard error; 'tablero board' says which "
    "board this PC gives); for the simulated board, set IO_SIM_FILE to a board file of yours":
        "no se puede usar la placa (el motivo está en la salida de errores; 'tablero board' "
        "dice qué placa da este PC); para la placa simulada, ponga en IO_SIM_FILE un archivo "
        "de placa suyo",
    "no board at IO_BOARD=%s: it does not answer (comprobar_placa(1) says why); unset "
    "IO_BOARD to use the simulated board":
        "no hay placa en IO_BOARD=%s: no responde (comprobar_placa(1) dice por qué); "
        "quite IO_BOARD para usar la placa simulada",
    "the outputs are not known before this program writes them: call apagar() first to "
    "start with every output off":
        "las salidas no se conocen antes de que este programa las escriba: llame primero a "
        "apagar() para empezar con todas apagadas",
    "%s must be an integer %d..%d, got %s %r": "%s debe ser un entero %d..%d, no %s %r",
    "%s must be %d..%d, got %d": "%s debe estar en %d..%d, no %d",
    "%s must be a number of seconds >= 0, got %s %r":
        "%s debe ser un número de segundos >= 0, no %s %r",
    "%s must be a number of seconds >= 0, got %r": "%s debe ser un número de segundos >= 0, no %r",
    "%s must be 1..3 for a raw reading: the library reads channel 4 in volts only "
    "(voltios(4))":
        "%s debe estar en 1..3 para una lectura en bruto: la biblioteca lee el canal 4 solo "
        "en voltios (voltios(4))",
    "%s must be Sentido.DERECHA, IZQUIERDA or PARADO ('D', 'I', 'P'), got %r":
        "%s debe ser Sentido.DERECHA, IZQUIERDA o PARADO ('D', 'I', 'P'), no %r",
    # grua
    "there is no motor named %r: the crane's motors are %s (or a number 1 to 4)":
        "no hay ningún motor llamado %r: los motores de la grúa son %s (o un número del 1 al 4)",
    "a motor is a number 1 to 4 or a crane's name (%s), not %s %r":
        "un motor es un número del 1 al 4 o un nombre de la grúa (%s), no %s %r",
    "there is no motor %d: the board has motors 1 to 4":
        "no hay motor %d: la placa tiene los motores del 1 al 4",
    "there is no input named %r: the crane's limits are %s (or a number 1 to 8)":
        "no hay ninguna entrada llamada %r: los límites de la grúa son %s (o un número del 1 al 8)",
    "an input is a number 1 to 8 or a crane's name (%s), not %s %r":
        "una entrada es un número del 1 al 8 o un nombre de la grúa (%s), no %s %r",
    "there is no input %d: the board has inputs 1 to 8":
        "no hay entrada %d: la placa tiene las entradas del 1 al 8",
    "an output line is a number 1 to 8, not %s %r":
        "una línea de salida es un número del 1 al 8, no %s %r",
    "there is no output line %d: the board has lines 1 to 8":
        "no hay línea de salida %d: la placa tiene las líneas del 1 al 8",
    "an analog channel is a number 1 to 4, not %s %r":
        "un canal analógico es un número del 1 al 4, no %s %r",
    "there is no channel %d: the board has channels 1 to 4":
        "no hay canal %d: la placa tiene los canales del 1 al 4",
    # entradas
    "%s takes a function, not %s %r": "%s recibe una función, no %s %r",
    "%s takes a function of the input or of nothing; %s needs %d arguments":
        "%s recibe una función de la entrada o de nada; %s necesita %d argumentos",
    # principiante
    "%s: stopped by Ctrl+C": "%s: detenido con Ctrl+C",
    "outputs": "salidas",
    "inputs": "entradas",
    "channels 1-4": "canales 1-4",
    # __main__
    "board: %s": "placa: %s",
    "simulated (IO_SIM_FILE=%s)": "simulada (IO_SIM_FILE=%s)",
    "default": "la predeterminada",
    "the one this PC's setting names ('tablero board' says which), else %s":
        "la que nombra el ajuste de este PC ('tablero board' dice cuál), si no %s",
    # primitivas
    "%s must be an integer, got %s": "%s debe ser un entero, no %s",
    "%s must fit a signed 32-bit integer, got %d": "%s debe caber en un entero de 32 bits con signo, no %d",
    "%s must be a number of seconds, got %s": "%s debe ser un número de segundos, no %s",
    "%s must hold 4 motor codes, got %d": "%s debe tener 4 códigos de motor, no %d",
    "%s must be one character such as 'D', got %r": "%s debe ser un carácter como 'D', no %r",
    "%s must be an 8-bit character such as 'D', got %r":
        "%s debe ser un carácter de 8 bits como 'D', no %r",
    "%s has no primitive %s: not a primitivas_talda library":
        "%s no tiene la primitiva %s: no es una biblioteca primitivas_talda",
    # simulado
    "%s not found (it lies beside %s)": "no se encuentra %s (va junto a %s)",
    "%s offers another version of the simulated board's interface (%d) than this package "
    "reads (%d)":
        "%s ofrece otra versión de la interfaz de la placa simulada (%d) que la que lee este "
        "paquete (%d)",
    "%s must be a number 0..1, got %r": "%s debe ser un número 0..1, no %r",
    "cannot use the board file %s (the reason is on standard error)":
        "no se puede usar el archivo de placa %s (el motivo está en la salida de errores)",
    "%s must be an integer %d..%d, got %r": "%s debe ser un entero %d..%d, no %r",
    "%s has no %s: not the project's simulated board (a real port library, or an older build)":
        "%s no tiene %s: no es la placa simulada del proyecto (una biblioteca de puerto real, "
        "o una compilación más antigua)",
    "$IO_SIM_FILE or the default": "$IO_SIM_FILE o el predeterminado",
}
