// SPDX-License-Identifier: MIT
// Board problems said to a person: a line on standard error everywhere (aviso_linea); in a windowed
// Windows program (Ruzi.exe, the panel: GUI subsystem, where standard error goes nowhere)
// also in a message box of its own, shown once per text, from a thread of its own so that
// a board operation is never held up while it is open. Console tools only print.
// aviso_posix.cpp, aviso_win32.cpp.
#pragma once

// Formats the line like printf and says it (a newline is added). `consejo`, what to do
// about it, is shown under the line in the window; null for none.
void aviso_problema(const char* consejo, const char* formato, ...)
    __attribute__((format(printf, 2, 3)));

// A line on standard error like printf (a newline is added), as a console shows it: on
// Windows the text (UTF-8, the catalogue's) goes to a console as UTF-16, whatever its code
// page; elsewhere, and to a file or a pipe, as it is.
void aviso_linea(const char* formato, ...) __attribute__((format(printf, 1, 2)));

// Waits until a window that aviso_problema opened is closed (a program that ends at once
// after a problem, so that the person reads it first). Returns at once when none is open.
void aviso_esperar();

// True when this process shows problems in a window (a windowed Windows program, unless
// RUZI_AVISO_VENTANA=0 asks it not to).
bool aviso_en_ventana();
