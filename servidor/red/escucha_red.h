// SPDX-License-Identifier: MIT
// What the network server's two ports (the drive port and the live view) share: the
// listening socket and the TLS context they serve with.
#pragma once

#include <cstdint>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

// A TCP socket listening on a numeric ADDRESS and PORT (0: a free one), with a queue of
// `cola` connections not yet accepted, close-on-exec (and non-blocking when asked). Returns
// it and sets *puerto_real, or -1 with *error ("ADDRESS: not a numeric address (...)",
// "ADDRESS:PORT: the system's reason").
int red_socket_escucha(const std::string& direccion, int32_t puerto, int32_t cola,
                       bool no_bloqueante, int32_t* puerto_real, std::string* error);

// A server's TLS context from its certificate and key files: TLS 1.2 at least, no
// renegotiation. Null when they cannot be used.
SSL_CTX* red_contexto_servidor(const std::string& certificado, const std::string& clave);
