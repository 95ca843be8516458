// SPDX-License-Identifier: MIT
// The board server over POSIX descriptors: one connection (a socket, a socketpair, a
// pipe pair's end, a serial line) driven by the session core (sesion_servidor.h) with
// poll(), non-blocking reads and writes, and never a SIGPIPE.
//
// For the exercise checker's runner, one call:
//   tablero_abrir(private_board_file);
//   TableroServido t;
//   servidor_tablero_iniciar(&t, backend_simulado(), FLUJO_CLASE_SIMULADO);
//   servidor_tablero_limite(&t, 1);
//   int32_t fin = servidor_atender_fd(fd, &t, &cuentas, &parar);   // until it closes
//   close(fd);
// For several connections on one board (tablero servir), a poll loop of ConexionFd.
#pragma once

#include <poll.h>

#include <csignal>
#include <cstdint>

#include "sesion_servidor.h"

// Nanoseconds of CLOCK_MONOTONIC: the clock the sessions are given.
int64_t servidor_reloj_ns();

// Serves the connection on fd (made non-blocking; the caller keeps owning it and closes
// it afterwards) until the peer closes it, the session ends (ADIOS either way, a bad
// peer), or *parar (if not null; a signal handler's flag, looked at least every 200 ms)
// becomes non-zero, which ends the session as a closed stream would (fail-safe, hold let
// go). After the session's end, what it queued is sent for up to a second. Returns the
// session's FinSesion; *cuentas (if not null) gets what it saw.
int32_t servidor_atender_fd(int32_t fd, TableroServido* t, CuentasSesion* cuentas,
                            const volatile sig_atomic_t* parar);

// One connection in a poll loop.
enum { CONEXION_ENTRADA = 4096 };
struct ConexionFd {
  int32_t fd;  // -1: the slot is free
  SesionServidor sesion;
  uint8_t entrada[CONEXION_ENTRADA];  // read, not yet taken by the session
  int32_t n_entrada;
  bool cerrada;    // the stream ended or failed (sesion_cerrar done)
  int64_t fin_ns;  // when the session ended by itself: its output's last chance
};
void conexion_abrir(ConexionFd* c, int32_t fd, TableroServido* t, int64_t ahora);
// The events poll() should wait for on c->fd (0: none now).
short conexion_interes(const ConexionFd* c);
// After poll(): reads, feeds, time-outs, writes. revents may be 0 (time passed, or
// another session let the board go).
void conexion_paso(ConexionFd* c, short revents, int64_t ahora);
// The next time conexion_paso must run without an event, INT64_MAX when none.
int64_t conexion_plazo(const ConexionFd* c);
// Done: close c->fd (the caller does) and free the slot.
bool conexion_acabada(const ConexionFd* c);
// Ends the connection now, as if its stream had closed (Ctrl+C of the server).
void conexion_cortar(ConexionFd* c, int64_t ahora);
