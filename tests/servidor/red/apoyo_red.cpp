// SPDX-License-Identifier: MIT
#include "apoyo_red.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "apoyo_tablero.h"
#include "protocolo_flujo.h"
#include "tablero.h"

namespace {

// Runs a real board server as a child process and talks to it over loopback, for the network
// tests. arrancar_servidor launches the tool, gathers its output up to the ready line, and takes
// the ports, class code and tokens from that text and from the config folder. A ClienteCrudo then
// connects with them; it keeps received bytes in one buffer, from which recibir cuts whole frames,
// and esperar_tipo and entrar are built on that. parar_servidor comes last, collects the child and
// fails the test if it did not end with 0.
std::string leer_archivo(const std::string& r) {
  std::ifstream in(r);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string despues(const std::string& texto, const std::string& marca) {
  size_t p = texto.find(marca);
  if (p == std::string::npos) return "";
  size_t fin = texto.find('\n', p);
  return texto.substr(p + marca.size(),
                      fin == std::string::npos ? std::string::npos : fin - p - marca.size());
}

}  // namespace

// s must come with lineas empty, since the wait searches whatever text is already there. On a
// false return pid and salida stay set, so parar_servidor can still end and collect the child.
bool arrancar_servidor(ServidorRed& s, const std::vector<std::string>& extra, int32_t puerto,
                       const std::string& carpeta) {
  s.carpeta = carpeta.empty() ? carpeta_temporal() + "/config" : carpeta;
  std::vector<std::string> args = {HERRAMIENTA, "servir", "--network",
                                   "127.0.0.1:" + std::to_string(puerto)};
  args.insert(args.end(), extra.begin(), extra.end());
  Proceso p = lanzar_todo(args, {"XDG_CONFIG_HOME=" + s.carpeta, "LANG", "LANGUAGE", "LC_ALL"});
  s.pid = p.pid;
  s.salida = p.salida;
  // Non-blocking, so the read after a poll that timed out fails at once and the loop gets back to
  // its deadline.
  fcntl(s.salida, F_SETFL, fcntl(s.salida, F_GETFL) | O_NONBLOCK);
  auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The newline after the ready line is awaited too: a read can stop in the middle of it, and a
  // port 40123 cut to 401 would still parse.
  while (s.lineas.find("serving the board at tls://") == std::string::npos ||
         s.lineas.find('\n', s.lineas.find("serving the board at")) == std::string::npos) {
    if (std::chrono::steady_clock::now() > hasta) return false;
    pollfd f{s.salida, POLLIN, 0};
    poll(&f, 1, 100);
    char b[4096];
    ssize_t n = read(s.salida, b, sizeof b);
    if (n == 0) return false;
    if (n > 0) s.lineas.append(b, static_cast<size_t>(n));
  }
  // atoi stops at the first non-digit. Without the marker despues gives "", the port becomes 0 and
  // the function returns false.
  s.puerto = std::atoi(despues(s.lineas, "tls://127.0.0.1:").c_str());
  std::string v = despues(s.lineas, "https://127.0.0.1:");
  s.puerto_vista = std::atoi(v.c_str());
  s.codigo = despues(s.lineas, "class code for this run: ");
  s.ficha_docente = leer_archivo(s.carpeta + "/ruzi/ficha_docente");
  s.ficha_espectador = leer_archivo(s.carpeta + "/ruzi/ficha_espectador");
  std::string archivo = despues(s.lineas, "student tokens written to ");
  s.fichas.clear();
  if (!archivo.empty()) {
    // The file is read as pairs split at white space, so a name has to be a single word; only the
    // second of each pair is kept.
    std::istringstream in(leer_archivo(archivo));
    std::string nombre, ficha;
    while (in >> nombre >> ficha) s.fichas.push_back(ficha);
  }
  return s.puerto > 0;
}

std::string parar_servidor(ServidorRed& s) {
  // A second call, or one for a server that was never launched, does nothing.
  if (s.pid <= 0) return "";
  kill(s.pid, SIGTERM);
  std::string resto;
  char b[4096];
  // Bounded: a server that does not end within 20 s is killed (and the test says so).
  auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The output is drained to its end before waitpid, because a child blocked on output that nobody
  // reads would never exit.
  for (;;) {
    pollfd p{s.salida, POLLIN, 0};
    if (std::chrono::steady_clock::now() > hasta) {
      ADD_FAILURE() << "the server did not end within 20 s of SIGTERM";
      kill(s.pid, SIGKILL);
      break;
    }
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(s.salida, b, sizeof b);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) resto.append(b, static_cast<size_t>(n));
  }
  int st = 0;
  waitpid(s.pid, &st, 0);
  close(s.salida);
  s.pid = -1;
  // SIGTERM ends it with 0; anything else (a sanitizer's report, a crash) is the server's
  // own fault, which its clients would only show as a reset connection.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
    ADD_FAILURE() << "the server ended with " << (WIFEXITED(st) ? "exit code " : "signal ")
                  << (WIFEXITED(st) ? WEXITSTATUS(st) : WTERMSIG(st)) << "; it printed:\n"
                  << s.lineas << resto;
  return resto;
}

ClienteCrudo::~ClienteCrudo() { cerrar(); }

// A test that cannot connect says which step failed and why: under load that is the clue.
static bool fallo_al_conectar(int fd, const char* paso, const std::string& desde) {
  // Saved first: getsockname and fprintf may change errno before it is printed.
  int e = errno;
  sockaddr_in yo{};
  socklen_t l = sizeof yo;
  getsockname(fd, reinterpret_cast<sockaddr*>(&yo), &l);
  std::fprintf(stderr, "test client (from %s port %d): %s: %s\n",
               desde.empty() ? "any address" : desde.c_str(), ntohs(yo.sin_port), paso,
               std::strerror(e));
  return false;
}

bool ClienteCrudo::conectar(int32_t puerto, bool tls, const std::string& desde, int buzon) {
  signal(SIGPIPE, SIG_IGN);  // writing to a server that closed is part of the tests
  auto desde_cuando = std::chrono::steady_clock::now();
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at 0, so the kernel picks one and only the source address is fixed.
  if (!desde.empty()) {
    sockaddr_in d{};
    d.sin_family = AF_INET;
    inet_pton(AF_INET, desde.c_str(), &d.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0)
      return fallo_al_conectar(fd, "bind", desde);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No call of the tests' client blocks for long, whatever the server does.
  timeval cinco{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &cinco, sizeof cinco);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &cinco, sizeof cinco);
  // Set before connect, because TCP agrees its window scaling during the connection handshake.
  if (buzon > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buzon, sizeof buzon);
  int uno = 1;  // as the io client: small frames go at once
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return fallo_al_conectar(fd, "connect", desde);
  if (!tls) return true;
  ctx = SSL_CTX_new(TLS_client_method());
  ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  // Cleared so that the value read after SSL_connect belongs to it and is not left over; it is
  // then kept across the first fprintf for fallo_al_conectar to report.
  errno = 0;
  int r = SSL_connect(ssl);
  if (r == 1) return true;
  int e = errno;
  std::fprintf(stderr, "SSL error %d after %lld ms; ", SSL_get_error(ssl, r),
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - desde_cuando)
                                          .count()));
  errno = e;
  return fallo_al_conectar(fd, "TLS handshake", desde);
}

bool ClienteCrudo::enviar_bytes(const std::vector<uint8_t>& b) {
  if (ssl)
    return SSL_write(ssl, b.data(), static_cast<int>(b.size())) == static_cast<int>(b.size());
  return send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
}

// datos must fit the one-byte length: 256 bytes would be announced as 0. Deliberately malformed
// frames go through enviar_bytes instead.
bool ClienteCrudo::enviar(uint8_t tipo, const std::vector<uint8_t>& datos) {
  uint8_t t[FLUJO_MAX_TRAMA];
  int n = flujo_armar(t, tipo, datos.data(), static_cast<uint8_t>(datos.size()));
  return enviar_bytes(std::vector<uint8_t>(t, t + n));
}

Trama ClienteCrudo::recibir(int ms) {
  auto hasta = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    while (!buf.empty() && buf[0] != FLUJO_SYNC) buf.erase(buf.begin());
    // A frame is sync, type, length, the data and one closing byte, which is not checked here.
    // With length 2 it takes 6 bytes: data at 3 and 4, and all 6 are erased. This comes before the
    // time check, so a frame already buffered is returned even with ms 0.
    if (buf.size() >= 4 && buf.size() >= 4u + buf[2]) {
      Trama t{buf[1], std::vector<uint8_t>(buf.begin() + 3, buf.begin() + 3 + buf[2])};
      buf.erase(buf.begin(), buf.begin() + 4 + buf[2]);
      return t;
    }
    int falta = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     hasta - std::chrono::steady_clock::now())
                                     .count());
    if (falta <= 0 || fd < 0) return Trama{fd < 0 ? -2 : -1, {}};
    // Bytes OpenSSL has already decrypted no longer show on the socket, so poll could wait for
    // data that is at hand.
    if (!ssl || SSL_pending(ssl) == 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, falta) <= 0) continue;
    }
    uint8_t b[4096];
    int n = ssl ? SSL_read(ssl, b, sizeof b) : static_cast<int>(recv(fd, b, sizeof b, 0));
    if (n <= 0) return Trama{-2, {}};
    buf.insert(buf.end(), b, b + n);
  }
}

// Makes a single read of up to 4096 bytes and appends it to out. It does not look in buf, so bytes
// that recibir has already taken in are not returned here.
int ClienteCrudo::recibir_bytes(std::string& out, int ms) {
  if (fd < 0) return -2;
  if (!ssl || SSL_pending(ssl) == 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
  }
  char b[4096];
  int n = ssl ? SSL_read(ssl, b, sizeof b) : static_cast<int>(recv(fd, b, sizeof b, 0));
  if (n <= 0) return -2;
  out.append(b, static_cast<size_t>(n));
  return n;
}

Trama ClienteCrudo::esperar_tipo(int tipo, int ms, std::vector<Trama>* vistas) {
  auto hasta = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int falta = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     hasta - std::chrono::steady_clock::now())
                                     .count());
    // All the frames share one deadline, so a steady flow of other types cannot prolong the wait.
    // Once it has passed, 0 still lets recibir hand over frames already buffered.
    Trama t = recibir(falta > 0 ? falta : 0);
    if (t.tipo == tipo || t.tipo < 0) return t;
    if (vistas) vistas->push_back(t);
  }
}

// Both frames go out without waiting for a reply in between, so a refused token shows up as the
// returned frame or as -2. If the first frame is not an ANUNCIO, nothing is sent and that frame is
// returned.
Trama ClienteCrudo::entrar(const std::string& ficha) {
  Trama a = recibir();
  if (a.tipo != FLUJO_ANUNCIO) return a;
  enviar(FLUJO_FICHA, std::vector<uint8_t>(ficha.begin(), ficha.end()));
  enviar(FLUJO_HOLA, {1, 0, 0, 0});
  return recibir();
}

// Can be called repeatedly, as cortar and the destructor do, since each handle is reset once
// released. SSL_free leaves a descriptor given by SSL_set_fd open, hence the separate close.
void ClienteCrudo::cerrar() {
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ssl = nullptr;
  }
  if (ctx) SSL_CTX_free(ctx);
  ctx = nullptr;
  if (fd >= 0) close(fd);
  fd = -1;
  buf.clear();
}

void ClienteCrudo::cortar() {
  // Freed without SSL_shutdown, so the server gets no close_notify.
  if (ssl) SSL_free(ssl);
  ssl = nullptr;
  if (fd >= 0) {
    linger l{1, 0};  // a reset, as the kernel closes a killed process's socket
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
  }
  // Cleared before cerrar, which would otherwise close the same number again; only the context and
  // the buffer are left for it.
  fd = -1;
  cerrar();
}

bool esperar_salidas(uint8_t valor, int ms) {
  auto hasta = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (tablero_salidas() != valor) {
    if (std::chrono::steady_clock::now() > hasta) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// For "VmRSS:   5120 kB" it skips the 6 characters of the label, and atoll passes over the blanks
// and gives 5120. A process that is gone reads as "" and gives -1.
int64_t memoria_kb(int pid) {
  std::string s = leer_archivo("/proc/" + std::to_string(pid) + "/status");
  size_t p = s.find("VmRSS:");
  return p == std::string::npos ? -1 : std::atoll(s.c_str() + p + 6);
}
