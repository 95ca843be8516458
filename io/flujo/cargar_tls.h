// SPDX-License-Identifier: MIT
// The TLS transport's module (tabla_tls.h), loaded the first time it is asked for.
#pragma once

#include <cstdint>

#include "tabla_tls.h"

// The module's table, loading it (once: kept for the process's life, since its pump
// thread may outlive a stream) beside the module that holds the stream client, as the
// board binding loads libio.so (plataforma.h: the same checks, each refusal named). Null
// with the one line to say (without "io: ") in error when it is missing, refused, or of
// another version.
const TablaTls* tls_cargar(char* error, int32_t largo);
