// SPDX-License-Identifier: MIT
// The board's register sequences, run by the real board layer through a test-only io
// library (the real entry points, board choice and ppdev backend over a fake device):
// exactly one ioctl per port access, in the protocol's order, with raw register values.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io.h"
#include "ppdev_falso.h"
#include "ppdev_puerto.h"
#include "secuencias.h"

// The io library must never ask for raw port access: these stand in for the C library's
// own (the program exports them, so they win over it for the io library too).
extern "C" __attribute__((visibility("default"))) int ioperm(unsigned long, unsigned long, int) {
  ADD_FAILURE() << "ioperm called";
  std::abort();
}
extern "C" __attribute__((visibility("default"))) int iopl(int) {
  ADD_FAILURE() << "iopl called";
  std::abort();
}

namespace {

typedef const LlamadaPpdev* (*TRegistro)(int32_t*);
typedef void (*TLimpiar)();
typedef void (*TPonerEstado)(int32_t, uint8_t);
typedef void (*TFallarAbrir)(int);

struct Acceso {
  unsigned long orden;  // 0: open
  int valor;            // -1: any
};

std::string texto(const std::vector<Acceso>& v) {
  std::string s;
  for (const Acceso& a : v) {
    switch (a.orden) {
      case 0: s += "open"; break;
      case PPEXCL: s += "PPEXCL"; break;
      case PPCLAIM: s += "PPCLAIM"; break;
      case PPWDATA: s += "PPWDATA"; break;
      case PPRDATA: s += "PPRDATA"; break;
      case PPWCONTROL: s += "PPWCONTROL"; break;
      case PPRCONTROL: s += "PPRCONTROL"; break;
      case PPRSTATUS: s += "PPRSTATUS"; break;
      default: s += "?";
    }
    if (a.valor >= 0) s += "(" + std::to_string(a.valor) + ")";
    s += " ";
  }
  return s;
}

class SecuenciasPpdev : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("IO_SIM_FILE", CARPETA_PRUEBA "/tablero-ppdev",
           0);  // its own, should the choice be the simulated board
    testing::internal::CaptureStderr();
    ASSERT_EQ(LoadIODLL(), 0) << "the test io library next to this program";
    eleccion_ = testing::internal::GetCapturedStderr();
    registro_ = reinterpret_cast<TRegistro>(plataforma_simbolo(hio, "prueba_ppdev_registro"));
    limpiar_ = reinterpret_cast<TLimpiar>(plataforma_simbolo(hio, "prueba_ppdev_limpiar"));
    poner_estado_ = reinterpret_cast<TPonerEstado>(plataforma_simbolo(hio,
                                                                      "prueba_ppdev_poner_estado"));
    ASSERT_TRUE(registro_ && limpiar_ && poner_estado_) << "not the test io library";
  }

  std::vector<Acceso> accesos() {
    int32_t n = 0;
    const LlamadaPpdev* r = registro_(&n);
    std::vector<Acceso> v;
    for (int32_t i = 0; i < n; ++i) {
      if (r[i].tipo == LLAMADA_ABRIR)
        v.push_back({0, -1});
      else if (r[i].tipo == LLAMADA_IOCTL)
        v.push_back({r[i].orden, r[i].orden == PPEXCL || r[i].orden == PPCLAIM ? -1 : r[i].valor});
    }
    return v;
  }

  // The record since the last check equals `esperado` (values -1 match anything).
  void esperar(const std::vector<Acceso>& esperado) {
    std::vector<Acceso> real = accesos();
    bool igual = real.size() == esperado.size();
    for (size_t i = 0; igual && i < real.size(); ++i)
      igual = real[i].orden == esperado[i].orden &&
              (esperado[i].valor < 0 || esperado[i].valor == real[i].valor);
    EXPECT_TRUE(igual) << "expected: " << texto(esperado) << "\n     got: " << texto(real);
    limpiar_();
  }

  std::string eleccion_;
  TRegistro registro_ = nullptr;
  TLimpiar limpiar_ = nullptr;
  TPonerEstado poner_estado_ = nullptr;
};

Acceso w_control(int v) { return {PPWCONTROL, v}; }
Acceso w_datos(int v) { return {PPWDATA, v}; }
Acceso r_estado() { return {PPRSTATUS, -1}; }

TEST_F(SecuenciasPpdev, TheFirstSequenceClaimsThePortThenEachAccessIsOneIoctl) {
  EXPECT_TRUE(accesos().empty()) << "binding touches no port: " << texto(accesos());
  SALIDA_DIGITAL(0x1A5);
  esperar({{0, -1}, {PPEXCL, -1}, {PPCLAIM, -1}, w_control(7), w_datos(0xA5)});
  SALIDA_DIGITAL(3);
  esperar({w_control(7), w_datos(3)});
  EXPECT_EQ(eleccion_, "");  // said at first use, not at load
}

TEST_F(SecuenciasPpdev, TheChoiceIsSaidOnceAtFirstUse) {
  testing::internal::CaptureStderr();
  SALIDA_DIGITAL(0);
  VE_INT();
  SALIDA_DIGITAL(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("io: board: parallel port ") + std::getenv("IO_BOARD") + " (ppdev)\n");
}

TEST_F(SecuenciasPpdev, OutputLatchWriteIsControl7ThenTheByte) {
  SALIDA_DIGITAL(0);
  limpiar_();
  for (int32_t v : {0, 1, 0x80, 0xFF, 0x100, 0x1FF, -1}) {
    SALIDA_DIGITAL(v);
    esperar({w_control(7), w_datos(v & 0xFF)});
  }
}

TEST_F(SecuenciasPpdev, DigitalInputReadTakesTheRawStatusBytes) {
  SALIDA_DIGITAL(0);
  limpiar_();
  struct Caso {
    uint8_t bajo, alto;  // status under control 3 and under control 1
    int32_t entradas;
  } casos[] = {
      {0x78, 0x78, 0},   {0x00, 0x00, 255}, {0x70, 0x78, 1},    {0x78, 0x38, 0x80},
      {0x87, 0x87, 255}, {0xFF, 0xFF, 0},   {0x68, 0x58, 0x42},
  };
  for (const Caso& c : casos) {
    poner_estado_(3, c.bajo);
    poner_estado_(1, c.alto);
    EXPECT_EQ(VE_INT(), c.entradas) << int(c.bajo) << " " << int(c.alto);
    esperar({w_control(3), r_estado(), w_control(1), r_estado()});
  }
}

TEST_F(SecuenciasPpdev, AnalogReadIsItsTenAccesses) {
  SALIDA_DIGITAL(0);
  limpiar_();
  poner_estado_(2, 0x08);
  poner_estado_(0, 0x00);
  EXPECT_EQ(leer_entrada_analogica_num(3), 1);
  esperar({w_control(5), w_datos(3), w_control(8), w_control(2), r_estado(), w_control(5),
           w_datos(3), w_control(8), w_control(0), r_estado()});
  poner_estado_(2, 0x78);
  poner_estado_(0, 0x78);
  EXPECT_EQ(tension_de_entrada_analogica(8), 4);
  esperar({w_control(5), w_datos(8), w_control(8), w_control(2), r_estado(), w_control(5),
           w_datos(8), w_control(8), w_control(0), r_estado()});
}

// The eleven entry points the system never calls act on the same registers.
TEST_F(SecuenciasPpdev, TheOtherEntryPointsActOnTheSameRegisters) {
  SALIDA_DIGITAL(0x0F);  // data register 0x0F
  limpiar_();
  io_tabla.PortWordOut(888, 0x1234);  // 888 gets 0x34; 889 is read-only
  esperar({w_datos(0x34)});
  io_tabla.PortDWordOut(888, 0x01020304);  // 888, 889, 890, 891
  esperar({w_datos(0x04), w_control(0x02)});
  io_tabla.SetPortBit(888, 7);
  esperar({{PPRDATA, -1}, w_datos(0x84)});
  io_tabla.ClrPortBit(888, 2);
  esperar({{PPRDATA, -1}, w_datos(0x80)});
  io_tabla.NotPortBit(888, 0);
  esperar({{PPRDATA, -1}, w_datos(0x81)});
  EXPECT_EQ(io_tabla.GetPortBit(888, 0), 1);
  esperar({{PPRDATA, -1}});
  EXPECT_EQ(io_tabla.PortWordIn(888) & 0xFF, 0x81);
  esperar({{PPRDATA, -1}, r_estado()});
  EXPECT_EQ(io_tabla.PortIn(0x278), 0xFF);  // another port: not touched
  io_tabla.PortOut(0x278, 1);
  esperar({});
  EXPECT_EQ(io_tabla.IsDriverInstalled(), 1);
  esperar({});
}

TEST_F(SecuenciasPpdev, ABoardThatCannotBeUsedIsAbsentAndTheProgramGoesOn) {
  auto fallar_abrir =
      reinterpret_cast<TFallarAbrir>(plataforma_simbolo(hio, "prueba_ppdev_fallar_abrir"));
  ASSERT_TRUE(fallar_abrir);
  fallar_abrir(EACCES);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    SALIDA_DIGITAL(0xFF);
    EXPECT_EQ(VE_INT(), 0);                         // no input active
    EXPECT_EQ(leer_entrada_analogica_num(1), 255);  // what an absent board reads
    EXPECT_EQ(io_tabla.IsDriverInstalled(), 0);
  }
  std::string err = testing::internal::GetCapturedStderr();
  std::string dispositivo = std::getenv("IO_BOARD");
  EXPECT_EQ(
      err,
      "io: board: parallel port " + dispositivo +
          " (ppdev)\n"
          "io: " +
          dispositivo +
          ": permission denied (add the user to group lp: sudo usermod -aG lp "
          "$USER, then log in again; load the driver: sudo modprobe ppdev)\n"
          "io: running as a board that is not there: writes do nothing, no input reads active, "
          "IsDriverInstalled gives 0\n");
  esperar({{0, -1}});  // one attempt to open, nothing else
}

}  // namespace

// Which board: the simulated one unless IO_BOARD names a device (run once per setting).
TEST(EleccionDeTablero, SimulatedUnlessIO_BOARDNamesADevice) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(LoadIODLL(), 0);
  io_tabla.PortIn(889);
  io_tabla.PortOut(890, 7);
  std::string err = testing::internal::GetCapturedStderr();
  const char* valor = std::getenv("IO_BOARD");
  auto registro = reinterpret_cast<TRegistro>(plataforma_simbolo(hio, "prueba_ppdev_registro"));
  ASSERT_TRUE(registro);
  int32_t n = 0;
  registro(&n);
  if (!valor || !*valor || std::string(valor) == "sim") {
    EXPECT_EQ(err, std::string("io: simulated board at ") + std::getenv("IO_SIM_FILE") + "\n");
    EXPECT_EQ(n, 0) << "the port device was touched";
  } else if (std::strlen(valor) >= PPDEV_RUTA_MAXIMA) {
    // Cut to fit, the path would name another file: nothing is opened at all.
    EXPECT_EQ(err.rfind("io: IO_BOARD is longer than 255 characters: no device is opened\n", 0), 0u)
        << err;
    EXPECT_EQ(n, 0) << "the port device was touched";
    EXPECT_EQ(io_tabla.IsDriverInstalled(), 0);
  } else {
    EXPECT_EQ(err, std::string("io: board: parallel port ") + valor + " (ppdev)\n");
    EXPECT_EQ(n, 5);  // open, PPEXCL, PPCLAIM, PPRSTATUS, PPWCONTROL
  }
}

// Unloading the io library gives the port back (PPRELEASE, close) and writes nothing.
TEST(DescargaDeIo, ReleasesThePortAndWritesNothing) {
  std::string diario = CARPETA_PRUEBA "/descarga.diario";
  setenv("PRUEBA_PPDEV_DIARIO", diario.c_str(), 1);
  testing::internal::CaptureStderr();
  ASSERT_EQ(LoadIODLL(), 0);
  SALIDA_DIGITAL(6);
  UnloadIODLL();
  testing::internal::GetCapturedStderr();
  std::ifstream f(diario);
  std::stringstream contenido;
  contenido << f.rdbuf();
  EXPECT_EQ(contenido.str(), "open\nPPEXCL\nPPCLAIM\nPPWCONTROL 7\nPPWDATA 6\nPPRELEASE\nclose\n");
  EXPECT_EQ(LoadIODLL(), 1);  // released for good: no board operation after it
}
