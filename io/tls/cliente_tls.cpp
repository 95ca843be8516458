// SPDX-License-Identifier: MIT
#include "cliente_tls.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "conocidos_red.h"
#include "destino_red.h"
#include "huella_red.h"
#include "texto_io.h"

namespace {

// A server that closes under us must not end the program: OpenSSL writes to the socket
// with write(), which raises SIGPIPE. Blocked while we connect (and, as the pump inherits
// the mask, all its life); one raised meanwhile is taken back, unless it was pending before.
struct SinSigpipe {
  sigset_t antes;
  bool ya = false;
  SinSigpipe() {
    sigset_t s, pendientes;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &s, &antes);
    sigpending(&pendientes);
    ya = sigismember(&pendientes, SIGPIPE) == 1;
  }
  ~SinSigpipe() {
    if (!ya) {
      sigset_t s;
      sigemptyset(&s);
      sigaddset(&s, SIGPIPE);
      struct timespec cero = {0, 0};
      while (sigtimedwait(&s, nullptr, &cero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  }
};

int conectar(const std::string& host, const std::string& puerto, std::string* error) {
  addrinfo pista{}, *lista = nullptr;
  pista.ai_socktype = SOCK_STREAM;
  pista.ai_flags = AI_NUMERICSERV;
  int e = getaddrinfo(host.c_str(), puerto.c_str(), &pista, &lista);
  if (e != 0) {
    *error = std::string(_("cannot find the server")) + " (" + gai_strerror(e) + ")";
    return -1;
  }
  int fd = -1;
  int ultimo = 0;
  for (addrinfo* a = lista; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // A connect that hangs (a host that drops packets) gives up after 3 s.
    int banderas = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, banderas | O_NONBLOCK);
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int socket_error = ETIMEDOUT;
      socklen_t l = sizeof socket_error;
      if (poll(&p, 1, 3000) == 1) getsockopt(fd, SOL_SOCKET, SO_ERROR, &socket_error, &l);
      r = socket_error == 0 ? 0 : -1;
      errno = socket_error;
    }
    if (r != 0) {
      ultimo = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(lista);
  if (fd < 0)
    *error = std::string(_("cannot connect to the server")) + " (" + std::strerror(ultimo) + ")";
  return fd;
}

// Waits for the socket as TLS asks; false after `ms` or a failure.
bool esperar(SSL* ssl, int fd, int r, int ms) {
  int e = SSL_get_error(ssl, r);
  short que = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
  if (!que) return false;
  pollfd p{fd, que, 0};
  return poll(&p, 1, ms) == 1;
}

// TCP and the TLS handshake: true with *ctx, *ssl and *red set; else false with a reason,
// and *apartada when the server closed the connection without a byte (it is full).
bool conectar_tls(const std::string& host, const std::string& puerto, SSL_CTX** ctx, SSL** ssl,
                  int* red, bool* apartada, std::string* error) {
  *red = conectar(host, puerto, error);
  if (*red < 0) return false;
  int uno = 1;
  setsockopt(*red, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
  *ctx = SSL_CTX_new(TLS_client_method());
  *ssl = *ctx ? SSL_new(*ctx) : nullptr;
  if (!*ssl) {
    *error = _("TLS could not be set up");
    SSL_CTX_free(*ctx);
    close(*red);
    return false;
  }
  SSL_CTX_set_min_proto_version(*ctx, TLS1_2_VERSION);
  // The certificate is self-signed: it is checked by its pinned fingerprint below.
  SSL_set_verify(*ssl, SSL_VERIFY_NONE, nullptr);
  SSL_set_tlsext_host_name(*ssl, host.c_str());
  SSL_set_fd(*ssl, *red);
  int r;
  while ((r = SSL_connect(*ssl)) != 1) {
    int e = SSL_get_error(*ssl, r);
    bool espera = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
    if (!espera || !esperar(*ssl, *red, r, 5000)) {
      *apartada = !espera && BIO_number_read(SSL_get_rbio(*ssl)) == 0;
      *error = _("no TLS server answers there");
      SSL_free(*ssl);
      SSL_CTX_free(*ctx);
      close(*red);
      ERR_clear_error();
      return false;
    }
  }
  return true;
}

struct Intento {
  const std::string& host;
  const std::string& puerto;
  SSL_CTX* ctx;
  SSL* ssl;
  int red;
};

bool intentar(void* datos, bool* apartada, std::string* error) {
  Intento* i = static_cast<Intento*>(datos);
  return conectar_tls(i->host, i->puerto, &i->ctx, &i->ssl, &i->red, apartada, error);
}

struct Rele {
  SSL* ssl;
  SSL_CTX* ctx;
  int red, par;
};

// Pumps bytes both ways until either end closes or fails.
void bombear(Rele r) {
  unsigned char buf[4096];
  bool vivo = true;
  while (vivo) {
    pollfd p[2] = {{r.red, POLLIN, 0}, {r.par, POLLIN, 0}};
    if (SSL_pending(r.ssl) == 0 && poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (SSL_pending(r.ssl) > 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      for (;;) {
        int n = SSL_read(r.ssl, buf, sizeof buf);
        if (n > 0) {
          size_t hecho = 0;
          while (hecho < static_cast<size_t>(n)) {
            ssize_t w = send(r.par, buf + hecho, static_cast<size_t>(n) - hecho, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
              vivo = false;
              break;
            }
            hecho += static_cast<size_t>(w);
          }
          if (!vivo) break;
          continue;
        }
        int e = SSL_get_error(r.ssl, n);
        if (e == SSL_ERROR_WANT_READ) break;
        if (e == SSL_ERROR_WANT_WRITE && esperar(r.ssl, r.red, n, 2000)) continue;
        vivo = false;
        break;
      }
    }
    if (vivo && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = recv(r.par, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      int hecho = 0;
      while (hecho < n) {
        int w = SSL_write(r.ssl, buf + hecho, static_cast<int>(n - hecho));
        if (w > 0) {
          hecho += w;
          continue;
        }
        if (!esperar(r.ssl, r.red, w, 5000)) {
          vivo = false;
          break;
        }
      }
    }
  }
  SSL_shutdown(r.ssl);
  SSL_free(r.ssl);
  SSL_CTX_free(r.ctx);
  close(r.red);
  // The client sees the end after the last bytes (FIN_TURNO, ADIOS): closing with its
  // unread bytes here would reset the pair and lose them. What it still sends is dropped
  // until it closes its end (at most 2 s).
  shutdown(r.par, SHUT_WR);
  for (int i = 0; i < 20; ++i) {
    pollfd p{r.par, POLLIN, 0};
    if (poll(&p, 1, 100) < 0 && errno != EINTR) break;
    if (p.revents && recv(r.par, buf, sizeof buf, MSG_DONTWAIT) == 0) break;
  }
  close(r.par);
}

// The pump under way: one at a time (the client has one stream).
std::mutex cerrojo_bomba;
std::thread* bomba = nullptr;  // never destroyed while joinable: a process may exit any time
int fd_bomba = -1;
pid_t pid_bomba = 0;

}  // namespace

void cliente_tls_terminar(int fd) {
  std::thread* t = nullptr;
  {
    std::lock_guard<std::mutex> l(cerrojo_bomba);
    if (fd < 0 || fd != fd_bomba || !bomba) return;
    t = bomba;
    bomba = nullptr;
    fd_bomba = -1;
    if (pid_bomba != getpid()) return;  // a child's copy: there is no thread to wait for
  }
  shutdown(fd, SHUT_RDWR);  // the pump sees the end and stops
  t->join();
  delete t;
}

int cliente_tls_abrir(const char* destino, std::string* error) {
  std::string host, puerto;
  if (!red_partir_destino(destino, host, puerto)) {
    *error = _("expected tls://HOST:PORT");
    return -1;
  }
  // The pump thread may still run while the process exits: OpenSSL must not be torn down
  // under it by its own exit handler (a library has no say in when its host exits).
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  SinSigpipe sin_sigpipe;
  Intento i{host, puerto, nullptr, nullptr, -1};
  if (!red_reintentar(intentar, &i, error)) return -1;
  SSL_CTX* ctx = i.ctx;
  SSL* ssl = i.ssl;
  int red = i.red;
  X509* x = SSL_get1_peer_certificate(ssl);
  std::string huella = red_huella(x);
  X509_free(x);
  if (huella.empty() || !red_comprobar_huella(red_quien(host, puerto), huella, error)) {
    if (huella.empty()) *error = _("the server showed no certificate");
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(red);
    return -1;
  }
  int par[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) {
    *error = std::strerror(errno);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(red);
    return -1;
  }
  std::lock_guard<std::mutex> l(cerrojo_bomba);
  if (bomba && pid_bomba == getpid()) bomba->detach();  // a stream never closed: let it run out
  delete bomba;
  bomba = new std::thread(bombear, Rele{ssl, ctx, red, par[1]});
  fd_bomba = par[0];
  pid_bomba = getpid();
  return par[0];
}
