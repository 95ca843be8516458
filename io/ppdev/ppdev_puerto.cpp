// SPDX-License-Identifier: MIT
// The ppdev backend: open and claim on first use, one ioctl per register access, and a
// board that is not there after any failure.
#include "ppdev_puerto.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ppdev_costura.h"
#include "ppdev_ocupante.h"
#include "texto_io.h"

namespace {

enum Estado {
  SIN_ELEGIR,  // no device picked: absent, silently
  ELEGIDO,     // picked, not opened yet: the next access opens and claims it
  LISTO,       // claimed: accesses go to the port
  AUSENTE,     // failed, message given: absent
  CERRADO,     // released at unload: absent, silently
};

enum : int32_t { DATOS = 888, ESTADO = 889, CONTROL = 890 };

std::mutex cerrojo;  // guards everything below and each ioctl on fd
Estado estado = SIN_ELEGIR;
int fd = -1;
char dispositivo[PPDEV_RUTA_MAXIMA] = "";

const char* nombre_orden(unsigned long orden) {
  switch (orden) {
    case PPEXCL: return "PPEXCL";
    case PPCLAIM: return "PPCLAIM";
    case PPRELEASE: return "PPRELEASE";
    case PPWDATA: return "PPWDATA";
    case PPRDATA: return "PPRDATA";
    case PPWCONTROL: return "PPWCONTROL";
    case PPRCONTROL: return "PPRCONTROL";
    case PPRSTATUS: return "PPRSTATUS";
    default: return "ioctl";
  }
}

// Reports a failure once and leaves the port as a board that is not there.
void fallar(const char* que) {
  std::fprintf(stderr, "io: %s: %s\nio: %s\n", dispositivo, que,
               _("running as a board that is not there: writes do nothing, no input reads "
                 "active, IsDriverInstalled gives 0"));
  std::fflush(stderr);
  if (fd >= 0) {
    ppdev_costura()->cerrar(fd);
    fd = -1;
  }
  estado = AUSENTE;
}

// The package's udev rule gives the ports to its group ruzi: then that group is the remedy.
bool del_grupo_ruzi(const char* ruta) {
  struct stat st;
  if (stat(ruta, &st) != 0) return false;
  const struct group* g = getgrgid(st.st_gid);
  return g && std::strcmp(g->gr_name, "ruzi") == 0;
}

void fallar_al_abrir(int error) {
  char que[512];
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      std::snprintf(que, sizeof que, "%s",
                    _("no such device (load the driver: sudo modprobe ppdev; check that the "
                      "parallel-port card is fitted and that IO_BOARD names its device, e.g. "
                      "/dev/parport0, or 'sim' for the simulated board)"));
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      if (error == EACCES && del_grupo_ruzi(dispositivo)) {
        std::snprintf(que, sizeof que, "%s",
                      _("permission denied (the port is group ruzi's: sudo adduser $USER ruzi, "
                        "then log in again)"));
        break;
      }
      std::snprintf(que, sizeof que, "%s",
                    _("permission denied (add the user to group lp: sudo usermod -aG lp $USER, "
                      "then log in again; load the driver: sudo modprobe ppdev)"));
      break;
    case ENXIO:
    case ENODEV:
      std::snprintf(que, sizeof que, "%s",
                    _("no parallel port behind this device (check the card and its driver: "
                      "sudo modprobe parport_pc)"));
      break;
    default: std::snprintf(que, sizeof que, _("cannot open the device (%s)"), std::strerror(error));
  }
  fallar(que);
}

void fallar_al_reclamar(unsigned long orden, int error) {
  char que[512];
  if (orden == PPEXCL || error == ENOTTY) {
    std::snprintf(que, sizeof que,
                  _("not a parallel-port device (%s: %s); IO_BOARD must name a ppdev device "
                    "such as /dev/parport0"),
                  nombre_orden(orden), std::strerror(error));
  } else if (error == ENXIO) {
    // Exclusive registration fails at once when anyone else is registered on the port, and
    // so does registration on a port the kernel does not have: ask the kernel which it is.
    char quien[256];
    switch (ppdev_ocupante(ppdev_costura()->raiz_proc, dispositivo, quien, sizeof quien)) {
      case OCUPANTE_CONOCIDO: std::snprintf(que, sizeof que, _("port in use by %s"), quien); break;
      case OCUPANTE_SIN_PUERTO:
        std::snprintf(que, sizeof que, "%s",
                      _("no parallel port behind this device (check the card and its driver: "
                        "sudo modprobe parport_pc)"));
        break;
      default:
        std::snprintf(
            que, sizeof que, "%s",
            _("port in use by another driver or program, or no port behind the device "
              "(see: dmesg | grep parport; the printer driver is freed with: sudo rmmod lp)"));
    }
  } else {
    std::snprintf(que, sizeof que, _("cannot claim the port (%s: %s)"), nombre_orden(orden),
                  std::strerror(error));
  }
  fallar(que);
}

// Opens and claims the picked device, once; true when the port is ready. cerrojo held.
bool preparar() {
  if (estado == LISTO) return true;
  if (estado != ELEGIDO) return false;
  const CosturaPpdev* c = ppdev_costura();
  // A file or folder is never opened for writing; a path that does not exist is left to
  // open to report.
  struct stat st;
  if (::stat(dispositivo, &st) == 0 && !S_ISCHR(st.st_mode)) {
    fallar(
        _("not a parallel-port device (not a character device); IO_BOARD must name a ppdev "
          "device such as /dev/parport0"));
    return false;
  }
  // O_NONBLOCK: a path that names some other device (a serial line, say) must not hang
  // the program in open; ppdev itself ignores the flag for ioctls.
  fd = c->abrir(dispositivo, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fallar_al_abrir(errno);
    return false;
  }
  // Exclusive first: then PPCLAIM never waits for another user of the port, it fails.
  for (unsigned long orden :
       {static_cast<unsigned long>(PPEXCL), static_cast<unsigned long>(PPCLAIM)}) {
    if (c->ioctl(fd, orden, nullptr) != 0) {
      fallar_al_reclamar(orden, errno);
      return false;
    }
  }
  estado = LISTO;
  return true;
}

// One register access; a failure makes the port absent. cerrojo held, port ready.
bool acceder(unsigned long orden, unsigned char* valor) {
  if (ppdev_costura()->ioctl(fd, orden, valor) == 0) return true;
  int error = errno;
  char que[256];
  std::snprintf(que, sizeof que, _("the port stopped answering (%s: %s); nothing more is written"),
                nombre_orden(orden), std::strerror(error));
  fallar(que);  // closing gives the port back; no further ioctl on a failing device
  return false;
}

void cerrar_dispositivo() {
  if (fd >= 0) {
    const CosturaPpdev* c = ppdev_costura();
    if (estado == LISTO) c->ioctl(fd, PPRELEASE, nullptr);
    c->cerrar(fd);
    fd = -1;
  }
}

// The io library is unloaded (or the process ends): give the port back.
__attribute__((destructor)) void al_descargar() { ppdev_cerrar(); }

const BackendIO backend = {ppdev_escribir, ppdev_leer, ppdev_instalado, nullptr,
                           nullptr,        nullptr};  // one process claims the port alone

}  // namespace

bool ppdev_elegir(const char* nuevo) {
  std::lock_guard<std::mutex> guarda(cerrojo);
  cerrar_dispositivo();
  if (!nuevo) nuevo = "";
  // A path cut to fit would name another file: a path that does not fit is not opened.
  if (std::strlen(nuevo) >= sizeof dispositivo) {
    dispositivo[0] = '\0';
    estado = SIN_ELEGIR;
    return false;
  }
  std::snprintf(dispositivo, sizeof dispositivo, "%s", nuevo);
  estado = dispositivo[0] ? ELEGIDO : SIN_ELEGIR;
  return true;
}

void ppdev_escribir(int32_t puerto, uint8_t valor) {
  unsigned long orden;
  if (puerto == DATOS)
    orden = PPWDATA;
  else if (puerto == CONTROL)
    orden = PPWCONTROL;
  else
    return;  // status is read-only; other addresses are not on this port
  std::lock_guard<std::mutex> guarda(cerrojo);
  if (!preparar()) return;
  unsigned char byte = valor;
  acceder(orden, &byte);
}

uint8_t ppdev_leer(int32_t puerto) {
  unsigned long orden;
  if (puerto == DATOS)
    orden = PPRDATA;
  else if (puerto == ESTADO)
    orden = PPRSTATUS;
  else if (puerto == CONTROL)
    orden = PPRCONTROL;
  else
    return PPDEV_LECTURA_AUSENTE;
  std::lock_guard<std::mutex> guarda(cerrojo);
  unsigned char byte = 0;
  if (preparar() && acceder(orden, &byte)) return byte;
  return puerto == ESTADO ? PPDEV_ESTADO_AUSENTE : PPDEV_LECTURA_AUSENTE;
}

int32_t ppdev_instalado() {
  std::lock_guard<std::mutex> guarda(cerrojo);
  return preparar() ? 1 : 0;
}

void ppdev_cerrar() {
  std::lock_guard<std::mutex> guarda(cerrojo);
  cerrar_dispositivo();
  if (estado != SIN_ELEGIR) estado = CERRADO;
}

const char* ppdev_dispositivo() { return dispositivo; }

const BackendIO* backend_ppdev() { return &backend; }
