// SPDX-License-Identifier: MIT
#include "escucha_red.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "texto_io.h"

// Only the first address found is tried. `error` and `puerto_real` must not be null, and the
// caller owns the returned descriptor.
int red_socket_escucha(const std::string& direccion, int32_t puerto, int32_t cola,
                       bool no_bloqueante, int32_t* puerto_real, std::string* error) {
  addrinfo pista{}, *lista = nullptr;
  pista.ai_socktype = SOCK_STREAM;
  pista.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  std::string p = std::to_string(puerto);
  // The numeric flags keep getaddrinfo from asking a name server: a host name fails here at once.
  int e = getaddrinfo(direccion.c_str(), p.c_str(), &pista, &lista);
  if (e != 0 || !lista) {
    *error = direccion + ": " + _("not a numeric address") + " (" + gai_strerror(e) + ")";
    return -1;
  }
  int fd = socket(lista->ai_family,
                  SOCK_STREAM | SOCK_CLOEXEC | (no_bloqueante ? SOCK_NONBLOCK : 0), 0);
  int uno = 1;
  // Lets a restarted server bind its port while old connections linger in TIME_WAIT.
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
  // The error text is built from errno before close() can change it.
  if (fd < 0 || bind(fd, lista->ai_addr, lista->ai_addrlen) != 0 || listen(fd, cola) != 0) {
    *error = direccion + ":" + p + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    freeaddrinfo(lista);
    return -1;
  }
  freeaddrinfo(lista);
  // With port 0 the system picks the port, so the number is asked back from the socket; otherwise
  // this gives the port requested.
  sockaddr_storage a{};
  socklen_t l = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  *puerto_real = ntohs(a.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(a).sin_port
                                              : reinterpret_cast<sockaddr_in6&>(a).sin6_port);
  return fd;
}

SSL_CTX* red_contexto_servidor(const std::string& certificado, const std::string& clave) {
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);  // threads may run while the process ends
  SSL_CTX* c = SSL_CTX_new(TLS_server_method());
  // The files must match as well as load: a key of another certificate is refused here, not at a
  // client's handshake.
  if (!c || SSL_CTX_use_certificate_file(c, certificado.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(c, clave.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(c) != 1) {
    if (c) SSL_CTX_free(c);
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION);
  return c;
}

int red_aceptar(int escucha, std::string* quien) {
  pollfd p{escucha, POLLIN, 0};
  // A timeout and a failed poll both give -1, so an idle caller gets control back about five times
  // a second.
  if (poll(&p, 1, 200) <= 0) return -1;
  sockaddr_storage a{};
  socklen_t l = sizeof a;
  int fd = accept4(escucha, reinterpret_cast<sockaddr*>(&a), &l, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    // The connection stays queued, so poll would report it again at once; the pause holds retries
    // to about 20 a second.
    if (errno == EMFILE || errno == ENFILE)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return -1;
  }
  *quien = red_texto_direccion(a);
  return fd;
}

std::string red_texto_direccion(const sockaddr_storage& a) {
  char h[INET6_ADDRSTRLEN] = "?";
  if (a.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, h, sizeof h);
  else if (a.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, h, sizeof h);
  return h;
}
