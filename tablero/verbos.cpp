// SPDX-License-Identifier: MIT
#include "verbos.h"

#include "traduccion.h"

// Ties each verb's name and summary to the function that declares its arguments and the one that
// runs it. main() goes through the table in order, calls preparar for every entry before parsing,
// and then correr for the one chosen; help takes its list of accepted names from here too.
// Position 0 matters: it is the verb run when none is named. Summaries are only marked with N_
// here, and main() translates them when it registers the verb.
const VerboTablero VERBOS_TABLERO[] = {
    {"show", N_("everything (the default verb)"), preparar_show, correr_show},
    {"get", N_("one value"), preparar_get, correr_get},
    {"set", N_("change the board"), preparar_set, correr_set},
    {"force", N_("hold an input over the model and its own value"), preparar_force, correr_force},
#ifdef _WIN32
    {"write", N_("a register write, as io.dll makes it"), preparar_write, correr_write},
#else
    {"write", N_("a register write, as libio.so makes it"), preparar_write, correr_write},
#endif
    {"read", N_("a register read"), preparar_read, correr_read},
    {"trace", N_("the traced accesses in time, decoded (the newest COUNT)"), preparar_trace,
     correr_trace},
    {"clear", N_("empty the trace and the change log"), preparar_clear, correr_clear},
    {"watch", N_("print each change, time-stamped, until Ctrl+C, COUNT lines or MS"),
     preparar_watch, correr_watch},
#ifdef _WIN32
    {"servir",
     N_("serve the board on a named pipe to io clients (IO_BOARD=pipe:NAME), until Ctrl+C"),
     preparar_servir, correr_servir},
#else
    {"servir", N_("serve the board on a socket to io clients (IO_BOARD=unix:PATH), until Ctrl+C"),
     preparar_servir, correr_servir},
#endif
    {"reset", N_("the board at power-on"), preparar_reset, correr_reset},
    {"board", N_("the board this user's programs get, and where that was set"), preparar_board,
     correr_board},
#ifndef _WIN32
    {"probe", N_("what is at the end of a serial device (the USB bridge), driving nothing"),
     preparar_probe, correr_probe},
#endif
    {"help", N_("this help, or a verb's"), preparar_help, correr_help},
};
// Counted from the table itself, so the entries left in or out for each platform are followed
// without a number to keep in step.
const int32_t NUM_VERBOS_TABLERO = static_cast<int32_t>(sizeof VERBOS_TABLERO /
                                                        sizeof VERBOS_TABLERO[0]);
