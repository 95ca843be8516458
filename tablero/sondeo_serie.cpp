// SPDX-License-Identifier: MIT
// What is at the end of a serial device. See sondeo_serie.h.
#include "sondeo_serie.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cerrojo_serie.h"
#include "protocolo_flujo.h"
#include "traduccion.h"

namespace {

// Checks who holds a serial device and what answers on it. sondear_serie first only listens; it
// writes only after a valid announcement with this tool's major version, and then opens a session,
// asks for one batch of reads and says goodbye. Received bytes pass from siguiente into the
// receiver in Lector, whose r holds the last good frame, and esperar picks frames by type from
// there. libre_serie makes the ownership checks alone. The speed table serves both the validity
// check and the port setup, so the two agree on which speeds exist.
struct Velocidad {
  int64_t baudios;
  speed_t codigo;
};
const Velocidad velocidades[] = {{9600, B9600},     {19200, B19200},   {38400, B38400},
                                 {57600, B57600},   {115200, B115200}, {230400, B230400},
                                 {460800, B460800}, {500000, B500000}, {1000000, B1000000}};

// The steady clock keeps the deadlines right when the system's date is changed.
int64_t ahora_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Another process that has the device open (its pid, name), from /proc; 0 when none seen.
int otro_abierto(const char* dispositivo, char* nombre, size_t tam) {
  char real[PATH_MAX];
  // The links in /proc name the resolved path, so a symbolic link to the device has to be resolved
  // before the two can be compared.
  if (!realpath(dispositivo, real)) return 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  int encontrado = 0;
  while (dirent* e = readdir(d)) {
    char* fin;
    long pid = std::strtol(e->d_name, &fin, 10);
    // Only names that are whole numbers are processes: "self" stops strtol at its first letter.
    // This process is skipped because it may hold the device open itself.
    if (*fin || pid <= 0 || pid == getpid()) continue;
    std::string carpeta = std::string("/proc/") + e->d_name + "/fd";
    DIR* f = opendir(carpeta.c_str());
    // The descriptors of another user's process usually cannot be listed, so a result of 0 means
    // none seen, not that the device is free.
    if (!f) continue;
    while (dirent* g = readdir(f)) {
      char destino[PATH_MAX];
      std::string enlace = carpeta + "/" + g->d_name;
      ssize_t n = readlink(enlace.c_str(), destino, sizeof destino - 1);
      if (n <= 0) continue;
      // readlink does not end the text with a zero byte.
      destino[n] = 0;
      if (std::strcmp(destino, real) == 0) {
        encontrado = static_cast<int>(pid);
        break;
      }
    }
    closedir(f);
    if (encontrado) break;
  }
  closedir(d);
  if (encontrado) {
    std::string comm = std::string("/proc/") + std::to_string(encontrado) + "/comm";
    FILE* c = std::fopen(comm.c_str(), "r");
    // nombre is written only when a process was found, so callers start with an empty buffer.
    nombre[0] = 0;
    if (c) {
      if (std::fgets(nombre, static_cast<int>(tam), c)) nombre[std::strcspn(nombre, "\n")] = 0;
      std::fclose(c);
    }
  }
  return encontrado;
}

// The state of one reading session. pendientes holds np bytes that a bad frame gave back; they are
// read again before the device is. bytes and primeros record only what came from the device, so
// bytes read again are not counted twice.
struct Lector {
  int fd;
  FlujoReceptor r;
  uint8_t pendientes[FLUJO_MAX_TRAMA];
  int np = 0;
  int64_t bytes = 0;    // bytes read in all
  uint8_t primeros[8];  // the first of them, to say what came
  int nprimeros = 0;
  int malas = 0;
};

// The next good frame within ms: 1, else 0 (time out) or -1 (the device failed).
int siguiente(Lector* l, int ms) {
  int64_t fin = ahora_ms() + ms;
  for (;;) {
    uint8_t b;
    // Bytes given back are used up without looking at the clock; the time limit applies only to
    // waiting for the device.
    if (l->np > 0) {
      b = l->pendientes[0];
      std::memmove(l->pendientes, l->pendientes + 1, static_cast<size_t>(--l->np));
    } else {
      int64_t queda = fin - ahora_ms();
      if (queda <= 0) return 0;
      pollfd p{l->fd, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(queda));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return 0;
      ssize_t n = read(l->fd, &b, 1);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // A read of 0 bytes after poll reported the device ready means it hung up, so it counts as a
      // failure like a read error.
      if (n != 1) return -1;
      if (l->nprimeros < 8) l->primeros[l->nprimeros++] = b;
      ++l->bytes;
    }
    int e = flujo_receptor_byte(&l->r, b);
    if (e == FLUJO_TRAMA) return 1;
    if (e == FLUJO_MALA) {
      ++l->malas;
      uint8_t resto[FLUJO_MAX_TRAMA];
      uint8_t k = flujo_receptor_resincronizar(&l->r, resto);
      // The bytes given back came in before those still pending, so they go in front. With k = 3
      // and np = 2, the two pending bytes move to positions 3 and 4, the three go to 0..2, and np
      // becomes 5.
      std::memmove(l->pendientes + k, l->pendientes, static_cast<size_t>(l->np));
      std::memcpy(l->pendientes, resto, k);
      l->np += k;
    }
  }
}

// Sends one whole frame. The device is non-blocking, so a write may take part of the frame or none
// of it; hecho marks where to go on. The limit of one second runs from the start of the frame and
// is looked at only when a write took nothing.
bool enviar(int fd, uint8_t tipo, const uint8_t* datos, uint8_t len) {
  uint8_t trama[FLUJO_MAX_TRAMA];
  int n = flujo_armar(trama, tipo, datos, len);
  int hecho = 0;
  int64_t fin = ahora_ms() + 1000;
  while (hecho < n) {
    ssize_t w = write(fd, trama + hecho, static_cast<size_t>(n - hecho));
    if (w > 0) {
      hecho += static_cast<int>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (ahora_ms() > fin) return false;
    pollfd p{fd, POLLOUT, 0};
    // The short wait brings the loop back to the time limit even if the device never becomes
    // writable.
    poll(&p, 1, 50);
  }
  return true;
}

// The next frame of type `tipo` (others are skipped: announcements, errors), or false.
bool esperar(Lector* l, uint8_t tipo, int ms) {
  // One deadline covers all the frames skipped, so a stream of other types cannot prolong the
  // wait.
  int64_t fin = ahora_ms() + ms;
  for (;;) {
    int64_t queda = fin - ahora_ms();
    if (queda <= 0 || siguiente(l, static_cast<int>(queda)) != 1) return false;
    if (l->r.tipo == tipo) return true;
  }
}

const char* clase_texto(uint8_t clase) {
  switch (clase) {
    case FLUJO_CLASE_SIMULADO: return _("a server of the simulated board");
    case FLUJO_CLASE_PUERTO: return _("a server of a real parallel port");
    case FLUJO_CLASE_PUENTE: return _("the USB bridge");
    case FLUJO_CLASE_RED: return _("a network board server");
    default: return _("a board server of an unknown kind");
  }
}

const char* nivel(int alto) { return alto ? _("high") : _("low"); }

void mostrar_lineas(uint8_t datos, uint8_t estado, uint8_t control) {
  std::printf(_("  registers: data 0x%02X, status 0x%02X, control 0x%02X\n"), datos, estado,
              control);
  std::printf(_("  data lines D7..D0 (plug pins 9..2): "));
  // Highest bit first, to match the heading: 0x81 prints as 10000001.
  for (int b = 7; b >= 0; --b) std::printf("%d", (datos >> b) & 1);
  std::printf("\n");
  // invertida is 1 where the register bit is the opposite of the level on the pin; the XOR below
  // turns one into the other. Control 0x01 has bit 0 set, so nStrobe is 1 ^ 1 = 0, low; status
  // 0x00 gives Busy 0 ^ 1 = 1, high.
  struct Linea {
    const char* nombre;
    int pin, bit, invertida;
  };
  const Linea controles[] = {
      {"nStrobe", 1, 0, 1}, {"nAutoFeed", 14, 1, 1}, {"nInit", 16, 2, 0}, {"nSelectIn", 17, 3, 1}};
  const Linea estados[] = {{"nError", 15, 3, 0},
                           {"Select", 13, 4, 0},
                           {"PaperEnd", 12, 5, 0},
                           {"nAck", 10, 6, 0},
                           {"Busy", 11, 7, 1}};
  std::printf(_("  control lines:"));
  for (const Linea& l : controles)
    std::printf("%s %s (%d) %s", &l == controles ? "" : ",", l.nombre, l.pin,
                nivel(((control >> l.bit) & 1) ^ l.invertida));
  std::printf("\n");
  std::printf(_("  status lines:"));
  for (const Linea& l : estados)
    std::printf("%s %s (%d) %s", &l == estados ? "" : ",", l.nombre, l.pin,
                nivel(((estado >> l.bit) & 1) ^ l.invertida));
  std::printf("\n");
}

}  // namespace

namespace {

void decir_ocupado(const char* dispositivo, int pid, const char* nombre) {
  // The pid is 0 when the device is known to be held but the holder could not be found.
  if (pid > 0)
    std::fprintf(stderr,
                 _("tablero: %s: in use by another program (pid %d, %s): only one program may use "
                   "it at a time; close it first\n"),
                 dispositivo, pid, nombre[0] ? nombre : "?");
  else
    std::fprintf(stderr,
                 _("tablero: %s: in use by another program: only one program may use it at a "
                   "time; close it first\n"),
                 dispositivo);
}

// The device opened without writing (O_NONBLOCK, so a modem line without carrier does not
// hang us), or -1 with the reason said: held in the kernel's exclusive mode, no permission
// (with the group and the one command that mends it), or not a serial device.
int abrir_serie(const char* dispositivo) {
  int fd = open(dispositivo, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EBUSY) {
    char quien[64] = "";
    // quien is passed as a pointer and read only inside decir_ocupado, after otro_abierto has
    // filled it, so the order in which the arguments are evaluated does not matter.
    decir_ocupado(dispositivo, otro_abierto(dispositivo, quien, sizeof quien), quien);
    return -1;
  }
  if (fd < 0 && errno == EACCES) {
    struct stat st;
    const group* g = stat(dispositivo, &st) == 0 ? getgrgid(st.st_gid) : nullptr;
    // The usual group's name stands in when the device's own group cannot be looked up.
    const char* grupo = g ? g->gr_name : "dialout";
    std::fprintf(stderr,
                 _("tablero: %s: no permission to open it: it belongs to group %s; add yourself "
                   "once with 'sudo adduser $USER %s', then log out and in again\n"),
                 dispositivo, grupo, grupo);
    return -1;
  }
  if (fd < 0) {
    std::fprintf(stderr, _("tablero: %s: cannot open (%s)\n"), dispositivo, std::strerror(errno));
    return -1;
  }
  if (!isatty(fd)) {
    std::fprintf(stderr, _("tablero: %s: not a serial device; nothing was written to it\n"),
                 dispositivo);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Returns 0 when the device is free, and 1 when it is held or cannot be opened. It puts three
// questions, since each can miss a holder: the open descriptors in /proc, the owner given by
// cerrojo_serie_dueno, and a trial flock.
int libre_serie(const char* dispositivo) {
  int fd = abrir_serie(dispositivo);
  if (fd < 0) return 1;
  char quien[64] = "";
  int pid = otro_abierto(dispositivo, quien, sizeof quien);
  // A pid found this way comes without a name, so the message shows "?" for it.
  if (!pid) pid = cerrojo_serie_dueno(dispositivo);
  // Another user's program, whose descriptors /proc does not show, still holds its flock.
  bool tomado = flock(fd, LOCK_EX | LOCK_NB) != 0;
  // Closing the descriptor also drops the flock if the trial took it, so the check leaves nothing
  // locked.
  close(fd);
  if (pid || tomado) {
    decir_ocupado(dispositivo, pid, quien);
    return 1;
  }
  std::printf(_("%s: free: no other program holds it\n"), dispositivo);
  return 0;
}

bool sondeo_baudios_validos(int64_t baudios) {
  for (const Velocidad& v : velocidades)
    if (v.baudios == baudios) return true;
  return false;
}

// Returns 0 only when the three registers were read and shown; every other outcome is 1. The steps
// go from passive to active: who has it open, what it announces, which version it speaks, and only
// then the first write.
int sondear_serie(const char* dispositivo, int32_t baudios, int32_t espera_ms) {
  int fd = abrir_serie(dispositivo);
  if (fd < 0) return 1;
  char quien[64] = "";
  if (int pid = otro_abierto(dispositivo, quien, sizeof quien)) {
    std::fprintf(stderr,
                 _("tablero: %s: open in another program (pid %d, %s): close it first; nothing was "
                   "written\n"),
                 dispositivo, pid, quien);
    close(fd);
    return 1;
  }
  ioctl(fd, TIOCEXCL);  // nobody else opens it while we look
  termios t;
  if (tcgetattr(fd, &t) == 0) {
    // Raw mode turns off echo and the translation of characters, which would alter binary frames.
    // CLOCAL ignores the modem lines and CREAD enables the receiver.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~HUPCL;  // DTR stays up after us: the next open resets no board (as io's client)
    // A speed that is not in the table leaves the port at the speed it had.
    for (const Velocidad& v : velocidades)
      if (v.baudios == baudios) cfsetispeed(&t, v.codigo), cfsetospeed(&t, v.codigo);
    tcsetattr(fd, TCSANOW, &t);
  }
  // Drops input that arrived before these settings, which may have been received at another speed.
  tcflush(fd, TCIFLUSH);

  Lector l{};
  l.fd = fd;
  flujo_receptor_iniciar(&l.r);
  // Only the first good frame counts: if it is of another type, the probe ends there without
  // waiting for an announcement.
  int e = siguiente(&l, espera_ms);
  FlujoAnuncio an{};
  // The order matters: the type is looked at only after a good frame, and the data is read as an
  // announcement only if the type says so.
  bool anuncio = e == 1 && l.r.tipo == FLUJO_ANUNCIO && flujo_anuncio_leer(l.r.datos, l.r.len, &an);
  if (!anuncio) {
    // The cases are told apart in order. A frame of type FLUJO_ANUNCIO can get here only because
    // flujo_anuncio_leer refused it; the last two cases are time-outs, with nothing received or
    // with bytes that made no good frame.
    if (e < 0)
      std::printf(_("%s: the device failed while reading (%s)\n"), dispositivo,
                  std::strerror(errno));
    else if (e == 1 && l.r.tipo == FLUJO_ANUNCIO)
      std::printf(_("%s: an announcement without the magic RUZI: not ours (a half-written or "
                    "another firmware); flash the bridge again: ruzi-grabar-puente -p %s\n"),
                  dispositivo, dispositivo);
    else if (e == 1)
      std::printf(
          _("%s: a frame of type 0x%02X that is not a board server's announcement: not ours\n"),
          dispositivo, l.r.tipo);
    else if (l.bytes == 0)
      std::printf(_("%s: nothing came in %d ms: no board server (flash the bridge's firmware, "
                    "check the cable)\n"),
                  dispositivo, espera_ms);
    else {
      std::printf(_("%s: %lld bytes that are no board server's announcement (first:"), dispositivo,
                  static_cast<long long>(l.bytes));
      for (int i = 0; i < l.nprimeros; ++i) std::printf(" %02X", l.primeros[i]);
      std::printf(_("); another firmware or device, or a different speed than %d baud\n"), baudios);
    }
    std::printf(_("nothing was written to it\n"));
    close(fd);
    return 1;
  }
  std::printf(_("%s: %s, protocol %u.%u, revision %u, pin map %u\n"), dispositivo,
              clase_texto(an.clase), an.mayor, an.menor, an.revision, an.mapa);
  std::printf(_("  batches of up to %u operations, frames of up to %u data bytes%s%s%s\n"),
              an.max_operaciones, an.max_datos,
              (an.banderas & FLUJO_ANUNCIO_SEGURIDAD) ? _("; offers the fail-safe") : "",
              (an.banderas & FLUJO_ANUNCIO_VARIOS) ? _("; shared by several clients") : "",
              (an.banderas & FLUJO_ANUNCIO_SESION)
                  ? _("; a session is still open (its host has gone quiet)")
                  : "");
  // Only the major number must match; a different minor one goes on to the session.
  if (an.mayor != FLUJO_VERSION_MAYOR) {
    std::printf(_("  it speaks version %u.x; this tool speaks %u.x: nothing was written to it\n"),
                an.mayor, FLUJO_VERSION_MAYOR);
    close(fd);
    return 1;
  }
  // A session with the fail-safe off (it switches nothing when we leave), and one batch of
  // reads only.
  const uint8_t hola[FLUJO_HOLA_LARGO] = {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, 0, 0};
  // After the leading 1 come three pairs, each a read of one register followed by 0. The answer
  // must have 4 bytes and begin with 1; the values follow in the order asked: data, status,
  // control.
  const uint8_t lote[7] = {
      1, FLUJO_OP_LEER + FLUJO_REG_DATOS,   0, FLUJO_OP_LEER + FLUJO_REG_ESTADO,
      0, FLUJO_OP_LEER + FLUJO_REG_CONTROL, 0};
  // Stays 1 unless both exchanges succeed.
  int r = 1;
  if (!enviar(fd, FLUJO_HOLA, hola, sizeof hola) || !esperar(&l, FLUJO_ACEPTADO, 1000)) {
    std::printf(_("  it did not accept a session\n"));
  } else if (!enviar(fd, FLUJO_LOTE, lote, sizeof lote) || !esperar(&l, FLUJO_RESULTADO, 1000) ||
             l.r.len != 4 || l.r.datos[0] != 1) {
    std::printf(_("  it did not answer a read\n"));
  } else {
    mostrar_lineas(l.r.datos[1], l.r.datos[2], l.r.datos[3]);
    r = 0;
  }
  const uint8_t adios = FLUJO_ADIOS_FIN;
  // Sent after a failed exchange too, since the other end may have opened the session although its
  // answer did not arrive.
  enviar(fd, FLUJO_ADIOS, &adios, 1);
  // Waits until the goodbye has left the output buffer before the device is closed.
  tcdrain(fd);
  close(fd);
  return r;
}
