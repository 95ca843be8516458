// SPDX-License-Identifier: MIT
// The board file as the verbs attach it: the file asked for, a look at it before it is
// attached, and the end of a verb whose board calls may have found the board unusable.
#pragma once

#include <cstdint>
#include <string>

// --file, empty for $IO_SIM_FILE or the default board file.
extern std::string archivo_pedido;

// True when one of this thread's board calls since `antes` (tablero_omitidos) found
// the board unusable: then said, and the verb is not reported as done.
bool omitido(uint32_t antes, const char* verbo);

// The file the tool would attach, looked at before attaching (Linux: a real file): a
// board file of another version cannot have its trace read (`de_version`: trace,
// watch), since attaching makes it a new board. A file that holds something else is left
// to the attach, which refuses it untouched with the board's one message for it.
// False, with the reason on standard error, when the tool must stop.
bool archivo_usable(const std::string& pedida, bool de_version);

// archivo_usable, then the attach of the file asked for: false when the verb ends with
// exit status 1 (the reason said).
bool adjuntar(bool de_version);

// The end of a verb that reads or changes the board: its values were read before
// anything is printed, so nothing is shown that the board did not give and no change is
// reported done that did not reach it. Returns the verb's exit status.
int terminar(uint32_t antes, const char* verbo, const std::string& salida);
