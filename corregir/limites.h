// What one run may use: the scenario's [programa] sets them; these are the defaults.
#pragma once

#include <cstdint>

struct Limites {
  int64_t cpu_s = 60;               // CPU seconds, per process (RLIMIT_CPU)
  int64_t memoria = 512LL << 20;    // bytes of data per process (RLIMIT_DATA)
  int32_t procesos = 64;            // processes and threads of the run at once (RLIMIT_NPROC)
  int64_t archivo = 4LL << 20;      // bytes per file it writes, its output included (RLIMIT_FSIZE)
  int64_t carpeta = 64LL << 20;     // bytes in its own folder (watched from outside)
  int32_t archivos = 1000;          // entries in its own folder (watched from outside)
  int64_t tmp = 16LL << 20;         // bytes in each of its /tmp and /dev/shm (tmpfs size)
  int32_t descriptores = 256;       // open files at once (RLIMIT_NOFILE)
};

