// SPDX-License-Identifier: MIT
// The io client's TLS transport, IO_BOARD=tls://HOST:PORT: connects, checks the server's
// certificate against the fingerprint pinned for HOST:PORT (the first connection pins
// it, in the user's folder, file servidores_conocidos, 0600; a changed one is refused with
// one line), and hands back one end of a socket pair that a thread of its own pumps to
// and from TLS, so the stream client sees a plain descriptor as for unix: and fd:.
// The pinning and the token are both clients' (conocidos_red.h, ficha_red.h).
#pragma once

#include <string>

// The descriptor, or -1 with the one line to say (without "io: ") in `error`.
int cliente_tls_abrir(const char* destino, std::string* error);

// Ends the pump of the descriptor cliente_tls_abrir gave (its peer then sees TLS closed)
// and waits for its thread, so that no thread of the io library runs once the stream is
// closed and the library may be unloaded; then the caller closes fd. Does nothing for
// another descriptor, or in a child process after fork (the thread is its parent's).
void cliente_tls_terminar(int fd);
