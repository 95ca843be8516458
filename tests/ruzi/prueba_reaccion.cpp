// SPDX-License-Identifier: MIT
// The watcher's reaction for every input byte in both modes, against its table.
#include <gtest/gtest.h>

#include <cstdint>

#include "vigilante.h"

namespace {

// The reaction table as the crane's limit switches need it: key, and the automatic value
// per motor (-1: the row does not name that motor).
struct Fila {
  int32_t entrada, m1, m2, m3;
};
const Fila esperada[] = {
    {1, 2, -1, -1},  {2, 1, -1, -1},  {4, -1, 8, -1},  {5, 2, 8, -1},    {6, 1, 8, -1},
    {8, -1, 4, -1},  {9, 2, 4, -1},   {10, 1, 4, -1},  {16, -1, -1, 16}, {17, 2, -1, 32},
    {18, 1, -1, 32}, {20, -1, 8, 32}, {24, -1, 4, 32}, {32, -1, -1, 32}, {33, 2, -1, 16},
    {34, 1, -1, 16}, {36, -1, 8, 16}, {40, -1, 4, 16},
};

const Fila* fila_de(int32_t entrada) {
  for (const Fila& f : esperada)
    if (f.entrada == entrada) return &f;
  return nullptr;
}

// Motor states the rows are applied to: a row must overwrite what it names and keep the rest.
struct Previo {
  int32_t m1, m2, m3;
};
const Previo previos[] = {{0, 0, 0}, {1, 4, 16}, {2, 8, 32}, {2, 0, 16}};

int32_t despues(int32_t antes, int32_t valor_auto, int32_t modo) {
  if (valor_auto < 0) return antes;
  return modo == 1 ? valor_auto : 0;
}

TEST(Reaccion, CadaOctetoEnAmbosModosSigueLaTabla) {
  for (int32_t modo = 0; modo <= 1; ++modo)
    for (int32_t entrada = 0; entrada < 256; ++entrada)
      for (const Previo& p : previos) {
        int32_t m1 = p.m1, m2 = p.m2, m3 = p.m3;
        bool reacciona = reaccion(entrada, modo, &m1, &m2, &m3);
        const Fila* f = fila_de(entrada);
        SCOPED_TRACE(testing::Message() << "entrada " << entrada << " modo " << modo << " previo "
                                        << p.m1 << "," << p.m2 << "," << p.m3);
        ASSERT_EQ(reacciona, f != nullptr);
        if (!f) {
          EXPECT_EQ(m1, p.m1);
          EXPECT_EQ(m2, p.m2);
          EXPECT_EQ(m3, p.m3);
          continue;
        }
        EXPECT_EQ(m1, despues(p.m1, f->m1, modo));
        EXPECT_EQ(m2, despues(p.m2, f->m2, modo));
        EXPECT_EQ(m3, despues(p.m3, f->m3, modo));
      }
}

// The keys are each limit alone and each pair of limits of two different motors.
TEST(Reaccion, LasClavesSonLimitesSolosYParesDeMotoresDistintos) {
  auto motor_de_bit = [](int32_t bit) { return bit / 2; };  // inputs 1-2, 3-4, 5-6
  int32_t claves = 0;
  for (int32_t e = 0; e < 256; ++e) {
    int32_t bits[8], n = 0;
    for (int32_t b = 0; b < 8; ++b)
      if (e & (1 << b)) bits[n++] = b;
    bool clave = (n == 1 && bits[0] < 6) ||
                 (n == 2 && bits[1] < 6 && motor_de_bit(bits[0]) != motor_de_bit(bits[1]));
    int32_t m1 = 0, m2 = 0, m3 = 0;
    EXPECT_EQ(reaccion(e, 1, &m1, &m2, &m3), clave) << "entrada " << e;
    claves += clave;
  }
  EXPECT_EQ(claves, 18);
}

// The rail does not follow a rule per input: alone and paired, inputs 5 and 6 give
// opposite directions.
TEST(Reaccion, ElRailCambiaDeSentidoSegunVaSoloOEmparejado) {
  struct Caso {
    int32_t entrada, m3;
  } casos[] = {{16, 16}, {17, 32}, {24, 32}, {32, 32}, {33, 16}, {40, 16}};
  for (const Caso& c : casos) {
    int32_t m1 = 0, m2 = 0, m3 = 0;
    ASSERT_TRUE(reaccion(c.entrada, 1, &m1, &m2, &m3));
    EXPECT_EQ(m3, c.m3) << "entrada " << c.entrada;
  }
}

}  // namespace
