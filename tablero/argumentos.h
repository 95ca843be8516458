// SPDX-License-Identifier: MIT
// The kinds of argument several verbs take, checked by CLI11 before anything is done.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>

// A path that is not empty.
CLI::Validator no_vacio();
// on or off.
CLI::Validator encendido();
// A number in minimo..maximo, or "off".
CLI::Validator numero_u_off(int64_t minimo, int64_t maximo);
