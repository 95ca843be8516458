// SPDX-License-Identifier: MIT
// What the network server's two ports (the drive port and the live view) share: the
// listening socket, the accepting of its connections and the TLS context they serve with.
#pragma once

#include <cstdint>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
struct sockaddr_storage;

// A TCP socket listening on a numeric ADDRESS and PORT (0: a free one), with a queue of
// `cola` connections not yet accepted, close-on-exec (and non-blocking when asked). Returns
// it and sets *puerto_real, or -1 with *error ("ADDRESS: not a numeric address (...)",
// "ADDRESS:PORT: the system's reason").
int red_socket_escucha(const std::string& direccion, int32_t puerto, int32_t cola,
                       bool no_bloqueante, int32_t* puerto_real, std::string* error);

// A server's TLS context from its certificate and key files: TLS 1.2 at least, no
// renegotiation. Null when they cannot be used.
SSL_CTX* red_contexto_servidor(const std::string& certificado, const std::string& clave);

// The next connection on a listening socket, waited for 200 ms at most, non-blocking and
// close-on-exec, with its peer's address as text ("127.0.0.3", "::1"). -1 when none came;
// when this process ran out of descriptors, after a short pause, so that a flood of
// connections does not spin the caller's loop.
int red_aceptar(int escucha, std::string* quien);

// A peer's address as text ("?" for a family that is not IP).
std::string red_texto_direccion(const sockaddr_storage& a);
