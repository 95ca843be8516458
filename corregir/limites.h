// SPDX-License-Identifier: MIT
// What one run may use: the scenario's [programa] sets them; these are the defaults.
#pragma once

#include <cstdint>

// Address space a process has beyond its memory limit, for its code, its libraries and the
// stacks they reserve: with it, no shared mapping (MAP_SHARED, memfd, a file) passes the limit.
constexpr int64_t MEMORIA_DEL_CODIGO = 64LL << 20;

struct Limites {
  int64_t cpu_s = 60;  // CPU seconds, per process (RLIMIT_CPU)
  int64_t memoria =
      512LL << 20;        // bytes of memory per process: data (RLIMIT_DATA), and all of
                          // its mappings, shared ones too, beyond MEMORIA_DEL_CODIGO (RLIMIT_AS)
  int32_t procesos = 64;  // processes and threads of the run at once (RLIMIT_NPROC)
  int64_t archivo = 4LL << 20;   // bytes per file it writes, its output included (RLIMIT_FSIZE)
  int64_t carpeta = 64LL << 20;  // bytes in its own folder (its tmpfs's size)
  int32_t archivos = 1000;       // entries in its own folder (its tmpfs's inodes, or counted)
  int64_t tmp = 16LL << 20;      // bytes in each of its /tmp and /dev/shm (tmpfs size)
  int32_t descriptores = 256;    // open files at once (RLIMIT_NOFILE)
};
