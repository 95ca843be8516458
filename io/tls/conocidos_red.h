// SPDX-License-Identifier: MIT
// Pinning, the same for both clients: the server's fingerprint (huella_red.h) against the
// line of HOST:PORT in the file servidores_conocidos of the user's folder (carpeta_red.h).
#pragma once

#include <string>

// True when `huella` is the one pinned for `quien` (red_quien), or when none was and it is
// pinned now (one line said on stderr). False with the one line to say in `error`: a
// changed certificate, or a folder or file that cannot be used.
bool red_comprobar_huella(const std::string& quien, const std::string& huella, std::string* error);
