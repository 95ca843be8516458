// SPDX-License-Identifier: MIT
// The serial transport on a pseudo-terminal: the client opens the tty it is named, sets it
// raw 8N1 at 115200 baud (or the ",baud=N" it is given), and waits for the bridge's
// announcement, repeated every 500 ms as the bridge does, sending nothing before it. A tty
// that never announces gets nothing written, ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "cliente_flujo.h"
#include "servidor_falso.h"

namespace {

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
    EXPECT_EQ(hola_datos, (Bytes{1, 1, 0, 20}))
        << c.sufijo;  // the page's example HOLA: fail-safe 2 s
    // The first bytes on the line are the HOLA: nothing before the announcement.
    Bytes esperado = trama(FLUJO_HOLA, {1, 1, 0, 20});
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
