// SPDX-License-Identifier: MIT
// Who may use the network server: tokens the teacher made, each with a role and a name.
// Only their SHA-256 is kept (in memory, and in the user's folder for tokens that outlive
// a run); a presented token is hashed and compared in constant time. Repeated failures
// from one peer address are slowed down. Safe from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum RolFicha { FICHA_NINGUNA = 0, FICHA_ALUMNO = 1, FICHA_DOCENTE = 2, FICHA_ESPECTADOR = 3 };

// The class code's name among the tokens (a student's token, shared by the whole class).
constexpr const char* FICHAS_NOMBRE_CODIGO = "class";

// A new random token of `largo` characters from an alphabet with no look-alikes (5 bits
// each), in groups of four split by '-' when `grupos`. Empty when no randomness is had.
std::string fichas_nueva(int largo, bool grupos);

// Adds a token (its hash only). At most FICHAS_MAXIMO; false when full.
constexpr int FICHAS_MAXIMO = 256;
bool fichas_anadir(const std::string& ficha, RolFicha rol, const std::string& nombre);
void fichas_vaciar();
// Drops every token of `rol` (a new class list replaces the last one's students).
void fichas_quitar_rol(RolFicha rol);

// The role of a presented token (any bytes), FICHA_NINGUNA when it is none of ours;
// the token's name in *nombre.
RolFicha fichas_comprobar(const uint8_t* ficha, size_t n, std::string* nombre);

// The kept tokens (hashes, roles, names), one per line, as read and written to the user's
// folder. Lines of any other form are ignored.
std::string fichas_texto();
void fichas_leer_texto(const std::string& texto);

// A failed token from `direccion`: the milliseconds to wait before answering it (0 for
// the first, then doubling, at most 8 s), and how many failures in a row it has.
int32_t fichas_fallo(const std::string& direccion, int32_t* seguidos);
void fichas_acierto(const std::string& direccion);
