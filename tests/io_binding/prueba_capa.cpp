// SPDX-License-Identifier: MIT
// The board I/O layer on our libio.so (beside this program): the binding, the three
// register sequences and the scaling, read from the board's port trace.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "apoyo_tablero.h"
#include "io.h"
#include "secuencias.h"

// Every platform sleep of the layer, with the number of the board access before it.
struct Pausa {
  uint32_t tras_orden;
  int32_t ms;
};
static std::vector<Pausa> pausas;
extern "C" void __real__Z17plataforma_dormiri(int32_t ms);
// The linker's --wrap option sends calls of plataforma_dormir(int) here and keeps the real one
// under the __real_ name. Both carry the mangled C++ name, so a change of the function's name or
// parameters needs both changed.
extern "C" void __wrap__Z17plataforma_dormiri(int32_t ms) {
  // Noted before the real sleep starts, so the number is that of the last access made ahead of the
  // pause.
  pausas.push_back(Pausa{tablero_ultimo_orden(), ms});
  __real__Z17plataforma_dormiri(ms);
}

namespace {

TEST(Vinculo, DosHilosALaVezCarganUnaVez) {
  // The counters belong to the whole process: after an earlier load the threads would no longer
  // race for the first one.
  if (io_cargas_realizadas() != 0)
    GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";
  const int N = 8;
  std::atomic<int> listos{0};
  std::atomic<bool> ya{false};
  // LoadIODLL gives 0 or 1 in these tests, so -1 marks a thread that stored no result.
  std::vector<int32_t> r(N, -1);
  std::vector<std::thread> hilos;
  for (int i = 0; i < N; ++i)
    hilos.emplace_back([&, i] {
      listos.fetch_add(1);
      // The threads spin instead of sleeping, so that their calls fall as close together as
      // possible once the flag is set.
      while (!ya.load()) {
      }
      // Each thread writes its own element and the vector is read only after the joins, so no lock
      // is needed.
      r[i] = LoadIODLL();
    });
  while (listos.load() < N) {
  }
  ya.store(true);
  for (std::thread& h : hilos) h.join();
  for (int i = 0; i < N; ++i) EXPECT_EQ(r[i], 0);
  EXPECT_EQ(io_cargas_realizadas(), 1);
  EXPECT_EQ(io_liberaciones_encoladas(), 1);
}

TEST(Vinculo, MilVecesUnaCargaUnaLiberacion) {
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(LoadIODLL(), 0);
  EXPECT_EQ(io_cargas_realizadas(), 1);
  EXPECT_EQ(io_liberaciones_encoladas(), 1);
  EXPECT_NE(hio, nullptr);
  // Views the table as 13 pointers in a row; an entry added to it needs the count below raised
  // too.
  void* const* ranura = reinterpret_cast<void* const*>(&io_tabla);
  for (int i = 0; i < 13; ++i) EXPECT_NE(ranura[i], nullptr) << "slot " << i;
}

// The first binding may come from a thread while another holds the board lock (the crane
// program binds inside its output update): it must not wait for that lock.
TEST(Vinculo, PrimeraCargaMientrasOtroHiloTieneElCerrojo) {
  if (io_cargas_realizadas() != 0)
    GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";
  std::atomic<bool> hecho{false};
  std::thread cargador;
  {
    // Held by this thread to the end of the block, while the other one does the first binding.
    GuardaTablero g(cerrojo_tablero);
    cargador = std::thread([&] {
      LoadIODLL();
      hecho.store(true);
    });
    // Waits at least two seconds if need be, rather than joining here: a loader that wanted the
    // lock would never finish while this thread holds it.
    for (int i = 0; i < 2000 && !hecho.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(hecho.load()) << "the binding waited for cerrojo_tablero";
  }
  // Joined after the guard is gone, so a loader that did wait gets the lock and the test ends with
  // a failure, not a hang.
  cargador.join();
  EXPECT_EQ(io_cargas_realizadas(), 1);
}

class Capa : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no Capa test runs unbound.
    ASSERT_EQ(LoadIODLL(), 0);
    tablero_para_prueba();
    // Cleared last, so that a pause made while binding or resetting is not counted as the test's.
    pausas.clear();
  }
};

// Only the low byte goes out: 0x1FF and -1 both write 255, and 0x100 writes 0.
TEST_F(Capa, EscrituraDelLatch) {
  struct Caso {
    int32_t valor;
    const char* traza;
    uint8_t salidas;
  } casos[] = {
      {0x1FF, "W890:7 W888:255", 0xFF}, {0, "W890:7 W888:0", 0x00},
      {0x2A, "W890:7 W888:42", 0x2A},   {0x100, "W890:7 W888:0", 0x00},
      {-1, "W890:7 W888:255", 0xFF},
  };
  for (const Caso& c : casos) {
    // The traces are cut by order number: what follows this one belongs to the case at hand.
    uint32_t antes = tablero_ultimo_orden();
    SALIDA_DIGITAL(c.valor);
    EXPECT_EQ(traza_texto(antes), c.traza) << c.valor;
    EXPECT_EQ(tablero_salidas(), c.salidas) << c.valor;
  }
  EXPECT_TRUE(pausas.empty());
}

// Bits 3-6 of each status are active low. The read under control 3 gives inputs 1-4 and the one
// under control 1 inputs 5-8. With 0x68 bit 4 is clear, giving 0x02; with 0x58 bit 5 is clear,
// giving 0x20 shifted to 0x40; together 0x42.
TEST_F(Capa, LecturaDigitalDeDosEstados) {
  struct Caso {
    uint8_t s1, s2;
    int32_t byte;
  } casos[] = {
      {0x78, 0x78, 0},    {0x00, 0x00, 255},  {0x70, 0x78, 1},
      {0x78, 0x70, 16},   {0x87, 0x87, 255},  {0xFF, 0xFF, 0},
      {0x7F, 0xF8, 0},    {0x07, 0x80, 255},  // bits 0-2 and 7 never matter
      {0x68, 0x58, 0x42}, {0x38, 0x40, 0x78},
  };
  for (const Caso& c : casos) {
    tablero_forzar_estado(3, c.s1);
    tablero_forzar_estado(1, c.s2);
    uint32_t antes = tablero_ultimo_orden();
    // The casts to int make the message show numbers, since a uint8_t prints as a character.
    EXPECT_EQ(VE_INT(), c.byte) << int(c.s1) << "/" << int(c.s2);
    EXPECT_EQ(traza_texto(antes),
              "W890:3 R889:" + std::to_string(c.s1) + " W890:1 R889:" + std::to_string(c.s2));
  }
  EXPECT_TRUE(pausas.empty());
}

TEST_F(Capa, LecturaDigitalDeLasEntradasDelTablero) {
  for (int b = 0; b < 256; ++b) {
    tablero_poner_entradas(static_cast<uint8_t>(b));
    ASSERT_EQ(VE_INT(), b);
  }
  EXPECT_EQ(tablero_registro(890), 1);  // left at 1
}

TEST_F(Capa, LecturaAnalogicaDiezAccesosYDosPausas) {
  tablero_poner_analogica(3, 0xC5);
  uint32_t antes = tablero_ultimo_orden();
  EXPECT_EQ(leer_entrada_analogica_num(4), 0xC5);
  // The value comes in two halves, each in status bits 3-6 and not inverted. For 0xC5, control 2
  // gives the low half, 5 << 3 = 40, and control 0 the high half, 0xC << 3 = 96.
  EXPECT_EQ(traza_texto(antes),
            "W890:5 W888:4 W890:8 W890:2 R889:40 W890:5 W888:4 W890:8 W890:0 R889:96");
  // Our io carries the sequence whole (PortLote), its two pauses inside it at their places
  // (seen on the stream in tests/io/flujo); over an io without it the layer makes them.
  ASSERT_NE(io_lote, nullptr);
  EXPECT_TRUE(pausas.empty());
}

TEST_F(Capa, LecturaAnalogicaSinLoteHaceSusPausas) {
  tablero_poner_analogica(3, 0xC5);
  TPortLote lote = io_lote;
  io_lote = nullptr;  // as over the outside io library
  uint32_t antes = tablero_ultimo_orden();
  EXPECT_EQ(leer_entrada_analogica_num(4), 0xC5);
  // Put back before any assertion that can leave the test, or later tests in this process would
  // run without the batch.
  io_lote = lote;
  EXPECT_EQ(traza_texto(antes),
            "W890:5 W888:4 W890:8 W890:2 R889:40 W890:5 W888:4 W890:8 W890:0 R889:96");
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(pausas.size(), 2u);
  EXPECT_EQ(pausas[0].tras_orden, antes + 4);  // after control 2, before its read
  EXPECT_EQ(pausas[1].tras_orden, antes + 9);  // after control 0, before its read
  // The pauses ask for 0 ms, yet the layer must still make the call at each place.
  EXPECT_EQ(pausas[0].ms, 0);
  EXPECT_EQ(pausas[1].ms, 0);
}

TEST_F(Capa, LecturaAnalogicaDeEstadosForzados) {
  struct Caso {
    // Status forced under control 2 (low half) and under control 0 (high half). 0x50 >> 3 is 0xA
    // and 0x28 >> 3 is 5, so the raw value is 0x5A; 0x87 has only bits outside 3-6 and gives 0.
    uint8_t bajo_2, bajo_0;
    int32_t crudo, voltios;
  } casos[] = {
      {0x78, 0x78, 255, 4}, {0x08, 0x00, 1, 0},    {0x87, 0x87, 0, 0},
      {0x00, 0x78, 240, 4}, {0x50, 0x28, 0x5A, 1},
  };
  for (const Caso& c : casos) {
    tablero_forzar_estado(2, c.bajo_2);
    tablero_forzar_estado(0, c.bajo_0);
    EXPECT_EQ(leer_entrada_analogica_num(1), c.crudo) << int(c.bajo_2) << "/" << int(c.bajo_0);
    EXPECT_EQ(tension_de_entrada_analogica(1), c.voltios) << int(c.bajo_2) << "/" << int(c.bajo_0);
  }
}

// The rows sit on both sides of each step and agree with crudo * 5 / 256 rounded down: 51 gives
// 255 / 256 = 0, 52 gives 260 / 256 = 1, and 255 gives 4, not 5.
TEST_F(Capa, Voltios) {
  struct Caso {
    int32_t crudo, voltios;
  } casos[] = {{0, 0},   {51, 0},  {52, 1},  {102, 1}, {103, 2},
               {153, 2}, {154, 3}, {204, 3}, {205, 4}, {255, 4}};
  for (const Caso& c : casos) {
    EXPECT_EQ(voltios_de(c.crudo), c.voltios) << c.crudo;
    tablero_poner_analogica(2, static_cast<uint8_t>(c.crudo));
    EXPECT_EQ(tension_de_entrada_analogica(2), c.voltios) << c.crudo;
  }
}

// The argument is a bit mask, not a channel number: 4 selects channel 3 and 8 channel 4. With
// several bits set, as in 3 and 0xFF, these cases read channel 1; with none the result is 0.
TEST_F(Capa, LaMascaraVaComoVieneYQuedaEnElRegistro) {
  const uint8_t canales[4] = {0x11, 0x22, 0x44, 0x88};
  for (int c = 0; c < 4; ++c) tablero_poner_analogica(c + 1, canales[c]);
  // Sets the latch first, so the check in the loop can tell that using register 888 for the mask
  // leaves the outputs alone.
  SALIDA_DIGITAL(0x2A);
  struct Caso {
    int32_t mascara;
    int32_t crudo;
  } casos[] = {{1, 0x11}, {2, 0x22}, {4, 0x44}, {8, 0x88}, {3, 0x11}, {0, 0}, {0xFF, 0x11}};
  for (const Caso& c : casos) {
    uint32_t antes = tablero_ultimo_orden();
    EXPECT_EQ(leer_entrada_analogica_num(c.mascara), c.crudo) << c.mascara;
    std::vector<AccesoPuerto> t = traza_desde(antes);
    // Fatal, since entries 1 and 6, the two mask writes, are indexed next.
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[1].valor, c.mascara);
    EXPECT_EQ(t[6].valor, c.mascara);
    EXPECT_EQ(tablero_registro(888), c.mascara);
    EXPECT_EQ(tablero_registro(890), 0);
    EXPECT_EQ(tablero_salidas(), 0x2A);  // the output byte is not written again
  }
}

// Three threads run the three sequences flat out; the trace must split into whole
// sequences, and every result must be right.
TEST_F(Capa, HilosSinEntrelazarse) {
  tablero_poner_entradas(0xA5);
  tablero_poner_analogica(1, 0x3C);
  // Empties the ring so that all 15000 accesses of this test fit in it.
  tablero_limpiar_traza();
  uint32_t antes = tablero_ultimo_orden();
  const int NS = 1500, ND = 1000, NA = 800;  // 3000 + 4000 + 8000 accesses, within the ring
  std::atomic<int> listos{0};
  std::atomic<int> malos{0};
  // Each thread counts itself in and spins until the third arrives, so none runs its sequences
  // alone at the start.
  auto esperar_salida = [&] {
    listos.fetch_add(1);
    while (listos.load() < 3) {
    }
  };
  std::thread a([&] {
    esperar_salida();
    for (int i = 0; i < NS; ++i) SALIDA_DIGITAL(i);
  });
  std::thread b([&] {
    esperar_salida();
    for (int i = 0; i < ND; ++i)
      if (VE_INT() != 0xA5) malos.fetch_add(1);
  });
  std::thread c([&] {
    esperar_salida();
    for (int i = 0; i < NA; ++i)
      if (leer_entrada_analogica_num(1) != 0x3C) malos.fetch_add(1);
  });
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(malos.load(), 0);

  std::vector<AccesoPuerto> t = traza_desde(antes);
  ASSERT_EQ(t.size(), static_cast<size_t>(2 * NS + 4 * ND + 10 * NA));
  // A valor of -1 accepts any value. An index past the end gives false, so a sequence cut short
  // fails its assertion instead of reading outside the vector.
  auto es = [&](size_t i, bool w, int puerto, int valor) {
    return i < t.size() && t[i].escritura == (w ? 1 : 0) && t[i].puerto == puerto &&
           (valor < 0 || t[i].valor == valor);
  };
  int cuenta[3] = {0, 0, 0};
  // The first access tells the kind: control 7 starts a write, control 3 a digital read, and
  // anything else must match the ten analog steps. The index then jumps a whole sequence, so one
  // foreign access in between breaks the match.
  for (size_t i = 0; i < t.size();) {
    if (es(i, true, 890, 7)) {
      ASSERT_TRUE(es(i + 1, true, 888, -1)) << "at " << i;
      // A single thread writes 0, 1, 2 and so on, so write number 256 must carry 0 again; a lost
      // or reordered one shows here.
      ASSERT_EQ(t[i + 1].valor, cuenta[0] & 0xFF) << "at " << i;
      ++cuenta[0];
      i += 2;
    } else if (es(i, true, 890, 3)) {
      ASSERT_TRUE(es(i + 1, false, 889, -1) && es(i + 2, true, 890, 1) && es(i + 3, false, 889, -1))
          << "at " << i;
      ++cuenta[1];
      i += 4;
    } else {
      const bool w[10] = {true, true, true, true, false, true, true, true, true, false};
      const int p[10] = {890, 888, 890, 890, 889, 890, 888, 890, 890, 889};
      // The two status reads stay open at -1; their result was already checked by the reading
      // thread.
      const int v[10] = {5, 1, 8, 2, -1, 5, 1, 8, 0, -1};
      for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(es(i + k, w[k], p[k], v[k])) << "at " << i << "+" << k;
      ++cuenta[2];
      i += 10;
    }
  }
  EXPECT_EQ(cuenta[0], NS);
  EXPECT_EQ(cuenta[1], ND);
  EXPECT_EQ(cuenta[2], NA);
}

// One writer and several readers, each a process of its own, flat out on one board: no
// sequence of one gets between the accesses of another's, so no write is lost and no
// read is wrong, and the trace splits into whole sequences.
TEST_F(Capa, ProcesosSinEntrelazarse) {
  tablero_poner_entradas(0xA5);
  tablero_poner_analogica(1, 0x3C);
  // Channel 4 is the start signal and must be 0 before the helpers are launched, or they would
  // begin at once.
  tablero_poner_analogica(4, 0);
  tablero_limpiar_traza();
  uint32_t antes = tablero_ultimo_orden();
  const int NS = 2000, ND = 1000, NA = 400;  // 4000 + 2 * 4000 + 4000 accesses, within the ring
  std::vector<Proceso> ps = {
      lanzar({AYUDANTE_SECUENCIAS, "escritor", std::to_string(NS)}),
      lanzar({AYUDANTE_SECUENCIAS, "digital", std::to_string(ND), "165"}),
      lanzar({AYUDANTE_SECUENCIAS, "digital", std::to_string(ND), "165"}),
      lanzar({AYUDANTE_SECUENCIAS, "analogica", std::to_string(NA), "60"}),
  };
  // Gives the helpers time to reach their wait; one that comes later still starts, because it
  // polls the level of the channel.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tablero_poner_analogica(4, 1);  // all start together
  for (Proceso& p : ps) {
    Resultado r = esperar(p);
    EXPECT_EQ(r.codigo, 0);
    // Each helper prints its count of wrong results. The expected bytes went to it in decimal: 165
    // is 0xA5 and 60 is 0x3C.
    EXPECT_EQ(r.salida, "0\n") << "wrong results";
  }
  std::vector<AccesoPuerto> t = traza_desde(antes);
  ASSERT_EQ(t.size(), static_cast<size_t>(2 * NS + 2 * 4 * ND + 10 * NA));
  auto es = [&](size_t i, bool w, int puerto, int valor) {
    return i < t.size() && t[i].escritura == (w ? 1 : 0) && t[i].puerto == puerto &&
           (valor < 0 || t[i].valor == valor);
  };
  int cuenta[3] = {0, 0, 0};
  bool mezclados = false;
  // -1 keeps the first sequence from counting as a change of kind.
  int anterior = -1;
  for (size_t i = 0; i < t.size();) {
    int tipo;
    if (es(i, true, 890, 7)) {
      ASSERT_TRUE(es(i + 1, true, 888, cuenta[0] & 0xFF)) << "at " << i;
      tipo = 0;
      i += 2;
    } else if (es(i, true, 890, 3)) {
      ASSERT_TRUE(es(i + 1, false, 889, -1) && es(i + 2, true, 890, 1) && es(i + 3, false, 889, -1))
          << "at " << i;
      tipo = 1;
      i += 4;
    } else {
      const bool w[10] = {true, true, true, true, false, true, true, true, true, false};
      const int p[10] = {890, 888, 890, 890, 889, 890, 888, 890, 890, 889};
      const int v[10] = {5, 1, 8, 2, -1, 5, 1, 8, 0, -1};
      for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(es(i + k, w[k], p[k], v[k])) << "at " << i << "+" << k;
      tipo = 2;
      i += 10;
    }
    ++cuenta[tipo];
    if (anterior >= 0 && anterior != tipo) mezclados = true;
    anterior = tipo;
  }
  EXPECT_EQ(cuenta[0], NS);
  // Both digital readers leave the same accesses, so their sequences are counted together.
  EXPECT_EQ(cuenta[1], 2 * ND);
  EXPECT_EQ(cuenta[2], NA);
  EXPECT_TRUE(mezclados) << "the processes never overlapped";
}

}  // namespace
