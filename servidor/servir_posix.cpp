// SPDX-License-Identifier: MIT
#include "servir.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "servidor_fd.h"
#include "socket_servidor.h"
#include "traduccion.h"

namespace {

// Connections at once: up to 16 sessions (max_clientes; one more gets ADIOS 1 at its HOLA)
// and SERVIR_SIN_HOLA not yet greeted, which go after a second without HOLA; room beside
// them for sessions that have closed and wait to switch the outputs off. A connection
// beyond the places not yet greeted hears "busy" at once, never silence.
constexpr int32_t RANURAS = 16 + SERVIR_SIN_HOLA + 16;

// The handler does nothing but set this flag, since little else may be done inside a signal
// handler; the loop in servir reads it at the start of each turn and does the real ending there.
volatile sig_atomic_t parar = 0;
void al_parar(int) { parar = 1; }

// What the log lines say of a client, kept at the same index as its connection in conexiones. The
// pid and uid are those the kernel gave at accept, so they stay printable after the process has
// gone.
struct Cliente {
  int64_t pid, uid;
  char nombre[17];
  int32_t numero;
};

// A slot is free when its fd is negative. Static storage starts at 0, which is a valid descriptor,
// so servir must set them to -1 before the first scan.
ConexionFd conexiones[RANURAS];
Cliente clientes[RANURAS];

// Leaves "?" when the process has gone or its entry cannot be opened. With tam 17, fgets takes at
// most 16 characters and the terminator; the newline is then cut off.
void nombre_de(int64_t pid, char* nombre, size_t tam) {
  snprintf(nombre, tam, "?");
  char ruta[64];
  snprintf(ruta, sizeof ruta, "/proc/%lld/comm", static_cast<long long>(pid));
  FILE* f = fopen(ruta, "r");
  if (!f) return;
  if (fgets(nombre, static_cast<int>(tam), f)) nombre[strcspn(nombre, "\n")] = 0;
  fclose(f);
}

// Frees the slot, so the session's counts and reason are printed first; once fd is -1, aceptar may
// give the slot to another client.
void despedir(int32_t i) {
  ConexionFd& c = conexiones[i];
  const CuentasSesion& k = c.sesion.cuentas;
  printf(_("client %d (pid %lld) left: %s; %u frames, %u bad, %u writes, %u reads\n"),
         clientes[i].numero, static_cast<long long>(clientes[i].pid),
         servir_motivo(sesion_fin(&c.sesion)), k.buenas, k.malas, k.escrituras, k.lecturas);
  if (k.seguridad)
    printf(_("client %d: the fail-safe switched the outputs off (%u in all)\n"), clientes[i].numero,
           k.seguridad);
  fflush(stdout);
  close(c.fd);
  c.fd = -1;
}

void aceptar(int escucha, TableroServido* t, int32_t* numero) {
  for (;;) {
    int32_t libre = -1, sin_hola = 0;
    // Counted again for each connection, because the one accepted just before may have taken the
    // free slot and added to those without HOLA.
    for (int32_t i = 0; i < RANURAS; ++i) {
      if (conexiones[i].fd < 0 && libre < 0) libre = i;
      if (conexiones[i].fd >= 0 && !conexiones[i].cerrada && sesion_sin_hola(&conexiones[i].sesion))
        ++sin_hola;
    }
    int fd = accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (libre < 0 || sin_hola >= SERVIR_SIN_HOLA) {
      uint8_t ocupado[2 * FLUJO_MAX_TRAMA];
      int32_t n = servidor_ocupado(t, ocupado);
      // The result changes nothing, as the connection is closed either way; MSG_DONTWAIT keeps a
      // client that does not read from stalling the others.
      if (send(fd, ocupado, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      }
      close(fd);  // a Unix socket's peer still reads what was sent
      continue;
    }
    struct ucred quien {};
    socklen_t largo = sizeof quien;
    // Without credentials the uid becomes -1, which matches neither this user nor root, so the
    // check below refuses the connection.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &quien, &largo) != 0)
      quien.uid = static_cast<uid_t>(-1);
    if (quien.uid != geteuid() && quien.uid != 0) {
      printf(_("refused a connection from uid %lld (pid %lld): not this user\n"),
             static_cast<long long>(quien.uid), static_cast<long long>(quien.pid));
      fflush(stdout);
      close(fd);
      continue;
    }
    Cliente& c = clientes[libre];
    c.pid = quien.pid;
    c.uid = quien.uid;
    // Refused and busy connections never get here, so the numbers in the log have no gaps.
    c.numero = ++*numero;
    nombre_de(c.pid, c.nombre, sizeof c.nombre);
    printf(_("client %d: pid %lld (%s), uid %lld, connected\n"), c.numero,
           static_cast<long long>(c.pid), c.nombre, static_cast<long long>(c.uid));
    fflush(stdout);
    conexion_abrir(&conexiones[libre], fd, t, servidor_reloj_ns());
    conexion_paso(&conexiones[libre], 0, servidor_reloj_ns());
  }
}

}  // namespace

int servir(const PedidoServir& p) {
  char ruta[sizeof(SocketServidor::ruta)], error[512];
  if (p.ruta && p.ruta[0]) {
    snprintf(ruta, sizeof ruta, "%s", p.ruta);
    // snprintf has already cut a long path; refusing it here keeps the server from opening a
    // socket under a shortened name.
    if (strlen(p.ruta) >= sizeof ruta) {
      fprintf(stderr, _("tablero: servir: %s is longer than a socket's path may be (%d bytes)\n"),
              p.ruta, static_cast<int>(sizeof ruta - 1));
      return 1;
    }
  } else if (!socket_servidor_ruta_defecto(ruta, sizeof ruta, error, sizeof error)) {
    fprintf(stderr, "tablero: servir: %s\n", error);
    return 1;
  }
  SocketServidor sock;
  int64_t otro = 0;
  int32_t r = socket_servidor_abrir(&sock, ruta, &otro, error, sizeof error);
  if (r != SOCKET_BIEN) {
    if (otro > 0)
      fprintf(stderr, _("tablero: servir: %s (pid %lld)\n"), error, static_cast<long long>(otro));
    else
      fprintf(stderr, "tablero: servir: %s\n", error);
    return 1;
  }

  uint8_t clase = 0;
  const char* que = "";
  const BackendIO* io = p.abrir(&clase, &que);
  if (!io) {
    socket_servidor_cerrar(&sock);
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = al_parar;  // no SA_RESTART: poll() returns at once
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // Writing to a client that has closed then fails with EPIPE instead of killing the server.
  signal(SIGPIPE, SIG_IGN);

  TableroServido t;
  // Clears the whole struct and sets defaults, so it must come before the three settings below; a
  // retencion_ms of 0 keeps its default hold limit.
  servidor_tablero_iniciar(&t, io, clase);
  servidor_tablero_limite(&t, p.max_clientes);
  servidor_tablero_seguridad(&t, p.seguridad);
  if (p.retencion_ms > 0) t.plazo_retencion_ns = p.retencion_ms * 1000000LL;
  for (ConexionFd& c : conexiones) c.fd = -1;
  printf(_("tablero: serving %s on %s (clients at once: at most %d); Ctrl+C ends\n"), que, ruta,
         p.max_clientes);
  fflush(stdout);

  int32_t numero = 0;
  struct pollfd fds[RANURAS + 1];
  while (!parar) {
    int64_t ahora = servidor_reloj_ns(), plazo = INT64_MAX;
    fds[0] = {sock.fd, POLLIN, 0};
    for (int32_t i = 0; i < RANURAS; ++i) {
      short e = conexiones[i].fd >= 0 ? conexion_interes(&conexiones[i]) : 0;
      // poll skips a negative fd and reports no events for it, so a slot that wants nothing cannot
      // wake the loop with a hangup over and over.
      fds[i + 1] = {e ? conexiones[i].fd : -1, e, 0};
      if (conexiones[i].fd >= 0) {
        int64_t q = conexion_plazo(&conexiones[i]);
        if (q < plazo) plazo = q;
      }
    }
    int ms = 1000;
    if (plazo != INT64_MAX) {
      // Rounded up: 1,200,000 ns left gives 2 ms, where 1 would wake before the deadline and turn
      // again for nothing. A deadline already past becomes 0, as a negative timeout would make
      // poll wait without end.
      int64_t resto = (plazo - ahora + 999999) / 1000000;
      if (resto < ms) ms = static_cast<int>(resto < 0 ? 0 : resto);
    }
    int n = poll(fds, RANURAS + 1, ms);
    // An interrupted poll still runs the steps below, with no events, before the flag is looked
    // at; any other failure leaves through the orderly end.
    if (n < 0 && errno != EINTR) break;
    ahora = servidor_reloj_ns();
    for (int32_t i = 0; i < RANURAS; ++i)
      if (conexiones[i].fd >= 0)
        conexion_paso(&conexiones[i], n > 0 ? fds[i + 1].revents : 0, ahora);
    // A hold let go above may let a waiting session on: a second pass, events done.
    for (int32_t i = 0; i < RANURAS; ++i)
      if (conexiones[i].fd >= 0) {
        conexion_paso(&conexiones[i], 0, ahora);
        if (conexion_acabada(&conexiones[i])) despedir(i);
      }
    // Accepting comes last: slots freed above can be used at once, and a new client is not handed
    // the events polled for the slot's previous one.
    if (n > 0 && (fds[0].revents & POLLIN)) aceptar(sock.fd, &t, &numero);
  }

  // The end: every session as if its stream had closed (fail-safe, holds let go).
  int64_t ahora = servidor_reloj_ns();
  for (int32_t i = 0; i < RANURAS; ++i)
    if (conexiones[i].fd >= 0) conexion_cortar(&conexiones[i], ahora);
  // One session's step may free the board another waits for, hence several rounds; the third
  // dismisses whoever is left, finished or not, so the end cannot hang.
  for (int vuelta = 0; vuelta < 3; ++vuelta)
    for (int32_t i = 0; i < RANURAS; ++i)
      if (conexiones[i].fd >= 0) {
        conexion_paso(&conexiones[i], 0, ahora);
        if (conexion_acabada(&conexiones[i]) || vuelta == 2) despedir(i);
      }
  socket_servidor_cerrar(&sock);
  printf(_("tablero: servir: ended; %s removed\n"), ruta);
  fflush(stdout);
  return 0;
}
