// SPDX-License-Identifier: MIT
// The layer on an io library beside this program that has only some entry points
// (CON_PORTOUT, CON_PORTIN as the library was built): the ones it lacks leave null slots,
// and no sequence calls through one. With neither it is no port library: refused, named
// on standard error, and the layer stays unbound. With both, it works as with the full library.
// Like the outside io library, none has our whole pair: the binding calls nothing but PortOut and
// PortIn (a half pair, medio_par, is not used: its RetenerTablero would show as a write to port
// 999).
#include <gtest/gtest.h>

#include <string>

#include "apoyo_tablero.h"
#include "io.h"
#include "secuencias.h"

namespace {

TEST(Variante, LasSecuenciasSegunLasEntradasQueHay) {
  const bool alguna = CON_PORTOUT || CON_PORTIN;
  testing::internal::CaptureStderr();
  ASSERT_EQ(LoadIODLL(), alguna ? 0 : 1);
  const std::string dicho = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dicho.find("is not a port library: it lacks PortOut/PortIn") != std::string::npos,
            !alguna)
      << dicho;
  if (CON_PORTOUT != CON_PORTIN) {
    EXPECT_NE(dicho.find(CON_PORTOUT ? "lacks PortIn" : "lacks PortOut"), std::string::npos)
        << dicho;
  }
  EXPECT_EQ(hio != nullptr, alguna);
  EXPECT_EQ(io_tabla.PortOut != nullptr, bool(CON_PORTOUT));
  EXPECT_EQ(io_tabla.PortIn != nullptr, bool(CON_PORTIN));
  EXPECT_EQ(io_tabla.IsDriverInstalled != nullptr, alguna);
  EXPECT_EQ(io_tabla.PortWordOut, nullptr);
  EXPECT_EQ(io_tabla.LeftPortShift, nullptr);
  EXPECT_EQ(io_retener, nullptr);
  EXPECT_EQ(io_soltar, nullptr);
  EXPECT_EQ(io_lote, nullptr);  // nor our batch: each sequence is its PortOut and PortIn calls
  const bool ambas = CON_PORTOUT && CON_PORTIN;

  tablero_para_prueba();
  uint32_t antes = tablero_ultimo_orden();
  SALIDA_DIGITAL(0x1FF);
  EXPECT_EQ(traza_texto(antes), CON_PORTOUT ? "W890:7 W888:255" : "");
  EXPECT_EQ(tablero_salidas(), CON_PORTOUT ? 0xFF : 0);

  tablero_forzar_estado(3, 0x70);
  tablero_forzar_estado(1, 0x78);
  antes = tablero_ultimo_orden();
  EXPECT_EQ(VE_INT(), ambas ? 1 : 0);
  EXPECT_EQ(traza_texto(antes), ambas ? "W890:3 R889:112 W890:1 R889:120" : "");

  tablero_forzar_estado(2, 0x08);
  tablero_forzar_estado(0, 0x00);
  antes = tablero_ultimo_orden();
  EXPECT_EQ(leer_entrada_analogica_num(3), ambas ? 1 : 0);
  EXPECT_EQ(traza_texto(antes),
            ambas ? "W890:5 W888:3 W890:8 W890:2 R889:8 W890:5 W888:3 W890:8 W890:0 R889:0" : "");
  tablero_forzar_estado(2, 0x78);
  tablero_forzar_estado(0, 0x78);
  EXPECT_EQ(tension_de_entrada_analogica(1), ambas ? 4 : 0);
}

}  // namespace
