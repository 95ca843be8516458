// SPDX-License-Identifier: MIT
// The client's streams on POSIX: unix:PATH, fd:N and serial devices (ttys), each read and
// written with a time-out and never with SIGPIPE; the clock, the sleep and the keep-alive
// thread.
#include "transporte_flujo.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cerrojo_serie.h"
#include "texto_io.h"
#ifdef RUZI_TLS
#include "cargar_tls.h"
#endif

namespace {

enum : int32_t { RUTA_MAXIMA = 256, MAYOR_PPDEV = 99, BAUDIOS_POR_OMISION = 115200 };

bool empieza(const char* s, const char* prefijo) {
  return std::strncmp(s, prefijo, std::strlen(prefijo)) == 0;
}

// A device path and its ",baud=N" suffix (0: none). False when the suffix is malformed or
// the path too long.
bool separar_baudios(const char* destino, char* ruta, int32_t* baudios) {
  const char* coma = std::strstr(destino, ",baud=");
  size_t largo = coma ? static_cast<size_t>(coma - destino) : std::strlen(destino);
  if (largo >= RUTA_MAXIMA) return false;
  std::memcpy(ruta, destino, largo);
  ruta[largo] = '\0';
  *baudios = 0;
  if (!coma) return true;
  const char* n = coma + 6;
  char* fin = nullptr;
  errno = 0;
  long v = std::strtol(n, &fin, 10);
  if (errno || fin == n || *fin || v <= 0 || v > 4000000) return false;
  *baudios = static_cast<int32_t>(v);
  return true;
}

speed_t velocidad(int32_t baudios) {
  static const struct {
    int32_t b;
    speed_t v;
  } tabla[] = {{1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
               {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
               {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
               {921600, B921600},   {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000},
               {3000000, B3000000}, {4000000, B4000000}};
  for (const auto& e : tabla)
    if (e.b == baudios) return e.v;
  return 0;
}

// Whether the character device's major belongs to a tty driver: /proc/tty/drivers lists
// them all (serial, USB serial, ACM, pseudo-terminals); the common ones when it cannot
// be read.
bool mayor_de_tty(unsigned mayor) {
  FILE* f = std::fopen("/proc/tty/drivers", "re");
  if (!f) {
    static const unsigned conocidos[] = {3,   4,   5,   136, 137, 138, 139,
                                         140, 141, 142, 143, 166, 188, 204};
    for (unsigned m : conocidos)
      if (m == mayor) return true;
    return false;
  }
  char linea[256];
  bool es = false;
  while (!es && std::fgets(linea, sizeof linea, f)) {
    char nombre[64], nodo[128];
    unsigned m;
    if (std::sscanf(linea, "%63s %127s %u", nombre, nodo, &m) == 3 && m == mayor) es = true;
  }
  std::fclose(f);
  return es;
}

// A name that can only mean a serial device, for a path that is not there yet (the
// bridge not plugged in): it is then reported as a serial device, not as a parallel port.
bool nombre_de_serie(const char* ruta, bool con_baudios) {
  return con_baudios || empieza(ruta, "/dev/tty") || empieza(ruta, "/dev/serial/") ||
         empieza(ruta, "/dev/pts/") || empieza(ruta, "/dev/rfcomm");
}

bool configurar_serie(int fd, int32_t baudios) {
  struct termios tio;
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // DTR stays up when we close: with HUPCL it would drop, and the next program's open would
  // raise it again, which resets an Uno or Nano into its bootloader (its lines floating
  // for a second). Only the first open after plugging in still raises it.
  tio.c_cflag &= ~HUPCL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  speed_t v = velocidad(baudios);
  if (!v || cfsetispeed(&tio, v) != 0 || cfsetospeed(&tio, v) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  tcflush(fd, TCIFLUSH);  // bytes from before we opened are not ours to read
  return true;
}

// Opens a tty: the descriptor, or -1 with errno.
int abrir_tty(const char* ruta) { return ::open(ruta, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

// A process's name (/proc/PID/comm), "" when it cannot be read.
void nombre_de(int32_t pid, char* nombre, size_t tam) {
  nombre[0] = '\0';
  FILE* c = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re");
  if (!c) return;
  if (std::fgets(nombre, static_cast<int>(tam), c)) nombre[std::strcspn(nombre, "\n")] = '\0';
  std::fclose(c);
}

// The other process that has the device open, 0 when none is found (another user's, whose
// descriptors we cannot see).
int32_t quien_tiene(const char* ruta) {
  char real[PATH_MAX];
  if (!::realpath(ruta, real)) return 0;
  DIR* d = ::opendir("/proc");
  if (!d) return 0;
  int32_t hallado = 0;
  while (!hallado) {
    dirent* e = ::readdir(d);
    if (!e) break;
    char* fin;
    long pid = std::strtol(e->d_name, &fin, 10);
    if (*fin || pid <= 0 || pid == ::getpid()) continue;
    std::string carpeta = std::string("/proc/") + e->d_name + "/fd";
    DIR* f = ::opendir(carpeta.c_str());
    if (!f) continue;
    while (dirent* g = ::readdir(f)) {
      char destino[PATH_MAX];
      ssize_t n = ::readlink((carpeta + "/" + g->d_name).c_str(), destino, sizeof destino - 1);
      if (n <= 0) continue;
      destino[n] = '\0';
      if (std::strcmp(destino, real) == 0) {
        hallado = static_cast<int32_t>(pid);
        break;
      }
    }
    ::closedir(f);
  }
  ::closedir(d);
  return hallado;
}

// One program per device, as serial tools keep it: an exclusive flock on the device (what
// other programs that share a port honour) and the kernel's exclusive mode (TIOCEXCL: a
// later open() fails with EBUSY, unless it is root's). Taken before anything is read or
// written, so a second program learns it is second without touching the first's stream.
bool tomar_tty(int fd, Transporte* t) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  t->exclusivo = ::ioctl(fd, TIOCEXCL) == 0;
  return true;
}

// Gives back the lock file we made, if any.
void dejar_cerrojo(Transporte* t) {
  cerrojo_serie_soltar(t->cerrojo);
  t->cerrojo[0] = '\0';
}

// The line for a device another program holds: the pid its lock file names (pista, or
// read now), else the one /proc shows with the device open.
void decir_ocupado(const char* ruta, int32_t pista, char* error, int32_t largo) {
  int32_t pid = pista > 0 ? pista : cerrojo_serie_dueno(ruta);
  if (pid <= 0) pid = quien_tiene(ruta);
  char nombre[64] = "";
  if (pid > 0) nombre_de(pid, nombre, sizeof nombre);
  if (pid > 0 && nombre[0])
    std::snprintf(
        error, largo,
        _("in use by another program (pid %d, %s): only one program may use it at a time"),
        static_cast<int>(pid), nombre);
  else if (pid > 0)
    std::snprintf(error, largo,
                  _("in use by another program (pid %d): only one program may use it at a time"),
                  static_cast<int>(pid));
  else
    std::snprintf(error, largo, "%s",
                  _("in use by another program: only one program may use it at a time"));
}

int32_t restante(int64_t limite) {
  int64_t r = limite - flujo_ahora_ms();
  return r < 0 ? 0 : static_cast<int32_t>(r > INT_MAX ? INT_MAX : r);
}

// Waits for the descriptor to be ready; 1 ready, 0 time-out, -1 hung up or failed.
int32_t esperar(int fd, short que, int64_t limite) {
  for (;;) {
    struct pollfd p = {fd, que, 0};
    int r = ::poll(&p, 1, restante(limite));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    if (p.revents & que) return 1;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
  }
}

}  // namespace

ClaseDestino transporte_clasificar(const char* destino, Transporte* t) {
  transporte_cerrar(t);
  if (empieza(destino, "unix:") || empieza(destino, "fd:") || empieza(destino, "pipe:") ||
      empieza(destino, "tls://"))
    return DESTINO_FLUJO;
  char ruta[RUTA_MAXIMA];
  int32_t baudios = 0;
  if (!separar_baudios(destino, ruta, &baudios))
    return std::strstr(destino, ",baud=") ? DESTINO_FLUJO : DESTINO_OTRO;
  struct stat st;
  if (::stat(ruta, &st) != 0)
    return nombre_de_serie(ruta, baudios != 0) ? DESTINO_FLUJO : DESTINO_OTRO;
  // Told apart by what the device is, not by its name: ppdev's major is the parallel
  // port; a tty driver's major, confirmed by isatty on the open descriptor, a serial line.
  if (!S_ISCHR(st.st_mode) || major(st.st_rdev) == MAYOR_PPDEV || !mayor_de_tty(major(st.st_rdev)))
    return DESTINO_OTRO;
  // The lock file first, before the device is opened: its holder may have closed the
  // device for a moment (a flasher between two opens), and an open would reset most boards.
  int32_t dueno = 0;
  if (cerrojo_serie_tomar(ruta, t->cerrojo, sizeof t->cerrojo, &dueno) == CERROJO_AJENO) {
    t->ocupado = 1;  // transporte_abrir says who holds it
    t->ocupante = dueno;
    return DESTINO_FLUJO;
  }
  int fd = abrir_tty(ruta);
  if (fd < 0) {
    t->ocupado = errno == EBUSY;
    dejar_cerrojo(t);
    return DESTINO_FLUJO;
  }
  if (!isatty(fd)) {
    ::close(fd);
    dejar_cerrojo(t);
    return DESTINO_OTRO;
  }
  if (!tomar_tty(fd, t)) {
    ::close(fd);  // nothing read or written: the program that holds it never notices
    dejar_cerrojo(t);
    t->ocupado = 1;
    return DESTINO_FLUJO;
  }
  t->manejador = fd;
  t->serie = 1;
  return DESTINO_FLUJO;
}

bool transporte_abrir(const char* destino, Transporte* t, char* error, int32_t largo) {
  error[0] = '\0';
  if (empieza(destino, "unix:")) {
    const char* ruta = destino + 5;
    struct sockaddr_un dir {};
    dir.sun_family = AF_UNIX;
    if (!ruta[0] || std::strlen(ruta) >= sizeof dir.sun_path) {
      std::snprintf(error, largo, "%s", _("the socket's path is empty or too long"));
      return false;
    }
    std::memcpy(dir.sun_path, ruta, std::strlen(ruta) + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      std::snprintf(error, largo, _("cannot make a socket (%s)"), std::strerror(errno));
      return false;
    }
    // Non-blocking: a server whose queue is full refuses at once instead of hanging us.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
      int e = errno;
      ::close(fd);
      if (e == ENOENT)
        std::snprintf(error, largo, "%s",
                      _("no such socket (is the board server running? tablero servir)"));
      else if (e == ECONNREFUSED)
        std::snprintf(error, largo, "%s",
                      _("nothing is listening on this socket (is the board server running?)"));
      else if (e == EAGAIN)
        std::snprintf(error, largo, "%s", _("the board server takes no more connections now"));
      else
        std::snprintf(error, largo, _("cannot connect (%s)"), std::strerror(e));
      return false;
    }
    // The peer is checked: a board server of another user is not one of ours.
    struct ucred quien {};
    socklen_t lq = sizeof quien;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &quien, &lq) == 0 && quien.uid != ::getuid() &&
        quien.uid != 0) {
      ::close(fd);
      std::snprintf(error, largo,
                    _("the server on this socket runs as another user (uid %u): not used"),
                    static_cast<unsigned>(quien.uid));
      return false;
    }
    t->manejador = fd;
    t->socket = 1;
    t->serie = 0;
    return true;
  }
  if (empieza(destino, "tls://")) {
#ifdef RUZI_TLS
    // The network server: TLS with its pinned certificate, in the module loaded now
    // (cargar_tls.h), pumped through a socket pair, so from here on it is a socket like unix:.
    const TablaTls* tls = tls_cargar(error, largo);
    if (!tls) return false;
    int fd = tls->abrir(destino + 6, error, largo);
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    t->manejador = fd;
    t->socket = 1;
    t->serie = 0;
    t->tls = 1;
    return true;
#else
    std::snprintf(error, largo, "%s", _("this io library was built without TLS"));
    return false;
#endif
  }
  if (empieza(destino, "fd:")) {
    const char* n = destino + 3;
    char* fin = nullptr;
    errno = 0;
    long v = std::strtol(n, &fin, 10);
    if (errno || fin == n || *fin || v < 0 || v > INT_MAX || n[0] == '-' || n[0] == '+' ||
        n[0] == ' ') {
      std::snprintf(error, largo, "%s",
                    _("fd: must be followed by a descriptor number, e.g. fd:3"));
      return false;
    }
    int fd = static_cast<int>(v);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      std::snprintf(error, largo, "%s", _("no such descriptor open in this process"));
      return false;
    }
    if (!S_ISSOCK(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
      std::snprintf(error, largo, "%s", _("the descriptor is a file, not a stream"));
      return false;
    }
    // The board is this process's alone: programs it starts do not inherit it.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    t->manejador = fd;
    t->socket = S_ISSOCK(st.st_mode) ? 1 : 0;
    t->serie = isatty(fd) ? 1 : 0;
    return true;
  }
  if (empieza(destino, "pipe:")) {
    std::snprintf(error, largo, "%s", _("named pipes are for Windows; here use unix:PATH or fd:N"));
    return false;
  }
  // A serial device: already open when it was classified.
  if (t->manejador >= 0 && t->serie) {
    char ruta[RUTA_MAXIMA];
    int32_t baudios = 0;
    separar_baudios(destino, ruta, &baudios);
    t->baudios_dados = baudios != 0;
    if (!baudios) baudios = BAUDIOS_POR_OMISION;
    t->baudios = baudios;
    if (!configurar_serie(static_cast<int>(t->manejador), baudios)) {
      if (velocidad(baudios))
        std::snprintf(error, largo, _("cannot set the serial line to raw 8N1 (%s)"),
                      std::strerror(errno));
      else
        std::snprintf(error, largo, _("unsupported baud rate %d"), static_cast<int>(baudios));
      transporte_cerrar(t);
      return false;
    }
    return true;
  }
  char ruta[RUTA_MAXIMA];
  int32_t baudios = 0;
  if (!separar_baudios(destino, ruta, &baudios)) {
    std::snprintf(error, largo, "%s", _("bad \",baud=N\" suffix, or the path is too long"));
    return false;
  }
  if (t->ocupado) {
    decir_ocupado(ruta, t->ocupante, error, largo);
    return false;
  }
  int fd = abrir_tty(ruta);
  if (fd < 0) {
    if (errno == EBUSY)
      decir_ocupado(ruta, 0, error, largo);
    else
      std::snprintf(error, largo, _("cannot open the serial device (%s)"), std::strerror(errno));
    return false;
  }
  ::close(fd);  // it opened now but was not a tty when it was chosen
  std::snprintf(error, largo, "%s", _("not a serial device"));
  return false;
}

int32_t transporte_leer(Transporte* t, uint8_t* buf, int32_t max, int32_t ms) {
  int fd = static_cast<int>(t->manejador);
  if (fd < 0) return -1;
  int64_t limite = flujo_ahora_ms() + ms;
  for (;;) {
    int32_t e = esperar(fd, POLLIN, limite);
    if (e <= 0) return e;
    ssize_t n = t->socket ? ::recv(fd, buf, static_cast<size_t>(max), MSG_DONTWAIT)
                          : ::read(fd, buf, static_cast<size_t>(max));
    if (n > 0) return static_cast<int32_t>(n);
    if (n == 0 && !t->serie) return -1;  // the peer closed (a raw tty reads 0 when empty)
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (restante(limite) == 0) return 0;
  }
}

bool transporte_escribir(Transporte* t, const uint8_t* datos, int32_t n, int32_t ms) {
  int fd = static_cast<int>(t->manejador);
  if (fd < 0) return false;
  int64_t limite = flujo_ahora_ms() + ms;
  while (n > 0) {
    if (esperar(fd, POLLOUT, limite) <= 0) return false;
    ssize_t k;
    int error;
    if (t->socket) {
      k = ::send(fd, datos, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
      error = errno;
    } else {
      // A pipe whose reader went away raises SIGPIPE on write: blocked for this thread,
      // and taken back if this write raised it.
      sigset_t tubo, antes, pendientes;
      sigemptyset(&tubo);
      sigaddset(&tubo, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &tubo, &antes);
      sigpending(&pendientes);
      bool ya = sigismember(&pendientes, SIGPIPE) == 1;
      k = ::write(fd, datos, static_cast<size_t>(n));
      error = errno;
      if (k < 0 && error == EPIPE && !ya) {
        struct timespec cero = {0, 0};
        while (sigtimedwait(&tubo, nullptr, &cero) < 0 && errno == EINTR) {
        }
      }
      pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    }
    if (k > 0) {
      datos += k;
      n -= static_cast<int32_t>(k);
    } else if (k < 0 && error != EINTR && error != EAGAIN && error != EWOULDBLOCK) {
      return false;
    }
  }
  return true;
}

bool transporte_velocidad(Transporte* t, int32_t baudios) {
  int fd = static_cast<int>(t->manejador);
  struct termios tio;
  speed_t v = velocidad(baudios);
  if (fd < 0 || !v || tcdrain(fd) != 0 || tcgetattr(fd, &tio) != 0) return false;
  if (cfsetispeed(&tio, v) != 0 || cfsetospeed(&tio, v) != 0 || tcsetattr(fd, TCSANOW, &tio) != 0)
    return false;
  t->baudios = baudios;
  return true;
}

void transporte_cerrar(Transporte* t) {
#ifdef RUZI_TLS
  char sin_uso[8];
  if (t->tls && t->manejador >= 0)  // tls://: its pump thread ends first
    if (const TablaTls* tls = tls_cargar(sin_uso, sizeof sin_uso))
      tls->terminar(static_cast<int32_t>(t->manejador));
#endif
  // The exclusive mode is the tty's, not the descriptor's: it would outlive our close
  // while anyone else keeps the device open. The flock goes with the descriptor.
  if (t->manejador >= 0 && t->exclusivo) ::ioctl(static_cast<int>(t->manejador), TIOCNXCL);
  if (t->manejador >= 0) ::close(static_cast<int>(t->manejador));
  dejar_cerrojo(t);  // after the close: no moment with neither
  t->manejador = -1;
  t->serie = 0;
  t->socket = 0;
  t->tls = 0;
  t->ocupado = t->ocupante = 0;
  t->exclusivo = 0;
  t->baudios = t->baudios_dados = 0;
}

void transporte_soltar_copia(Transporte* t) {
  t->exclusivo = 0;  // the parent's still, as its lock file
  t->cerrojo[0] = '\0';
  transporte_cerrar(t);
}

#ifdef RUZI_TLS
int32_t flujo_ficha_red(char* ficha, int32_t largo, char* error, int32_t largo_error) {
  const TablaTls* tls = tls_cargar(error, largo_error);
  return tls ? tls->ficha(ficha, largo, error, largo_error) : 0;
}
#endif

int64_t flujo_ahora_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void flujo_dormir_ms(int32_t ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

namespace {
pthread_t hilo;
bool hilo_vivo = false;
void* arrancar(void* cuerpo) {
  reinterpret_cast<void (*)()>(cuerpo)();
  return nullptr;
}
}  // namespace

bool flujo_hilo_lanzar(void (*cuerpo)()) {
  if (hilo_vivo) return true;
  // The thread takes no signal meant for the program.
  sigset_t todas, antes;
  sigfillset(&todas);
  pthread_sigmask(SIG_SETMASK, &todas, &antes);
  hilo_vivo = pthread_create(&hilo, nullptr, arrancar, reinterpret_cast<void*>(cuerpo)) == 0;
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  return hilo_vivo;
}

void flujo_hilo_esperar() {
  if (!hilo_vivo) return;
  if (!pthread_equal(hilo, pthread_self())) pthread_join(hilo, nullptr);
  hilo_vivo = false;
}

void flujo_hilo_olvidar() { hilo_vivo = false; }

bool flujo_hilo_sigue() { return true; }  // exit() leaves the threads running
