// SPDX-License-Identifier: MIT
// The benchmarks' board servers: `tablero servir` as a child process on a board file and
// a folder of this program's own, on a Unix socket or on TLS (with the live view).
#pragma once

#include <string>

struct ServidorBench {
  int pid = -1;
  std::string destino;  // IO_BOARD for a client: unix:PATH or tls://127.0.0.1:PORT
  int puerto_vista = 0;
  std::string ficha_mira;  // the watch-only token (TLS)
  std::string codigo;      // the class code (TLS)
};

// carpeta: a fresh folder (board file, socket, XDG_CONFIG_HOME under it).
bool bench_servidor(const std::string& carpeta, bool tls, ServidorBench& s);
void bench_parar(ServidorBench& s);
