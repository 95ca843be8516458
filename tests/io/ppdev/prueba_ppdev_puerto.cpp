// SPDX-License-Identifier: MIT
// The ppdev backend against a fake device: which ioctl each register access becomes, the
// claim on first use, and every failure path with its message.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ppdev_falso.h"
#include "ppdev_puerto.h"

namespace {

// Tests drive the backend through ppdev_escribir, ppdev_leer and ppdev_instalado, then compare
// what the fake recorded with a list of these expected calls. The fixture installs the fake and
// chooses a device; the record then grows until a test clears it, so each comparison covers
// everything since the last clear. Failure cases build on the same pieces: they make the fake
// refuse one call, sometimes lay out a scratch /proc folder, and check the message, the fallback
// values and the number of opens and closes.
struct Llamada {
  int32_t tipo;
  unsigned long orden;
  int valor;  // -1: any
};

// Not symmetric: only the left side may hold the -1 wildcard, so the expected call has to stand on
// the left, as in esperar_registro.
bool operator==(const Llamada& a, const LlamadaPpdev& b) {
  return a.tipo == b.tipo && a.orden == b.orden && (a.valor < 0 || a.valor == b.valor);
}

Llamada abrir() { return {LLAMADA_ABRIR, 0, -1}; }
Llamada cerrar() { return {LLAMADA_CERRAR, 0, -1}; }
// Leaving valor out accepts whatever value was recorded, so io(PPCLAIM) checks the order alone
// while io(PPWDATA, 0x55) also demands 85.
Llamada io(unsigned long orden, int valor = -1) { return {LLAMADA_IOCTL, orden, valor}; }

std::string nombre(unsigned long orden) {
  switch (orden) {
    case 0: return "-";
    case PPEXCL: return "PPEXCL";
    case PPCLAIM: return "PPCLAIM";
    case PPRELEASE: return "PPRELEASE";
    case PPWDATA: return "PPWDATA";
    case PPRDATA: return "PPRDATA";
    case PPWCONTROL: return "PPWCONTROL";
    case PPRCONTROL: return "PPRCONTROL";
    case PPRSTATUS: return "PPRSTATUS";
  }
  // An ioctl outside the switch still shows up in a failure message, as its decimal number.
  return std::to_string(orden);
}

// The record as text, so a failing comparison shows both sequences.
std::string texto(const std::vector<Llamada>& ll) {
  std::string s;
  for (const Llamada& l : ll) {
    s += l.tipo == LLAMADA_ABRIR ? "open" : l.tipo == LLAMADA_CERRAR ? "close" : nombre(l.orden);
    // Values print in decimal, so an expected write of 0x55 reads PPWDATA(85); a wildcard prints
    // no parentheses.
    if (l.valor >= 0) s += "(" + std::to_string(l.valor) + ")";
    s += " ";
  }
  return s;
}

// Copies the record as it stands now, in the same type as the expected lists, so texto can print
// both. Later calls to the device do not change the returned vector.
std::vector<Llamada> registro() {
  int32_t n = 0;
  const LlamadaPpdev* r = ppdev_falso_registro(&n);
  std::vector<Llamada> v;
  for (int32_t i = 0; i < n; ++i) v.push_back({r[i].tipo, r[i].orden, r[i].valor});
  return v;
}

// Compares the whole record, order included, and leaves it in place: a test that checks in steps
// must call ppdev_falso_limpiar_registro between them.
void esperar_registro(const std::vector<Llamada>& esperado) {
  int32_t n = 0;
  const LlamadaPpdev* r = ppdev_falso_registro(&n);
  bool igual = static_cast<size_t>(n) == esperado.size();
  // The sizes were compared first, so esperado[i] stays in range; the loop ends at the first
  // difference.
  for (int32_t i = 0; igual && i < n; ++i) igual = esperado[i] == r[i];
  EXPECT_TRUE(igual) << "expected: " << texto(esperado) << "\n     got: " << texto(registro());
}

// Looks only for data and control writes, because a failed set-up may still leave open, PPEXCL,
// PPCLAIM and close in the record.
bool escribe_al_puerto() {
  for (const Llamada& l : registro())
    if (l.tipo == LLAMADA_IOCTL && (l.orden == PPWDATA || l.orden == PPWCONTROL)) return true;
  return false;
}

class PuertoPpdev : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake has to be in place before any register access, since the first access opens the
    // device. Choosing the path records no call by itself.
    ppdev_falso_instalar();
    ppdev_elegir("/dev/parport7");
  }
  void TearDown() override {
    // Close while the fake is still installed, so that a pending release and close go to it.
    ppdev_cerrar();
    ppdev_falso_quitar();
  }
};

TEST_F(PuertoPpdev, NothingHappensBeforeTheFirstAccessToARegister) {
  EXPECT_TRUE(registro().empty());
  // Addresses that are not the port's three registers never reach the device.
  for (int32_t puerto : {0, 887, 891, 0x278, 0x3BC, -888, 888 + 256}) {
    // 887 and 891 sit just outside the valid range 888 to 890, and 888 + 256 has the same low byte
    // as 888, which would catch a comparison made on a truncated address.
    ppdev_escribir(puerto, 0x55);
    EXPECT_EQ(ppdev_leer(puerto), 0xFF) << puerto;
  }
  ppdev_escribir(889, 0x55);  // status is read-only
  EXPECT_TRUE(registro().empty());
}

TEST_F(PuertoPpdev, ClaimsExclusivelyOnFirstUseOnceAndReleasesOnClose) {
  testing::internal::CaptureStderr();
  ppdev_escribir(890, 7);
  ppdev_escribir(888, 0x55);
  ppdev_escribir(890, 7);
  // The open and the claim come before the first write's own ioctl. The second write of 7 to 890
  // appears again, so repeated values must not be skipped.
  esperar_registro({abrir(), io(PPEXCL), io(PPCLAIM), io(PPWCONTROL, 7), io(PPWDATA, 0x55),
                    io(PPWCONTROL, 7)});
  EXPECT_EQ(ppdev_instalado(), 1);
  ppdev_falso_limpiar_registro();
  // TearDown calls ppdev_cerrar once more after this, so closing twice has to stay harmless.
  ppdev_cerrar();
  esperar_registro({io(PPRELEASE), cerrar()});
  // Released: nothing more reaches the device, silently.
  ppdev_falso_limpiar_registro();
  ppdev_escribir(888, 1);
  EXPECT_EQ(ppdev_leer(889), PPDEV_ESTADO_AUSENTE);
  EXPECT_EQ(ppdev_instalado(), 0);
  EXPECT_TRUE(registro().empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PuertoPpdev, IsDriverInstalledClaimsOnItsFirstCall) {
  EXPECT_EQ(ppdev_instalado(), 1);
  // The second call must answer from what is already known: the record below has room for only one
  // open and one claim.
  EXPECT_EQ(ppdev_instalado(), 1);
  esperar_registro({abrir(), io(PPEXCL), io(PPCLAIM)});
}

// Every access is one ioctl with the raw register value: no inversion, no masking.
TEST_F(PuertoPpdev, EachRegisterAccessIsOneIoctlWithTheRawValue) {
  // Claims the port up front, so that the record in each case below holds just the access under
  // test.
  ppdev_instalado();
  struct Caso {
    bool escritura;
    int32_t puerto;
    int valor;
    unsigned long orden;
  } casos[] = {
      {true, 888, 0x00, PPWDATA},    {true, 888, 0xA5, PPWDATA},     {true, 888, 0xFF, PPWDATA},
      {true, 890, 0x07, PPWCONTROL}, {true, 890, 0x0B, PPWCONTROL},  {true, 890, 0xF0, PPWCONTROL},
      {false, 888, 0xA5, PPRDATA},   {false, 890, 0x00, PPRCONTROL},
  };
  for (const Caso& c : casos) {
    ppdev_falso_limpiar_registro();
    if (c.escritura) {
      ppdev_escribir(c.puerto, static_cast<uint8_t>(c.valor));
      esperar_registro({io(c.orden, c.valor)});
    } else {
      uint8_t leido = ppdev_leer(c.puerto);
      esperar_registro({io(c.orden)});
      // A read is checked against the value the fake recorded for that same ioctl, so a backend
      // that altered the byte on its way back would fail here.
      EXPECT_EQ(leido, registro().at(0).valor);
    }
  }
  // The last data write in the table was 0xFF, and the reads and control writes after it must have
  // left the data register alone.
  EXPECT_EQ(ppdev_falso_datos(), 0xFF);
  // The status byte comes back as the port gives it, Busy (bit 7) and bits 0-2 included.
  for (int estado : {0x00, 0x78, 0x87, 0x5A, 0xFF}) {
    // The fake keeps its status per control value, so control 3 is written first to select the
    // status set on the next line. The record is then cleared to leave only the PPRSTATUS.
    ppdev_escribir(890, 3);
    ppdev_falso_poner_estado(3, static_cast<uint8_t>(estado));
    ppdev_falso_limpiar_registro();
    EXPECT_EQ(ppdev_leer(889), estado);
    esperar_registro({io(PPRSTATUS, estado)});
  }
}

// A folder that stands in for /proc, with the kernel's files about parallel ports.
class ProcFalso {
 public:
  ProcFalso() {
    // mkdtemp fills in the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char plantilla[] = "/tmp/ppdev-proc-XXXXXX";
    raiz_ = mkdtemp(plantilla);
  }
  // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a destructor.
  ~ProcFalso() { EXPECT_EQ(std::system(("rm -rf '" + raiz_ + "'").c_str()), 0); }
  const std::string& raiz() const { return raiz_; }
  // The path is relative to the scratch root, and its parent folders are made first, so
  // "4242/comm" works with no earlier set-up. A failed ASSERT leaves only this helper, not the
  // calling test.
  void archivo(const std::string& ruta, const std::string& contenido) {
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + raiz_ + "/" + ruta + "')\"").c_str()), 0);
    FILE* f = std::fopen((raiz_ + "/" + ruta).c_str(), "w");
    std::fputs(contenido.c_str(), f);
    std::fclose(f);
  }
  // The target need not exist: a link to /dev/parport7 can be made on a machine with no such
  // device, and reading the link still gives that path.
  void enlace(const std::string& ruta, const std::string& destino) {
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + raiz_ + "/" + ruta + "')\"").c_str()), 0);
    ASSERT_EQ(symlink(destino.c_str(), (raiz_ + "/" + ruta).c_str()), 0);
  }

 private:
  std::string raiz_;
};

struct Fallo {
  const char* caso;
  // Runs after the fake is freshly installed and before the first register access. The scratch
  // folder has no effect unless the case passes it to ppdev_falso_poner_raiz_proc.
  std::function<void(ProcFalso&)> preparar;
  std::vector<const char*> mensaje;  // fragments of the first line, in order
};

// The number has to match the /dev/parport7 that the tests choose, or the holder would not be
// found.
const char* const PUERTO_EN_LP = "sys/dev/parport/parport7/devices/active";

// Several cases fail PPCLAIM with the same ENXIO and differ only in the scratch /proc, so it is
// the files there that decide which message is expected.
std::vector<Fallo> fallos() {
  return {
      {"no such device",
       [](ProcFalso&) { ppdev_falso_fallar_abrir(ENOENT); },
       {"io: /dev/parport7: no such device", "sudo modprobe ppdev", "IO_BOARD"}},
      {"no permission",
       [](ProcFalso&) { ppdev_falso_fallar_abrir(EACCES); },
       {"io: /dev/parport7: permission denied", "group lp", "usermod -aG lp",
        "sudo modprobe ppdev"}},
      {"no port behind the device node",
       [](ProcFalso&) { ppdev_falso_fallar_abrir(ENXIO); },
       {"io: /dev/parport7: no parallel port behind this device", "parport_pc"}},
      {"other open error",
       [](ProcFalso&) { ppdev_falso_fallar_abrir(EMFILE); },
       {"io: /dev/parport7: cannot open the device (Too many open files)"}},
      {"not a ppdev device",
       [](ProcFalso&) { ppdev_falso_fallar_orden(PPEXCL, ENOTTY); },
       {"io: /dev/parport7: not a parallel-port device (PPEXCL: ", "IO_BOARD must name"}},
      {"claimed, holder unknown",
       [](ProcFalso&) { ppdev_falso_fallar_orden(PPCLAIM, ENXIO); },
       {"io: /dev/parport7: port in use by another driver or program", "rmmod lp"}},
      {"claimed by the printer driver",
       [](ProcFalso& p) {
         p.archivo(PUERTO_EN_LP, "lp0\n");
         ppdev_falso_poner_raiz_proc(p.raiz().c_str());
         ppdev_falso_fallar_orden(PPCLAIM, ENXIO);
       },
       {"io: /dev/parport7: port in use by lp0, the printer driver lp", "sudo rmmod lp"}},
      {"registered printer driver, not active",
       [](ProcFalso& p) {
         // Nobody is active here, yet the lp0 folder among the port's devices must be enough to
         // name the printer driver.
         p.archivo(PUERTO_EN_LP, "none\n");
         p.archivo("sys/dev/parport/parport7/devices/lp0/timeslice", "200\n");
         ppdev_falso_poner_raiz_proc(p.raiz().c_str());
         ppdev_falso_fallar_orden(PPCLAIM, ENXIO);
       },
       {"port in use by lp0, the printer driver lp"}},
      {"claimed by another program",
       [](ProcFalso& p) {
         p.archivo(PUERTO_EN_LP, "ppdev7\n");
         // Descriptor 0 points elsewhere, so the search has to go on to descriptor 5 to find the
         // holder. The program's name then comes from comm, without its newline.
         p.enlace("4242/fd/0", "/dev/null");
         p.enlace("4242/fd/5", "/dev/parport7");
         p.archivo("4242/comm", "otro_programa\n");
         ppdev_falso_poner_raiz_proc(p.raiz().c_str());
         ppdev_falso_fallar_orden(PPCLAIM, ENXIO);
       },
       {"port in use by ppdev7, another program: pid 4242 (otro_programa)"}},
      {"claimed by a program not seen",
       [](ProcFalso& p) {
         // With no process folder to match, the message can name ppdev7 but gives no pid.
         p.archivo(PUERTO_EN_LP, "ppdev7\n");
         ppdev_falso_poner_raiz_proc(p.raiz().c_str());
         ppdev_falso_fallar_orden(PPCLAIM, ENXIO);
       },
       {"port in use by ppdev7, another program that has the device open"}},
      {"kernel has no such port",
       [](ProcFalso& p) {
         // Only parport0 exists here, so the same ENXIO from PPCLAIM must be reported as a missing
         // port and not as one in use.
         p.archivo("sys/dev/parport/parport0/devices/active", "none\n");
         ppdev_falso_poner_raiz_proc(p.raiz().c_str());
         ppdev_falso_fallar_orden(PPCLAIM, ENXIO);
       },
       {"io: /dev/parport7: no parallel port behind this device"}},
      {"claim interrupted",
       [](ProcFalso&) { ppdev_falso_fallar_orden(PPCLAIM, EINTR); },
       {"io: /dev/parport7: cannot claim the port (PPCLAIM: Interrupted system call)"}},
  };
}

TEST_F(PuertoPpdev, EveryBadSetUpIsReportedOnceAndNothingIsWritten) {
  for (const Fallo& f : fallos()) {
    SCOPED_TRACE(f.caso);
    // Installing again and choosing the device again gives each case a clean start: the previous
    // failure must not carry over, and the counts of opens and closes below are per case.
    ppdev_falso_instalar();
    ProcFalso proc;
    f.preparar(proc);
    ppdev_elegir("/dev/parport7");
    testing::internal::CaptureStderr();
    // A program carries on: output-latch writes, input reads, the driver question.
    for (int i = 0; i < 3; ++i) {
      ppdev_escribir(890, 7);
      ppdev_escribir(888, 0xFF);
      // 0x78 is the status at which no digital input reads as active, so a caller sees an idle
      // board. The data and control registers read 0xFF instead.
      EXPECT_EQ(ppdev_leer(889), 0x78);
      EXPECT_EQ(ppdev_leer(888), 0xFF);
      EXPECT_EQ(ppdev_leer(890), 0xFF);
      EXPECT_EQ(ppdev_instalado(), 0);
    }
    std::string err = testing::internal::GetCapturedStderr();
    size_t pos = 0;
    for (const char* trozo : f.mensaje) {
      // Each search starts where the previous fragment was found, which enforces their order. A
      // missing fragment leaves pos alone, so the later ones are still checked.
      size_t hallado = err.find(trozo, pos);
      EXPECT_NE(hallado, std::string::npos) << "missing \"" << trozo << "\" in:\n" << err;
      if (hallado != std::string::npos) pos = hallado;
    }
    // The first line must be the cause, with the notice about the absent board after it.
    EXPECT_LT(err.find('\n'), err.find("io: running as a board that is not there"));
    // Once: two lines, one failure.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_FALSE(escribe_al_puerto()) << texto(registro());
    // One attempt only, and a device that was opened is closed again.
    EXPECT_EQ(ppdev_falso_aperturas(), 1);
    bool abrio = registro().size() > 1;  // a failed open is the only call recorded
    // A refused open leaves one entry and nothing to close. When PPEXCL or PPCLAIM fails instead,
    // the record is longer and exactly one close is due.
    EXPECT_EQ(ppdev_falso_cierres(), abrio ? 1 : 0) << texto(registro());
  }
}

TEST_F(PuertoPpdev, AFileOrFolderIsNeverOpened) {
  char archivo[] = "/tmp/ppdev-archivo-XXXXXX";
  int f = mkstemp(archivo);
  ASSERT_GE(f, 0);
  close(f);
  // The cast gives both elements the type const char*; without it the list's type could not be
  // deduced from a char array and a literal.
  for (const char* ruta : {static_cast<const char*>(archivo), "/tmp"}) {
    SCOPED_TRACE(ruta);
    ppdev_falso_instalar();
    ppdev_elegir(ruta);
    testing::internal::CaptureStderr();
    ppdev_escribir(888, 1);
    EXPECT_EQ(ppdev_instalado(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("io: ") + ruta +
                  ": not a parallel-port device (not a character device); IO_BOARD must name a "
                  "ppdev device such as /dev/parport0\n"
                  "io: running as a board that is not there: writes do nothing, no input reads "
                  "active, IsDriverInstalled gives 0\n");
    // The path is refused by its file type before any open, so not even the open call is recorded.
    EXPECT_TRUE(registro().empty());
  }
  unlink(archivo);
}

TEST_F(PuertoPpdev, APathTooLongIsRefusedNotCut) {
  // Cut at 255 characters this would be "/dev/parport7" followed by slashes: a real device.
  std::string larga = "/dev/parport7" + std::string(PPDEV_RUTA_MAXIMA, '/');
  // Tries PPDEV_RUTA_MAXIMA + 13 characters and then exactly PPDEV_RUTA_MAXIMA, the shortest
  // length refused. The last line of the test shows that one less is accepted.
  for (size_t largo : {larga.size(), size_t{PPDEV_RUTA_MAXIMA}}) {
    ppdev_falso_instalar();
    EXPECT_FALSE(ppdev_elegir(larga.substr(0, largo).c_str())) << largo;
    ppdev_escribir(888, 1);
    EXPECT_EQ(ppdev_instalado(), 0);
    EXPECT_TRUE(registro().empty()) << texto(registro());
    // A refused path also drops the device SetUp had chosen; otherwise the write above would have
    // gone to /dev/parport7.
    EXPECT_STREQ(ppdev_dispositivo(), "");
  }
  EXPECT_TRUE(ppdev_elegir(larga.substr(0, PPDEV_RUTA_MAXIMA - 1).c_str()));
}

TEST_F(PuertoPpdev, APortThatGoesAwayMidRunIsReportedOnceAndLeftAlone) {
  ppdev_escribir(890, 7);
  ppdev_escribir(888, 0x05);
  // One more ioctl succeeds and the next gives ENODEV: the control write of 7 passes and the data
  // write of 0 fails, which is why the message names PPWDATA.
  ppdev_falso_desaparecer_tras(1, ENODEV);
  testing::internal::CaptureStderr();
  ppdev_escribir(890, 7);  // still answers
  ppdev_escribir(888, 0);  // fails
  // Drops the calls up to and including the close at the failure, so the empty record checked at
  // the end covers only the three rounds below. The count of closes survives this clearing.
  ppdev_falso_limpiar_registro();
  for (int i = 0; i < 3; ++i) {
    ppdev_escribir(890, 3);
    EXPECT_EQ(ppdev_leer(889), PPDEV_ESTADO_AUSENTE);
    EXPECT_EQ(ppdev_instalado(), 0);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "io: /dev/parport7: the port stopped answering (PPWDATA: No such device); nothing "
            "more is written\n"
            "io: running as a board that is not there: writes do nothing, no input reads active, "
            "IsDriverInstalled gives 0\n");
  // Closed at the failure; nothing reaches the device afterwards.
  EXPECT_EQ(ppdev_falso_cierres(), 1);
  EXPECT_TRUE(registro().empty()) << texto(registro());
}

TEST_F(PuertoPpdev, PickingTheDeviceAgainAfterAFailureTriesAgain) {
  ppdev_falso_fallar_abrir(EACCES);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ppdev_instalado(), 0);
  testing::internal::GetCapturedStderr();
  // Zero removes the failure set above, but the backend remembers that it failed; only choosing
  // the device again makes it try once more.
  ppdev_falso_fallar_abrir(0);
  ppdev_elegir("/dev/parport7");
  EXPECT_EQ(ppdev_instalado(), 1);
}

TEST_F(PuertoPpdev, AccessesFromSeveralThreadsAreOneIoctlEach) {
  ppdev_instalado();
  ppdev_falso_limpiar_registro();
  // Taken after the claim, so the claim's own ioctls stay out of the difference.
  int64_t antes = ppdev_falso_ioctls();
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h)
    hilos.emplace_back([h] {
      for (int i = 0; i < 500; ++i) {
        ppdev_escribir(890, static_cast<uint8_t>(h));
        ppdev_leer(889);
      }
    });
  for (std::thread& t : hilos) t.join();
  // Four threads, 500 rounds and one write plus one read make 4000. Only the total is checked,
  // since the order between threads is not fixed.
  EXPECT_EQ(ppdev_falso_ioctls() - antes, 4 * 500 * 2);
}

}  // namespace
