// SPDX-License-Identifier: MIT
#include "servidor_fd.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr int64_t DRENAR_NS = 1000000000LL;  // after the end, a second to send the rest

// Writes without SIGPIPE: send() with MSG_NOSIGNAL on a socket; on anything else (a
// pipe, a tty) write() with SIGPIPE blocked for this thread and any it raised taken.
ssize_t enviar(int fd, const uint8_t* d, size_t n) {
  ssize_t r = send(fd, d, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (r >= 0 || errno != ENOTSOCK) return r;
  sigset_t pipe, antes;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &antes);
  r = write(fd, d, n);
  int e = errno;
  if (r < 0 && e == EPIPE) {
    struct timespec cero = {0, 0};
    sigtimedwait(&pipe, nullptr, &cero);
  }
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  errno = e;
  return r;
}

bool reintentar(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

void vaciar(ConexionFd* c) {
  int32_t n;
  const uint8_t* d = sesion_salida(&c->sesion, &n);
  while (n > 0 && !c->cerrada) {
    ssize_t r = enviar(c->fd, d, static_cast<size_t>(n));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (!reintentar(errno)) sesion_cerrar(&c->sesion, servidor_reloj_ns()), c->cerrada = true;
      return;
    }
    sesion_enviado(&c->sesion, static_cast<int32_t>(r));
    d = sesion_salida(&c->sesion, &n);
  }
}

void alimentar(ConexionFd* c, int64_t ahora) {
  sesion_dar(&c->sesion, c->entrada, &c->n_entrada, ahora);
}

}  // namespace

int64_t servidor_reloj_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void conexion_abrir(ConexionFd* c, int32_t fd, TableroServido* t, int64_t ahora) {
  c->fd = fd;
  c->n_entrada = 0;
  c->cerrada = false;
  c->fin_ns = 0;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  sesion_iniciar(&c->sesion, t, ahora);
}

short conexion_interes(const ConexionFd* c) {
  if (c->cerrada) return 0;
  int32_t n;
  sesion_salida(&c->sesion, &n);
  short e = n > 0 ? POLLOUT : 0;
  // Read only while there is room: a peer that sends faster than it is served waits.
  if (!sesion_terminada(&c->sesion) && c->n_entrada < CONEXION_ENTRADA) e |= POLLIN;
  return e;
}

void conexion_cortar(ConexionFd* c, int64_t ahora) {
  if (!c->cerrada) sesion_cerrar(&c->sesion, ahora);
  c->cerrada = true;
}

void conexion_paso(ConexionFd* c, short revents, int64_t ahora) {
  if (!c->cerrada && (revents & (POLLIN | POLLHUP | POLLERR)) && c->n_entrada < CONEXION_ENTRADA) {
    ssize_t r;
    do r = read(c->fd, c->entrada + c->n_entrada, CONEXION_ENTRADA - c->n_entrada);
    while (r < 0 && errno == EINTR);
    if (r > 0) {
      c->n_entrada += static_cast<int32_t>(r);
    } else if (r == 0 || !reintentar(errno)) {
      // The peer's end: what it sent before still counts (its answers go if they can),
      // then the session closes.
      alimentar(c, ahora);
      vaciar(c);
      conexion_cortar(c, ahora);
    }
  }
  if (!c->cerrada && (revents & POLLERR) && !(revents & POLLIN)) conexion_cortar(c, ahora);
  if (!c->cerrada) {
    sesion_tiempo(&c->sesion, ahora);
    alimentar(c, ahora);
    vaciar(c);
    if (sesion_terminada(&c->sesion) && c->fin_ns == 0) c->fin_ns = ahora;
    int32_t n;
    sesion_salida(&c->sesion, &n);
    if (sesion_terminada(&c->sesion) && (n == 0 || ahora - c->fin_ns >= DRENAR_NS))
      conexion_cortar(c, ahora);
  } else {
    sesion_recibir(&c->sesion, nullptr, 0, ahora);  // a fail-safe that waited for the board
  }
}

int64_t conexion_plazo(const ConexionFd* c) {
  if (c->cerrada) return INT64_MAX;
  int64_t p = sesion_plazo(&c->sesion);
  if (c->fin_ns != 0 && c->fin_ns + DRENAR_NS < p) p = c->fin_ns + DRENAR_NS;
  return p;
}

bool conexion_acabada(const ConexionFd* c) { return c->cerrada && sesion_liberable(&c->sesion); }

int32_t servidor_atender_fd(int32_t fd, TableroServido* t, CuentasSesion* cuentas,
                            const volatile sig_atomic_t* parar) {
  static thread_local ConexionFd c;  // 5 KB: kept off the caller's stack
  conexion_abrir(&c, fd, t, servidor_reloj_ns());
  conexion_paso(&c, 0, servidor_reloj_ns());
  while (!conexion_acabada(&c)) {
    int64_t ahora = servidor_reloj_ns();
    if (parar && *parar) {
      conexion_cortar(&c, ahora);
      conexion_paso(&c, 0, ahora);
      break;
    }
    int64_t plazo = conexion_plazo(&c);
    int32_t ms = parar ? 200 : 1000;
    if (plazo != INT64_MAX) {
      int64_t resto = (plazo - ahora + 999999) / 1000000;
      if (resto < ms) ms = static_cast<int32_t>(resto < 0 ? 0 : resto);
    }
    short interes = conexion_interes(&c);
    struct pollfd p = {interes ? fd : -1, interes, 0};  // nothing wanted: not even POLLHUP
    int r = poll(&p, 1, ms);
    if (r < 0 && errno != EINTR) {
      conexion_cortar(&c, servidor_reloj_ns());
      break;
    }
    conexion_paso(&c, r > 0 ? p.revents : 0, servidor_reloj_ns());
  }
  if (cuentas) *cuentas = c.sesion.cuentas;
  return sesion_fin(&c.sesion);
}
