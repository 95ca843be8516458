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

#include "apoyo_tablero.h"
#include "estado_tablero.h"

namespace {

struct Mapa {
  void* m = MAP_FAILED;
  Mapa() {
    int fd = open(ruta_tablero_prueba(), O_RDWR);
    if (fd >= 0) m = mmap(nullptr, sizeof(EstadoTablero), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
  }
  ~Mapa() {
    if (m != MAP_FAILED) munmap(m, sizeof(EstadoTablero));
  }
  unsigned char* cerrojo() { return static_cast<unsigned char*>(m) + offsetof(EstadoTablero, cerrojo); }
  int32_t palabra() { return __atomic_load_n(reinterpret_cast<int32_t*>(cerrojo()), __ATOMIC_SEQ_CST); }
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
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(tablero_registro(888), 0x33) << c.nombre;
    EXPECT_EQ(mapa.palabra(), 0) << c.nombre << ": left held";
    tablero_escribir(888, 0x44);
    EXPECT_EQ(tablero_registro(888), 0x44) << c.nombre;
    std::printf("%s: through after %lld ms\n", c.nombre, static_cast<long long>(ms));
  }
}

}  // namespace
