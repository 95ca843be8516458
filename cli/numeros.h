// SPDX-License-Identifier: MIT
// Numbers on the command lines of every tool: decimal, or hex written 0x..., or binary
// written 0b...; never octal, so a leading zero is just a zero (010 is ten). Anything else
// in the text (a sign where none is allowed, blanks, a bare prefix, trailing letters) is
// an error.
#pragma once

#include <cstdint>
#include <string>

// True and *valor when `texto` is a whole number in minimo..maximo. A '-' is taken only
// when minimo is below zero, and only before decimal digits.
bool numero_leer(const std::string& texto, int64_t minimo, int64_t maximo, int64_t* valor);

// "" when `texto` is a whole number in minimo..maximo, else what is wrong, in the user's
// language: "'on' is not a number in 0..255 (decimal, 0x hex or 0b binary)", "'9' is
// outside 1..8", "'010' is 10, outside 1..8".
std::string numero_error(const std::string& texto, int64_t minimo, int64_t maximo);

// A real number (decimal, with an optional fraction) in minimo..maximo; no exponent, no
// "nan" or "inf".
bool real_leer(const std::string& texto, double minimo, double maximo, double* valor);

// "1..8", or "0..255 (decimal, 0x hex or 0b binary)" with `formas`.
std::string numero_rango(int64_t minimo, int64_t maximo, bool formas = false);
