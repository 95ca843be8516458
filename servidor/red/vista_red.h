// SPDX-License-Identifier: MIT
// The live view: an HTTPS server of our own bounds (http_vista.h, the network server's
// certificate) with one page (pagina_vista.h) and its Server-Sent Events. Anyone with one of the
// class's tokens (watch-only, student, teacher) may watch; only the teacher's may stop everything
// and end turns. A token is typed once into the page and traded for a session cookie (HttpOnly,
// Secure, SameSite=Strict). One collector thread reads the served board's file (the board as it is,
// its change log) and the turns; every watcher's own thread only writes what the collector made, so
// a slow or stalled watcher holds nobody up (its connection is cut after 2 s of not reading) and
// the board's lock is taken by one reader, never by watchers.
#pragma once

#include <cstdint>
#include <string>

// Starts the view on direccion:puerto (0: the system picks one) in threads of its own.
// False with a reason. The port it got in *puerto_real.
bool vista_arrancar(const std::string& direccion, int32_t puerto, const std::string& certificado,
                    const std::string& clave, int32_t* puerto_real, std::string* error);
void vista_parar();
