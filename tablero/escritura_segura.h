// SPDX-License-Identifier: MIT
// Writing a file the user named, whole or not at all: the text goes to a new temporary
// file beside it, is flushed to disk, and only then takes the name. A failure leaves the
// named path as it was and no temporary behind.
#pragma once

#include <string>

// False with a reason in *error (the path and the system's words) on failure.
bool escribir_entero(const std::string& ruta, const std::string& texto, std::string* error);
