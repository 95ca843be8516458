// SPDX-License-Identifier: MIT
// The io client's TLS transport on Windows, IO_BOARD=tls://HOST:PORT over Windows' own TLS
// (Schannel) on a Winsock socket: TLS 1.2, the server's self-signed certificate checked by
// its pinned fingerprint only (conocidos_red.h, as the OpenSSL client on Linux does). The
// stream client calls it as it calls a pipe, always under its one lock, so no thread of
// its own runs here. Schannel never renegotiates on its own: a server that asks for it
// (the board server never does) ends the stream.
#pragma once

#include <cstdint>
#include <string>

struct ConexionTls;

// Connected and pinned, or null with the one line to say (without "io: ") in `error`.
ConexionTls* schannel_abrir(const char* destino, std::string* error);

// Up to max bytes, waiting at most ms for the first: >0 read, 0 nothing in time, -1 the
// stream closed (close_notify included) or failed.
int32_t schannel_leer(ConexionTls* c, uint8_t* buf, int32_t max, int32_t ms);

// All n bytes within ms, or false.
bool schannel_escribir(ConexionTls* c, const uint8_t* datos, int32_t n, int32_t ms);

// Closes the socket and frees the TLS state (sends nothing: the protocol's ADIOS has said
// the end, and a process's end must not wait on the network).
void schannel_cerrar(ConexionTls* c);
