// SPDX-License-Identifier: MIT
// What follows tls:// as both clients (OpenSSL, Schannel) read it, and their one rule for a
// server that turns a connection away before TLS.
#pragma once

#include <string>

// "HOST:PORT", "[v6]:PORT" into its parts; false when it is neither.
bool red_partir_destino(const std::string& destino, std::string& host, std::string& puerto);

// The server's name in the known-hosts file and in the client's lines: HOST:PORT, an IPv6
// address in brackets.
std::string red_quien(const std::string& host, const std::string& puerto);

// One try of TCP and the TLS handshake: true when connected; false with a reason in
// `error`, and *apartada when the server closed the connection before a byte of TLS.
typedef bool (*IntentoTls)(void* datos, bool* apartada, std::string* error);

// A network server that has as many connections without a token as it takes closes a new
// one at once, before TLS: each of those places frees within 2 s, so `intento` is tried
// again for up to 5 s before the program is told. True when one try connected.
bool red_reintentar(IntentoTls intento, void* datos, std::string* error);
