// SPDX-License-Identifier: MIT
// The lock file every serial program honours (minicom, picocom, cu, avrdude's wrappers):
// LCK..<the device's name> in the system's lock folder (/run/lock, else /var/lock), holding
// its owner's pid as the FHS writes it (ten characters, right-aligned, then a newline).
// POSIX only: a Windows COM port is exclusive by itself.
#pragma once

#include <cstddef>
#include <cstdint>

enum ResultadoCerrojo {
  CERROJO_TOMADO = 0,  // made, in archivo; ours until cerrojo_serie_soltar
  CERROJO_SIN = 1,     // no lock folder we may write: the device's own exclusion alone
  CERROJO_AJENO = 2    // a live program holds it (*dueno its pid; 0 when it cannot be read)
};

// Takes the lock of the serial device at ruta (a link is followed to the device it names,
// so every name of one device finds one lock). A lock whose pid is gone is replaced.
ResultadoCerrojo cerrojo_serie_tomar(const char* ruta, char* archivo, size_t tam, int32_t* dueno);

// The pid a live program holds the device's lock with, 0 when none does (or it cannot be
// told).
int32_t cerrojo_serie_dueno(const char* ruta);

// Removes a lock cerrojo_serie_tomar made, unless it is no longer ours (another program
// took it for a stale one and holds it now).
void cerrojo_serie_soltar(const char* archivo);
