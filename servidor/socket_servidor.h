// SPDX-License-Identifier: MIT
// The Unix-domain socket a board server listens on, and the rules of its path:
// - the default is $XDG_RUNTIME_DIR/ruzi/tablero.sock (the folder made 0700), else
//   tablero.sock in the simulated board's private folder ($TMPDIR-or-/tmp/io-tablero-UID);
// - the socket is made with mode 0600 (umask while binding), in a folder that others
//   cannot write to (or a sticky one such as /tmp);
// - a lock file beside it (PATH.lock, 0600, flock held while serving) says which server
//   made which socket (its pid, the socket's device and inode): an existing socket is
//   removed only when the lock is free (its server is gone), the lock file names that
//   very socket and nothing answers on it. Anything else at the path (a file, a FIFO, a
//   link, a folder, someone else's socket, a live server) is refused and left as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct SocketServidor {
  int32_t fd;          // listening, non-blocking; -1 when none
  int32_t cerrojo_fd;  // the lock file, flock held
  dev_t dev;
  ino_t ino;
  char ruta[108];
  char ruta_cerrojo[128];
};

// The default socket path; false with the reason in error.
bool socket_servidor_ruta_defecto(char* ruta, size_t tam, char* error, size_t tam_error);

enum {
  SOCKET_BIEN = 0,
  SOCKET_AJENO = 1,   // something at the path (or its lock) that is not ours: left as it is
  SOCKET_EN_USO = 2,  // a live server of ours (pid in *otro_pid) or another program answers
  SOCKET_FALLO = 3    // the system said no (in error)
};
// Makes the socket at ruta and listens. On SOCKET_AJENO/SOCKET_EN_USO/SOCKET_FALLO,
// error holds one line and nothing at the path was changed.
int32_t socket_servidor_abrir(SocketServidor* s, const char* ruta, int64_t* otro_pid, char* error,
                              size_t tam_error);
// Stops listening; removes the socket (only when it is still the one made) and the lock file.
void socket_servidor_cerrar(SocketServidor* s);
