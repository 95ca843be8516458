// The io client's TLS transport, IO_BOARD=tls://HOST:PORT: connects, checks the server's
// certificate against the fingerprint pinned for HOST:PORT (the first connection pins
// it, in the user's folder, file servidores_conocidos, 0600; a changed one is refused with
// one line), and hands back one end of a socket pair that a thread of its own pumps to
// and from TLS, so the stream client sees a plain descriptor as for unix: and fd:.
// The token comes from IO_BOARD_TOKEN, else from the file IO_BOARD_TOKEN_FILE (ours,
// 0600): never from the command line.
#pragma once

#include <string>

// The descriptor, or -1 with the one line to say (without "io: ") in `error`.
int cliente_tls_abrir(const char* destino, std::string* error);

// The token for a network server, "" when none is set (then `error` says why when one was
// set but could not be read).
std::string cliente_tls_ficha(std::string* error);
