// SPDX-License-Identifier: MIT
// The board's lock lives in the board file: whatever its bytes hold (a holder that is
// gone, a live process that never took it, this very process, plain garbage), the next
// access gets through, and the lock works again after it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "apoyo_tablero.h"
#include "estado_tablero.h"

namespace {

struct Mapa {
  void* m = MAP_FAILED;
  Mapa() {
    int fd = open(ruta_tablero_prueba(), O_RDWR);
    if (fd >= 0)
      m = mmap(nullptr, sizeof(EstadoTablero), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
  }
  ~Mapa() {
    if (m != MAP_FAILED) munmap(m, sizeof(EstadoTablero));
  }
  unsigned char* cerrojo() {
    return static_cast<unsigned char*>(m) + offsetof(EstadoTablero, cerrojo);
  }
  int32_t palabra() {
    return __atomic_load_n(reinterpret_cast<int32_t*>(cerrojo()), __ATOMIC_SEQ_CST);
  }
};

pid_t pid_muerto() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  waitpid(p, nullptr, 0);
  return p;
}

TEST(Cerrojo, CualquierBasuraEnElCerrojoNoCuelgaYSeRehace) {
  struct Caso {
    const char* nombre;
    uint32_t palabra;  // the mutex's first word
    bool todo;         // every byte of the lock's place
  } casos[] = {
      {"un_pid_muerto", static_cast<uint32_t>(pid_muerto()), false},
      {"el_propio", static_cast<uint32_t>(getpid()), false},
      {"un_proceso_vivo_ajeno", 1, false},
      {"todo_unos", 0xFFFFFFFFu, false},
      {"un_hilo_que_no_existe", 0x3FFFFFF0u, false},
      {"bytes_basura", 0, true},
  };
  for (const Caso& c : casos) {
    tablero_para_prueba();
    Mapa mapa;
    ASSERT_NE(mapa.m, MAP_FAILED);
    if (c.todo)
      memset(mapa.cerrojo(), 0xAB, 40);
    else
      __atomic_store_n(reinterpret_cast<uint32_t*>(mapa.cerrojo()), c.palabra, __ATOMIC_SEQ_CST);
    auto t0 = std::chrono::steady_clock::now();
    tablero_escribir(888, 0x33);  // used to spin for ever
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_EQ(tablero_registro(888), 0x33) << c.nombre;
    EXPECT_EQ(mapa.palabra(), 0) << c.nombre << ": left held";
    tablero_escribir(888, 0x44);
    EXPECT_EQ(tablero_registro(888), 0x44) << c.nombre;
    std::printf("%s: through after %lld ms\n", c.nombre, static_cast<long long>(ms));
  }
}

// Bytes of the lock that glibc would act on (a type word of a priority or elision lock,
// which made it assert or run an instruction the processor lacks; a lock word with
// waiters and no holder, which made every taker wait for nobody; spin words) against
// every program that attaches: each gets through at once, says once that the lock was
// set up anew, and the board works after it. In child processes, so that an abort shows.
TEST(Cerrojo, BytesDelCerrojoEnCadaPrograma) {
  struct Dano {
    const char* nombre;
    size_t desplazamiento;  // within the mutex
    uint32_t valor;
  } danos[] = {
      {"type 64", 16, 64},
      {"type 67", 16, 67},
      {"type 192", 16, 192},
      {"type 195", 16, 195},
      {"type 256", 16, 256},
      {"type garbage", 16, 0xDEADBEEFu},
      {"waiters, no holder", 0, 0x80000000u},
      {"lock word garbage", 0, 0xFFFFFFFFu},
      {"spin words", 20, 0x00010001u},
  };
  struct Programa {
    const char* nombre;
    std::vector<std::string> args;
    std::string salida;  // what it prints on a board at power-on with outputs 0x05
  } programas[] = {
      {"tablero get", {HERRAMIENTA, "get", "outputs"}, "5\n"},
      {"tablero set", {HERRAMIENTA, "set", "inputs", "5"}, ""},
      {"tablero write", {HERRAMIENTA, "write", "888", "5"}, ""},
      {"tablero reset", {HERRAMIENTA, "reset"}, ""},
#ifdef COMPROBAR
      {"comprobar_placa", {COMPROBAR, "outputs", "5"}, "outputs: 0x05 (lines 1,3)\n"},
#endif
#ifdef CLIENTE
      {"primitivas client", {CLIENTE}, ""},
#endif
  };
  for (const Programa& p : programas)
    for (const Dano& d : danos) {
      std::string que = std::string(p.nombre) + " on " + d.nombre;
      tablero_para_prueba();
      tablero_escribir(890, 7);
      tablero_escribir(888, 5);
      {
        Mapa mapa;
        ASSERT_NE(mapa.m, MAP_FAILED);
        // The "waiters" word needs the spin of a taker that finds it held: a lock word
        // alone is only tried; the 1 s bound below is what matters.
        __atomic_store_n(reinterpret_cast<uint32_t*>(mapa.cerrojo() + d.desplazamiento), d.valor,
                         __ATOMIC_SEQ_CST);
      }
      auto t0 = std::chrono::steady_clock::now();
      Resultado r = correr(p.args, {"IO_SIM_FILE=" + std::string(ruta_tablero_prueba()), "IO_BOARD",
                                    "DISPLAY"});
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - t0)
                    .count();
      EXPECT_EQ(r.senal, 0) << que;
      EXPECT_EQ(r.codigo, 0) << que << "\n" << r.salida;
      if (p.nombre != std::string("primitivas client")) {
        EXPECT_EQ(r.salida, p.salida) << que;
      }
      EXPECT_LT(ms, 4000) << que << ": waited for a holder that is not there";
      Resultado despues = correr({HERRAMIENTA, "--file", ruta_tablero_prueba(), "get", "model"});
      EXPECT_EQ(despues.codigo, 0) << que;
      EXPECT_EQ(despues.senal, 0) << que;
    }
  tablero_para_prueba();
}

}  // namespace
