// The board's lock lives in the board file: a process that died holding it does not stop
// the board for good.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include "apoyo_tablero.h"
#include "estado_tablero.h"

namespace {

TEST(Cerrojo, UnDuenoMuertoNoLoRetieneParaSiempre) {
  tablero_para_prueba();
  pid_t muerto = fork();
  if (muerto == 0) _exit(0);
  ASSERT_GT(muerto, 0);
  ASSERT_EQ(waitpid(muerto, nullptr, 0), muerto);

  int fd = open(ruta_tablero_prueba(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* m = mmap(nullptr, sizeof(EstadoTablero), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(m, MAP_FAILED);
  auto* cerrojo = reinterpret_cast<std::atomic<uint32_t>*>(static_cast<char*>(m) + offsetof(EstadoTablero, cerrojo));
  cerrojo->store(static_cast<uint32_t>(muerto));
  tablero_escribir(888, 0x33);  // would spin for ever
  EXPECT_EQ(tablero_registro(888), 0x33);
  EXPECT_EQ(cerrojo->load(), 0u);
  munmap(m, sizeof(EstadoTablero));
}

}  // namespace
