// SPDX-License-Identifier: MIT
// Board throughput across processes: N processes run register sequences through the
// layer on one simulated board for a fixed time, flat out. Prints, per N, the total
// sequences per second (median of 5 runs, with min..max), its ratio to one process, and
// the voluntary context switches per sequence (how often a waiter slept). No code on the
// path calls sched_yield any more, so there is no yield to count. Then a holder is
// stopped with the board held, and the CPU time its waiters use while it stays stopped
// is measured: waiters that touch the board 100 times a second, as the panel does 20.
//   bench_procesos [SECONDS_PER_RUN]   (default 0.5)
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io.h"
#include "secuencias.h"
#include "tablero.h"

namespace {

double ahora_s() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Cuenta {
  long long secuencias;
  long long cambios_voluntarios;
};

// One child: output-latch writes and digital reads, alternately, until `fin`.
Cuenta trabajar(double fin) {
  struct rusage antes, despues;
  getrusage(RUSAGE_SELF, &antes);
  long long n = 0;
  while (ahora_s() < fin) {
    for (int i = 0; i < 64; ++i) {
      SALIDA_DIGITAL(i);
      VE_INT();
    }
    n += 128;
  }
  getrusage(RUSAGE_SELF, &despues);
  return Cuenta{n, despues.ru_nvcsw - antes.ru_nvcsw};
}

// N processes at once for `segundos`; the sum of their counts.
Cuenta una_vez(int n, double segundos) {
  int tubo[2];
  if (pipe(tubo) != 0) return Cuenta{0, 0};
  double inicio = ahora_s() + 0.05;
  std::vector<pid_t> hijos;
  for (int k = 0; k < n; ++k) {
    pid_t p = fork();
    if (p == 0) {
      while (ahora_s() < inicio) {
      }
      Cuenta c = trabajar(inicio + segundos);
      if (write(tubo[1], &c, sizeof c) != sizeof c) _exit(1);
      _exit(0);
    }
    hijos.push_back(p);
  }
  close(tubo[1]);
  Cuenta total{0, 0};
  Cuenta c;
  while (read(tubo[0], &c, sizeof c) == sizeof c) {
    total.secuencias += c.secuencias;
    total.cambios_voluntarios += c.cambios_voluntarios;
  }
  close(tubo[0]);
  for (pid_t p : hijos) waitpid(p, nullptr, 0);
  return total;
}

// A holder stopped with the board held; `n` waiters run sequences for `segundos` of wall
// time. Returns the CPU seconds the waiters used in all.
double cpu_con_dueno_detenido(int n, double segundos, long long* secuencias) {
  pid_t dueno = fork();
  if (dueno == 0) {
    cerrojo_tablero.lock();  // holds the board too
    raise(SIGSTOP);
    cerrojo_tablero.unlock();
    _exit(0);
  }
  int estado;
  waitpid(dueno, &estado, WUNTRACED);  // stopped, the board held
  int tubo[2];
  if (pipe(tubo) != 0) return -1;
  std::vector<pid_t> hijos;
  double fin = ahora_s() + segundos;
  for (int k = 0; k < n; ++k) {
    pid_t p = fork();
    if (p == 0) {
      long long m = 0;
      while (ahora_s() < fin) {
        VE_INT();
        ++m;
        usleep(10000);
      }
      if (write(tubo[1], &m, sizeof m) != sizeof m) _exit(1);
      _exit(0);
    }
    hijos.push_back(p);
  }
  close(tubo[1]);
  *secuencias = 0;
  long long m;
  while (read(tubo[0], &m, sizeof m) == sizeof m) *secuencias += m;
  close(tubo[0]);
  double cpu = 0;
  for (pid_t p : hijos) {
    struct rusage r;
    wait4(p, nullptr, 0, &r);
    cpu += r.ru_utime.tv_sec + r.ru_utime.tv_usec * 1e-6 + r.ru_stime.tv_sec +
           r.ru_stime.tv_usec * 1e-6;
  }
  kill(dueno, SIGKILL);
  waitpid(dueno, nullptr, 0);
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  double segundos = argc > 1 ? atof(argv[1]) : 0.5;
  if (!(segundos > 0)) segundos = 0.5;
  char ruta[256];
  snprintf(ruta, sizeof ruta, "/tmp/io-bench-procesos-%d.tablero", static_cast<int>(getpid()));
  setenv("IO_SIM_FILE", ruta, 1);
  if (LoadIODLL() != 0) {
    fprintf(stderr, "bench_procesos: no io library beside the program\n");
    return 1;
  }
  tablero_reiniciar();
  tablero_modelo(true);  // the board as a user gets it
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  printf(
      "board throughput, %.2f s per run, 5 runs, %ld processors (one sequence = an output-latch "
      "write "
      "or a digital read)\n",
      segundos, cpus);
  printf("  %-9s %14s %22s %8s %16s\n", "processes", "median seq/s", "min..max", "x 1 proc",
         "sleeps per seq");
  double uno = 0;
  for (int n : {1, 2, 4, 8, 16}) {
    std::vector<double> tasas;
    std::vector<double> sueno;
    for (int r = 0; r < 5; ++r) {
      Cuenta c = una_vez(n, segundos);
      tasas.push_back(c.secuencias / segundos);
      sueno.push_back(c.secuencias ? static_cast<double>(c.cambios_voluntarios) / c.secuencias : 0);
    }
    std::sort(tasas.begin(), tasas.end());
    std::sort(sueno.begin(), sueno.end());
    double mediana = tasas[2];
    if (n == 1) uno = mediana;
    printf("  %-9d %14.0f %10.0f..%-11.0f %8.2f %16.4f\n", n, mediana, tasas.front(), tasas.back(),
           uno > 0 ? mediana / uno : 0, sueno[2]);
  }
  printf(
      "  sched_yield per sequence: 0 at every count (no code on this path calls it; waiters sleep "
      "in\n"
      "  the kernel, counted above as voluntary context switches)\n");
  long long hechas = 0;
  double espera = 3.0;
  double cpu = cpu_con_dueno_detenido(4, espera, &hechas);
  printf(
      "holder stopped with the board held: 4 waiters at 100 sequences/s over %.1f s used %.3f s of "
      "CPU in all "
      "(%.2f %% of one processor each); %lld sequences skipped\n",
      espera, cpu, 100.0 * cpu / (4 * espera), hechas);
  tablero_cerrar();
  unlink(ruta);
  return 0;
}
