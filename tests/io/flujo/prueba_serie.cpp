// SPDX-License-Identifier: MIT
// The serial transport on a pseudo-terminal: the client opens the tty it is named, sets it
// raw 8N1 at 115200 baud (or the ",baud=N" it is given), and waits for the bridge's
// announcement, repeated every 500 ms as the bridge does, sending nothing before it. A tty
// that never announces gets nothing written, ever. Every lock file goes to a folder of
// this program's own (IO_LOCK_DIR), never the system's.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cliente_flujo.h"
#include "servidor_falso.h"

namespace {

// Empties and removes a folder of files and folders (one level of folders deep).
void borrar_carpeta(const std::string& c) {
  if (DIR* d = opendir(c.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      if (unlink((c + "/" + n).c_str()) != 0) borrar_carpeta(c + "/" + n);
    }
    closedir(d);
  }
  rmdir(c.c_str());
}

// The lock folder of every client in this program (children included), set before any
// test runs, removed at the end.
struct CarpetaCerrojos {
  std::string ruta;
  pid_t dueno = getpid();  // a child that ends by exit() leaves it to this process
  CarpetaCerrojos() {
    const char* tmp = std::getenv("TMPDIR");
    std::string plantilla = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/cerrojos.XXXXXX";
    std::vector<char> b(plantilla.begin(), plantilla.end());
    b.push_back('\0');
    if (mkdtemp(b.data())) ruta = b.data();
    setenv("IO_LOCK_DIR", ruta.empty() ? "/nonexistent/cerrojos" : ruta.c_str(), 1);
  }
  ~CarpetaCerrojos() {
    if (!ruta.empty() && getpid() == dueno) borrar_carpeta(ruta);
  }
} carpeta_cerrojos;

std::string leer_archivo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool existe(const std::string& ruta) {
  struct stat st;
  return lstat(ruta.c_str(), &st) == 0;
}

// A pid as the lock file holds it: ten characters, right-aligned, and a newline.
std::string pid_en_cerrojo(long pid, const char* formato = "%10ld\n") {
  char b[32];
  std::snprintf(b, sizeof b, formato, pid);
  return b;
}

struct Pty {
  int maestro = -1, esclavo = -1;
  char nombre[128] = "";
  Pty() {
    EXPECT_EQ(openpty(&maestro, &esclavo, nombre, nullptr, nullptr), 0);
    struct termios t;
    tcgetattr(esclavo, &t);
    cfmakeraw(&t);  // no echo of what the bridge sends before the client sets it raw
    tcsetattr(esclavo, TCSANOW, &t);
  }
  ~Pty() {
    if (esclavo >= 0) close(esclavo);
  }
};

// What the client sent to the master within ms.
Bytes lo_escrito(int maestro, int32_t ms) {
  Bytes b;
  struct pollfd p = {maestro, POLLIN, 0};
  while (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
    uint8_t buf[256];
    ssize_t n = read(maestro, buf, sizeof buf);
    if (n <= 0) break;
    b.insert(b.end(), buf, buf + n);
  }
  return b;
}

TEST(SerieFlujo, UnTtyCalladoNoRecibeNada) {
  Pty p;
  ASSERT_TRUE(flujo_elegir(p.nombre));  // a tty: the stream client's
  EXPECT_EQ(flujo_leer(889), 0x78);
  flujo_escribir(888, 0xFF);
  std::string m = flujo_mensajes();
  EXPECT_NE(m.find("said nothing within 3 s"), std::string::npos) << m;
  flujo_cerrar();
  EXPECT_EQ(lo_escrito(p.maestro, 200), Bytes{});
  close(p.maestro);
}

TEST(SerieFlujo, PuenteQueSeAnunciaCadaMedioSegundo) {
  struct Caso {
    std::string sufijo;
    speed_t velocidad;
  } casos[] = {{"", B115200}, {",baud=230400", B230400}};
  for (const Caso& c : casos) {
    Pty p;
    ServidorFalso puente(p.maestro);
    std::atomic<bool> hola{false};
    Bytes hola_datos;
    std::string acciones;
    std::thread hilo([&] {
      // Announces until HOLA comes (the chip may have been reset by the open).
      TramaRecibida t;
      for (int i = 0; i < 20 && !hola; ++i) {
        puente.mandar(anuncio(1, FLUJO_CLASE_PUENTE, FLUJO_ANUNCIO_SEGURIDAD));
        if (puente.siguiente(&t, 500) && t.tipo == FLUJO_HOLA) {
          hola_datos = t.datos;
          hola = true;
        }
      }
      if (!hola) return;
      puente.mandar(trama(FLUJO_ACEPTADO, {1, 0}));
      uint8_t reg[3] = {0, 0x70, 0};
      puente.servir(reg, 5000);
    });
    // HUPCL, as a freshly plugged device has it: its close would drop DTR.
    struct termios t;
    ASSERT_EQ(tcgetattr(p.esclavo, &t), 0);
    t.c_cflag |= HUPCL;
    ASSERT_EQ(tcsetattr(p.esclavo, TCSANOW, &t), 0);
    ASSERT_TRUE(flujo_elegir((p.nombre + c.sufijo).c_str()));
    EXPECT_EQ(flujo_leer(889), 0x70) << c.sufijo;
    flujo_escribir(888, 0x21);
    // The line as the client set it.
    ASSERT_EQ(tcgetattr(p.esclavo, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.velocidad) << c.sufijo;
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8))
        << c.sufijo;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.sufijo;
    flujo_cerrar();
    hilo.join();
    // DTR stays up after the close, so the next program's open resets no board.
    ASSERT_EQ(tcgetattr(p.esclavo, &t), 0);
    EXPECT_EQ(t.c_cflag & HUPCL, 0u) << c.sufijo;
    EXPECT_EQ(hola_datos, (Bytes{1, 2, 0, 20}))
        << c.sufijo;  // the page's example HOLA: fail-safe 2 s
    // The first bytes on the line are the HOLA: nothing before the announcement.
    Bytes esperado = trama(FLUJO_HOLA, {1, 2, 0, 20});
    ASSERT_GE(puente.recibido.size(), esperado.size());
    EXPECT_EQ(Bytes(puente.recibido.begin(), puente.recibido.begin() + 8), esperado);
    EXPECT_NE(puente.acciones().find("R889:112 W888:33"), std::string::npos) << puente.acciones();
    EXPECT_EQ(flujo_mensajes(), std::string(""));
  }
}

// A 1.1 bridge that can run faster in a session is asked to (with the fail-safe), and the
// line follows from the byte after ACEPTADO; a rate the user named is never changed.
TEST(SerieFlujo, LaVelocidadRapidaSeTomaDelAnuncio) {
  struct Caso {
    std::string sufijo;
    uint8_t banderas_hola;
    speed_t en_sesion;
  } casos[] = {{"", FLUJO_HOLA_RAPIDO, B1000000}, {",baud=115200", 0, B115200}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.sufijo);
    Pty p;
    ServidorFalso puente(p.maestro);
    Bytes hola;
    std::thread hilo([&] {
      TramaRecibida t;
      bool llego = false;
      Bytes a = anuncio(1, FLUJO_CLASE_PUENTE, FLUJO_ANUNCIO_SEGURIDAD | FLUJO_ANUNCIO_RAPIDO);
      a[3 + 5] = 1;  // minor 1
      a = trama(FLUJO_ANUNCIO, Bytes(a.begin() + 3, a.end() - 1));
      for (int i = 0; i < 20 && !llego; ++i) {
        puente.mandar(a);
        llego = puente.siguiente(&t, 500) && t.tipo == FLUJO_HOLA;
      }
      if (!llego) return;
      hola = t.datos;
      puente.mandar(trama(FLUJO_ACEPTADO,
                          {1, 1, 255, 0, static_cast<uint8_t>(t.datos[2] & FLUJO_HOLA_RAPIDO)}));
      uint8_t reg[3] = {0, 0x70, 0};
      puente.servir(reg, 5000);
    });
    ASSERT_TRUE(flujo_elegir((p.nombre + c.sufijo).c_str()));
    EXPECT_EQ(flujo_leer(889), 0x70);
    struct termios t;
    ASSERT_EQ(tcgetattr(p.esclavo, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.en_sesion);
    flujo_cerrar();
    hilo.join();
    ASSERT_EQ(hola.size(), 4u);
    EXPECT_EQ(hola[2], c.banderas_hola);
    EXPECT_EQ(flujo_mensajes(), std::string(""));
  }
}

// Two programs on one bridge: the first takes the device for itself (flock, and the
// kernel's exclusive mode); the second is told who holds it, runs as with no board and
// sends nothing, and the first goes on as if nothing had happened.
TEST(SerieFlujo, UnSegundoProgramaNoTocaElPuenteDelPrimero) {
  Pty p;
  ServidorFalso puente(p.maestro);
  std::thread hilo([&] {
    // Announces until HOLA comes: what it sent before the client's open is flushed.
    TramaRecibida t;
    bool hola = false;
    for (int i = 0; i < 20 && !hola; ++i) {
      puente.mandar(anuncio(1, FLUJO_CLASE_PUENTE, 0));
      hola = puente.siguiente(&t, 500) && t.tipo == FLUJO_HOLA;
    }
    if (!hola || !puente.mandar(trama(FLUJO_ACEPTADO, {1, 0}))) return;
    uint8_t reg[3] = {0, 0x70, 0};
    puente.servir(reg, 10000);
  });
  ASSERT_TRUE(flujo_elegir(p.nombre));
  ASSERT_EQ(flujo_leer(889), 0x70);
  int exclusivo = 0;
  ASSERT_EQ(ioctl(p.esclavo, TIOCGEXCL, &exclusivo), 0);
  EXPECT_EQ(exclusivo, 1) << "the kernel's exclusive mode is not set";
  int otro = open(p.nombre, O_RDWR | O_NOCTTY | O_NONBLOCK);  // we are root here: it opens
  if (otro >= 0) {
    EXPECT_NE(flock(otro, LOCK_EX | LOCK_NB), 0) << "no lock other programs honour";
    close(otro);
  }
  // The second program: a child that starts its own client on the same device.
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t hijo = fork();
  if (hijo == 0) {
    close(tubo[0]);
    flujo_elegir(p.nombre);
    uint8_t v = flujo_leer(889);
    std::string m = std::to_string(v) + " " + std::to_string(flujo_instalado()) + " " +
                    flujo_mensajes();
    if (write(tubo[1], m.data(), m.size()) < 0) {
    }
    _exit(0);
  }
  close(tubo[1]);
  std::string dicho;
  char buf[512];
  ssize_t n;
  while ((n = read(tubo[0], buf, sizeof buf)) > 0) dicho.append(buf, static_cast<size_t>(n));
  close(tubo[0]);
  int estado;
  waitpid(hijo, &estado, 0);
  EXPECT_EQ(dicho.substr(0, 5), "120 0") << dicho;  // status 0x78, not installed
  EXPECT_NE(dicho.find("in use by another program (pid " + std::to_string(getpid())),
            std::string::npos)
      << dicho;
  EXPECT_NE(dicho.find("running as a board that is not there"), std::string::npos) << dicho;
  // The child's copy of the parent's session went without its lock file.
  std::string nombre = p.nombre;
  std::string cerrojo = carpeta_cerrojos.ruta + "/LCK.." + nombre.substr(nombre.rfind('/') + 1);
  EXPECT_EQ(leer_archivo(cerrojo), pid_en_cerrojo(getpid()));
  // The first program never noticed.
  flujo_escribir(888, 0x21);
  EXPECT_EQ(flujo_leer(889), 0x70);
  EXPECT_EQ(flujo_mensajes(), std::string(""));
  flujo_cerrar();
  hilo.join();
  EXPECT_EQ(puente.tipos(), "HOLA LEER ESCRIBIR LEER ADIOS") << "the second program sent something";
  ASSERT_EQ(ioctl(p.esclavo, TIOCGEXCL, &exclusivo), 0);
  EXPECT_EQ(exclusivo, 0) << "the exclusive mode outlived the client";
}

// The bridge's side of a session: announces until HOLA comes, accepts, serves registers.
void puente_sirve(ServidorFalso* puente, int32_t ms) {
  TramaRecibida t;
  bool hola = false;
  for (int i = 0; i < 20 && !hola; ++i) {
    puente->mandar(anuncio(1, FLUJO_CLASE_PUENTE, 0));
    hola = puente->siguiente(&t, 500) && t.tipo == FLUJO_HOLA;
  }
  if (!hola || !puente->mandar(trama(FLUJO_ACEPTADO, {1, 0}))) return;
  uint8_t reg[3] = {0, 0x70, 0};
  puente->servir(reg, ms);
}

// The lock file other serial programs honour, LCK..NAME in the lock folder: made for the
// session (whatever name the device is given) and removed at its end; a stale one (its pid
// gone, or for long no pid in it) replaced; a live one respected: the device is not even
// opened, nothing is written, and the program is told who holds it.
TEST(SerieFlujo, ElCerrojoQueRespetanLosProgramasDeSerie) {
  pid_t vivo = fork();
  if (vivo == 0) {
    pause();
    _exit(0);
  }
  pid_t muerto = fork();
  if (muerto == 0) _exit(0);
  waitpid(muerto, nullptr, 0);
  const std::string vivo_n = std::to_string(vivo);
  struct Caso {
    const char* nombre;
    bool enlace;        // the device named through a link
    bool hay;           // a lock file is there already ...
    std::string antes;  // ... holding this
    int32_t edad_s;     // ... this old
    std::string dicho;  // the refusal ("": the session runs)
  } casos[] = {
      {"none", false, false, "", 0, ""},
      {"none, through a link", true, false, "", 0, ""},
      {"stale: its pid is gone", false, true, pid_en_cerrojo(muerto), 0, ""},
      {"stale: no pid in it for a minute", false, true, "garbage\n", 60, ""},
      {"held: a live pid", false, true, pid_en_cerrojo(vivo), 0,
       "in use by another program (pid " + vivo_n + ", "},
      {"held: a live pid in zeros", false, true, pid_en_cerrojo(vivo, "%010ld\n"), 0,
       "in use by another program (pid " + vivo_n + ", "},
      {"held: being written", false, true, "", 0,
       "in use by another program: only one program may use it at a time"},
  };
  int32_t i = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::string carpeta = carpeta_cerrojos.ruta + "/caso" + std::to_string(i++);
    ASSERT_EQ(mkdir(carpeta.c_str(), 0755), 0);
    setenv("IO_LOCK_DIR", carpeta.c_str(), 1);
    Pty p;
    std::string nombre = p.nombre;
    std::string destino = nombre;
    if (c.enlace) {
      destino = carpeta + ".puente";
      ASSERT_EQ(symlink(p.nombre, destino.c_str()), 0);
    }
    std::string cerrojo = carpeta + "/LCK.." + nombre.substr(nombre.rfind('/') + 1);
    if (c.hay) {
      std::ofstream(cerrojo, std::ios::binary) << c.antes;
      struct timeval viejo[2];
      gettimeofday(&viejo[0], nullptr);
      viejo[0].tv_sec -= c.edad_s;
      viejo[1] = viejo[0];
      ASSERT_EQ(utimes(cerrojo.c_str(), viejo), 0);
    }
    if (!c.dicho.empty()) {
      ASSERT_TRUE(flujo_elegir(destino.c_str()));
      EXPECT_EQ(flujo_leer(889), FLUJO_ESTADO_AUSENTE);
      EXPECT_EQ(flujo_instalado(), 0);
      std::string m = flujo_mensajes();
      EXPECT_NE(m.find(c.dicho), std::string::npos) << m;
      EXPECT_NE(m.find("running as a board that is not there"), std::string::npos) << m;
      int exclusivo = 0;
      ASSERT_EQ(ioctl(p.esclavo, TIOCGEXCL, &exclusivo), 0);
      EXPECT_EQ(exclusivo, 0) << "the device was taken";
      flujo_cerrar();
      EXPECT_EQ(lo_escrito(p.maestro, 100), Bytes{});
      EXPECT_EQ(leer_archivo(cerrojo), c.antes) << "another's lock was changed";
      close(p.maestro);
      continue;
    }
    ServidorFalso puente(p.maestro);
    std::thread hilo(puente_sirve, &puente, 5000);
    ASSERT_TRUE(flujo_elegir(destino.c_str()));
    EXPECT_EQ(flujo_leer(889), 0x70);
    EXPECT_EQ(leer_archivo(cerrojo), pid_en_cerrojo(getpid()));
    struct stat st;
    ASSERT_EQ(stat(cerrojo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "others cannot read who holds it";
    flujo_cerrar();
    hilo.join();
    EXPECT_EQ(flujo_mensajes(), std::string(""));
    EXPECT_FALSE(existe(cerrojo)) << "the lock outlived the session";
    EXPECT_EQ(rmdir(carpeta.c_str()), 0) << "something was left in the lock folder";
  }
  kill(vivo, SIGKILL);
  waitpid(vivo, nullptr, 0);
  setenv("IO_LOCK_DIR", carpeta_cerrojos.ruta.c_str(), 1);
}

// A program that ends normally takes its lock file with it (the library's end closes the
// device); one killed outright leaves it, stale, and the next program replaces it.
TEST(SerieFlujo, ElCerrojoSeVaConElFinDelPrograma) {
  struct Caso {
    const char* nombre;
    int senal;  // 0: exit()
    bool queda;
  } casos[] = {{"exit", 0, false}, {"SIGKILL", SIGKILL, true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Pty p;
    std::string nombre = p.nombre;
    std::string cerrojo = carpeta_cerrojos.ruta + "/LCK.." + nombre.substr(nombre.rfind('/') + 1);
    ServidorFalso puente(p.maestro);
    int tubo[2], orden[2];
    ASSERT_EQ(pipe(tubo), 0);
    ASSERT_EQ(pipe(orden), 0);
    // Forked before the bridge's thread starts (the client starts threads in the child).
    pid_t hijo = fork();
    if (hijo == 0) {
      close(tubo[0]);
      close(orden[1]);
      flujo_elegir(p.nombre);
      char v = static_cast<char>(flujo_leer(889));
      if (write(tubo[1], &v, 1) < 0 || read(orden[0], &v, 1) < 0) {
      }
      exit(0);  // told to end, or killed while it waits
    }
    std::thread hilo(puente_sirve, &puente, 5000);
    close(tubo[1]);
    close(orden[0]);
    char v = 0;
    ASSERT_EQ(read(tubo[0], &v, 1), 1);
    close(tubo[0]);
    EXPECT_EQ(static_cast<uint8_t>(v), 0x70);
    EXPECT_EQ(leer_archivo(cerrojo), pid_en_cerrojo(hijo));
    if (c.senal)
      kill(hijo, c.senal);
    else if (write(orden[1], "x", 1) != 1)
      ADD_FAILURE() << "the program was not told to end";
    close(orden[1]);
    int estado = 0;
    waitpid(hijo, &estado, 0);
    hilo.join();
    EXPECT_EQ(existe(cerrojo), c.queda);
    unlink(cerrojo.c_str());
  }
}

// A lock folder that is not there, or that this user may not write or look into (a lab
// that gives students no lock group): the device's own exclusion (flock, TIOCEXCL) alone,
// said nowhere. As root every folder is writable, so the client runs as nobody then.
TEST(SerieFlujo, SinCarpetaDeCerrojosBastaElDispositivo) {
  struct Caso {
    const char* nombre;
    const char* carpeta;
    mode_t modo;
  } casos[] = {{"no such folder", "/ninguna", 0},
               {"not writable", "/cerrada", 0555},
               {"not to be looked into", "/ajena", 0}};
  chmod(carpeta_cerrojos.ruta.c_str(), 0755);  // nobody gets as far as the folder
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::string carpeta = carpeta_cerrojos.ruta + c.carpeta;
    if (std::string(c.carpeta) != "/ninguna") {
      ASSERT_EQ(mkdir(carpeta.c_str(), 0700), 0);
      ASSERT_EQ(chmod(carpeta.c_str(), c.modo), 0);
    }
    Pty p;
    ASSERT_EQ(fchmod(p.esclavo, 0666), 0);  // for nobody
    ServidorFalso puente(p.maestro);
    int tubo[2];
    ASSERT_EQ(pipe(tubo), 0);
    // Forked before the bridge's thread starts: a child of a threaded process may not start
    // threads of its own under ThreadSanitizer, and the client does.
    pid_t hijo = fork();
    if (hijo == 0) {
      close(tubo[0]);
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      setenv("IO_LOCK_DIR", carpeta.c_str(), 1);
      flujo_elegir(p.nombre);
      uint8_t v = flujo_leer(889);
      int exclusivo = 0;
      ioctl(p.esclavo, TIOCGEXCL, &exclusivo);
      std::string m = std::to_string(v) + " " + std::to_string(exclusivo) + " " + flujo_mensajes();
      flujo_cerrar();
      if (write(tubo[1], m.data(), m.size()) < 0) {
      }
      _exit(0);
    }
    std::thread hilo(puente_sirve, &puente, 5000);
    close(tubo[1]);
    std::string dicho;
    char buf[512];
    ssize_t n;
    while ((n = read(tubo[0], buf, sizeof buf)) > 0) dicho.append(buf, static_cast<size_t>(n));
    close(tubo[0]);
    int estado = 0;
    waitpid(hijo, &estado, 0);
    hilo.join();
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    EXPECT_EQ(dicho, "112 1 ") << "served, the device exclusive, nothing said";
    if (c.modo) {  // as root: looked into, whatever its mode
      DIR* d = opendir(carpeta.c_str());
      ASSERT_NE(d, nullptr);
      int32_t archivos = 0;
      while (dirent* e = readdir(d)) archivos += e->d_name[0] != '.';
      closedir(d);
      EXPECT_EQ(archivos, 0);
    }
  }
}

// A device that is not a working bridge is named as a device, and the one command that
// puts the bridge's firmware on it is said (without the rate's suffix); nothing is written.
TEST(SerieFlujo, UnDispositivoSinPuenteDiceComoGrabarlo) {
  struct Caso {
    const char* nombre;
    Bytes manda;  // every 500 ms
    std::string sufijo;
    const char* mensaje;
  } casos[] = {
      {"silent", {}, "", "said nothing within 3 s: no bridge announced itself"},
      {"half-flashed", trama(FLUJO_ANUNCIO, Bytes(12, 0x55)), ",baud=57600",
       "sent an announcement without the magic RUZI: not ours"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Pty p;
    std::atomic<bool> parar{false};
    std::thread hilo([&] {
      for (int i = 0; i < 10 && !parar && !c.manda.empty(); ++i) {
        if (write(p.maestro, c.manda.data(), c.manda.size()) < 0) break;
        usleep(500000);
      }
    });
    ASSERT_TRUE(flujo_elegir((p.nombre + c.sufijo).c_str()));
    EXPECT_EQ(flujo_instalado(), 0);
    parar = true;
    hilo.join();
    std::string m = flujo_mensajes();
    EXPECT_NE(m.find(std::string("the device at ") + p.nombre + c.sufijo), std::string::npos) << m;
    EXPECT_NE(m.find(c.mensaje), std::string::npos) << m;
    EXPECT_NE(m.find(std::string("ruzi-grabar-puente -p ") + p.nombre), std::string::npos) << m;
    EXPECT_EQ(m.find(std::string("ruzi-grabar-puente -p ") + p.nombre + ","), std::string::npos)
        << m;
    flujo_cerrar();
    Bytes escrito = lo_escrito(p.maestro, 100);
    EXPECT_EQ(escrito, Bytes{});
    close(p.maestro);
  }
}

// A bridge that the open itself reset, just after it announced: it takes the HOLA
// nowhere (its bootloader is silent for a second), then starts and announces again. The
// client waits for that, says so, and greets the started firmware.
TEST(SerieFlujo, UnPuenteQueArrancaTrasElHolaSeSaludaDeNuevo) {
  Pty p;
  ServidorFalso puente(p.maestro);
  std::thread hilo([&] {
    TramaRecibida t;
    bool hola = false;
    for (int i = 0; i < 20 && !hola; ++i) {
      puente.mandar(anuncio(1, FLUJO_CLASE_PUENTE, FLUJO_ANUNCIO_ARRANQUE));
      hola = puente.siguiente(&t, 500) && t.tipo == FLUJO_HOLA;
    }
    if (!hola) return;
    usleep(1500000);  // the bootloader's window, longer than the answer time
    if (!puente.aceptar(anuncio(1, FLUJO_CLASE_PUENTE, FLUJO_ANUNCIO_ARRANQUE))) return;
    uint8_t reg[3] = {0, 0x70, 0};
    puente.servir(reg, 5000);
  });
  ASSERT_TRUE(flujo_elegir(p.nombre));
  EXPECT_EQ(flujo_leer(889), 0x70);
  std::string m = flujo_mensajes();
  flujo_cerrar();
  hilo.join();
  EXPECT_EQ(m, std::string("the bridge at ") + p.nombre + " started: outputs off\n");
  EXPECT_EQ(puente.tipos(), "HOLA HOLA LEER ADIOS");
  close(p.maestro);
}

// Which IO_BOARD values the stream client takes: by what the device is, its name only for
// a device that is not there yet. The others go to ppdev, untouched by this client.
TEST(SerieFlujo, QueDispositivosSonDelCliente) {
  Pty p;
  struct Caso {
    std::string destino;
    bool suyo;
    const char* mensaje;  // at the first access; "" when not the client's
  } casos[] = {
      {p.nombre, true, nullptr},
      {"/dev/null", false, ""},  // a character device, not a tty: never opened here
      {"/nonexistent/parport0", false, ""},
      {"/dev/parport7", false, ""},
      {"/dev/ttyACM97", true,
       "cannot be reached: cannot open the serial device (No such file or directory)"},
      {"/dev/ttyUSB97,baud=9600", true, "cannot be reached: cannot open the serial device"},
      {std::string(p.nombre) + ",baud=12345", true,
       "cannot be reached: unsupported baud rate 12345"},
      {"fd:99999", true, "cannot be reached: no such descriptor open in this process"},
      {"fd:3x", true, "cannot be reached: fd: must be followed by a descriptor number"},
      {"unix:/nonexistent/tablero.sock", true, "cannot be reached: no such socket"},
      {"pipe:tablero", true, "named pipes are for Windows"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(flujo_elegir(c.destino.c_str()), c.suyo) << c.destino;
    if (c.suyo && c.mensaje) {
      EXPECT_EQ(flujo_instalado(), 0) << c.destino;
      std::string m = flujo_mensajes();
      EXPECT_NE(m.find(c.mensaje), std::string::npos) << c.destino << ": " << m;
    }
    flujo_cerrar();
  }
  close(p.maestro);
}

}  // namespace
