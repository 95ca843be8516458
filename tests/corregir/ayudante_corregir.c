/* SPDX-License-Identifier: MIT */
/* Purpose-built student programs for the runner's tests, one behaviour per first argument:
 *   motor S        line 1 on for S seconds (fraction allowed), then off; exit 0
 *   pulsos N       line 1 on for 0.2 s, then off for 0.2 s, N times; exit 0
 *   limite D       turn left until input 1, wait D seconds, stop; exit 0
 *   rebota         turn left until input 1, then right for 0.3 s, stop
 *   limpia         line 1 on until SIGTERM, then off; exit 0
 *   deja           line 1 on, exit 0 with it on
 *   juntas         lines 1 and 2 on together for 0.3 s, then off
 *   sondea S       read the inputs without pause for S seconds
 *   sale N         exit with status N at once
 *   cuelga         never end (ignores SIGTERM)
 *   revienta       line 1 on, then a crash (SIGABRT)
 *   hijos          start children that leave the group and sleep, then exit 0
 *   inunda         change the outputs as fast as possible, for ever
 *   charla         write without end to standard output
 *   borra          delete its own working folder, exit 0
 *   cierra         close its board stream (IO_BOARD=fd:N), then line 1 on for 0.3 s, off
 *   bifurca        fork; both processes pulse line 1 ten times on the one board stream
 *   parpadea       turn left until input 1, stop for 1 ms, turn left 3 s more, stop
 *   destella S     line 1 on for S seconds, off for 1 ms, on 2 s more, off */
#include <signal.h>
#include <sys/wait.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "primitivas_talda.h"

static volatile sig_atomic_t terminar = 0;
static void al_terminar(int s) {
  (void)s;
  terminar = 1;
}

static void dormir(double s) {
  struct timespec t;
  t.tv_sec = (time_t)s;
  t.tv_nsec = (long)((s - (double)t.tv_sec) * 1e9);
  while (nanosleep(&t, &t) != 0) {
  }
}

static double ahora(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  const char* m = argc > 1 ? argv[1] : "";
  double x = argc > 2 ? atof(argv[2]) : 0;
  if (!strcmp(m, "motor")) {
    CONECTA(1);
    dormir(x);
    DESCONECTA(1);
  } else if (!strcmp(m, "pulsos")) {
    for (int i = 0; i < (int)x; ++i) {
      CONECTA(1);
      dormir(0.2);
      DESCONECTA(1);
      dormir(0.2);
    }
  } else if (!strcmp(m, "limite")) {
    M1('I');
    while (!SD(1)) dormir(0.01);
    dormir(x);
    M1('P');
  } else if (!strcmp(m, "rebota")) {
    M1('I');
    while (!SD(1)) dormir(0.01);
    M1('D');
    dormir(0.3);
    M1('P');
  } else if (!strcmp(m, "limpia")) {
    signal(SIGTERM, al_terminar);
    CONECTA(1);
    while (!terminar) pause();
    DESCONECTA(1);
  } else if (!strcmp(m, "deja")) {
    CONECTA(1);
  } else if (!strcmp(m, "juntas")) {
    SALIDA(3);
    dormir(0.3);
    SALIDA(0);
  } else if (!strcmp(m, "sondea")) {
    double fin = ahora() + x;
    while (ahora() < fin) (void)VE_INT();
  } else if (!strcmp(m, "sale")) {
    return (int)x;
  } else if (!strcmp(m, "cuelga")) {
    (void)VE_INT(); /* it looks at the board once, so it is judged */
    signal(SIGTERM, SIG_IGN);
    for (;;) pause();
  } else if (!strcmp(m, "revienta")) {
    CONECTA(1);
    dormir(0.2);
    abort(); /* a crash the sanitizers leave alone: their SIGSEGV handlers exit instead */
  } else if (!strcmp(m, "hijos")) {
    for (int i = 0; i < 3; ++i)
      if (fork() == 0) {
        setsid();
        if (fork() == 0) {
          for (;;) pause();
        }
        _exit(0);
      }
    dormir(0.2);
  } else if (!strcmp(m, "inunda")) {
    for (unsigned i = 0;; ++i) SALIDA((int32_t)(i & 0xFF));
  } else if (!strcmp(m, "charla")) {
    static char linea[4096];
    memset(linea, 'x', sizeof linea);
    for (;;)
      if (fwrite(linea, 1, sizeof linea, stdout) != sizeof linea) return 3;
  } else if (!strcmp(m, "borra")) {
    char ruta[4096];
    if (!getcwd(ruta, sizeof ruta)) return 4;
    char orden[4200];
    snprintf(orden, sizeof orden, "rm -rf '%s'", ruta);
    return system(orden) == 0 ? 0 : 5;
  } else if (!strcmp(m, "cierra")) {
    const char* b = getenv("IO_BOARD");
    if (!b || strncmp(b, "fd:", 3) != 0) return 6;
    close(atoi(b + 3));
    CONECTA(1);
    dormir(0.3);
    DESCONECTA(1);
  } else if (!strcmp(m, "parpadea")) {
    M1('I');
    while (!SD(1)) dormir(0.01);
    M1('P');
    dormir(0.001);
    M1('I');
    dormir(3);
    M1('P');
  } else if (!strcmp(m, "destella")) {
    CONECTA(1);
    dormir(x);
    DESCONECTA(1);
    dormir(0.001);
    CONECTA(1);
    dormir(2);
    DESCONECTA(1);
  } else if (!strcmp(m, "bifurca")) {
    CONECTA(1); /* the stream is open before the fork: both share it */
    pid_t hijo = fork();
    for (int i = 0; i < 10; ++i) {
      CONECTA(1);
      dormir(0.05);
      DESCONECTA(1);
      dormir(0.05);
    }
    if (hijo == 0) _exit(0);
    if (hijo > 0) waitpid(hijo, NULL, 0);
  } else {
    fprintf(stderr, "ayudante_corregir: unknown behaviour '%s'\n", m);
    return 2;
  }
  return 0;
}
