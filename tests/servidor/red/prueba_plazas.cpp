// SPDX-License-Identifier: MIT
// The places of connections that have not said who they are: full, a newcomer from a
// quieter address pushes out the busiest address's oldest; equal addresses never push
// each other, and one address never holds more than its share.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plazas_red.h"

namespace {

struct Par {
  int nuestro = -1, suyo = -1;
  Par() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) nuestro = fds[0], suyo = fds[1];
  }
  ~Par() {
    close(nuestro);
    close(suyo);
  }
  // The peer sees its end: the place's socket was shut down.
  bool cortado() const {
    pollfd p{suyo, POLLIN, 0};
    char c;
    return poll(&p, 1, 0) == 1 && recv(suyo, &c, 1, MSG_DONTWAIT) == 0;
  }
};

struct Caso {
  const char* que;
  int32_t direcciones, por_direccion;  // who fills the 16 places first
  const char* recien;                  // the newcomer's address
  bool entra, alguien_cortado;
};

TEST(PlazasEspera, LlenasSoloEntraQuienLasIguala) {
  const Caso casos[] = {
      {"4 addresses x 4: a fifth pushes one out", 4, 4, "otra", true, true},
      {"2 x 8: one of the two is over its share", 2, 8, "d0", false, false},
      {"8 x 2: a stranger pushes one out", 8, 2, "otra", true, true},
      {"16 x 1: all even, nobody is pushed out", 16, 1, "otra", false, false},
      {"16 x 1: one of them asks again", 16, 1, "d3", false, false},
  };
  for (const Caso& k : casos) {
    PlazasEspera p;
    plazas_configurar(&p, 16, 8);
    std::vector<Par> pares(static_cast<size_t>(k.direcciones * k.por_direccion));
    std::vector<int32_t> ids;
    for (int32_t d = 0, i = 0; d < k.direcciones; ++d)
      for (int32_t j = 0; j < k.por_direccion; ++j, ++i) {
        ids.push_back(plazas_tomar(&p, pares[i].nuestro, "d" + std::to_string(d)));
        ASSERT_NE(ids.back(), 0) << k.que;
      }
    Par recien;
    int32_t id = plazas_tomar(&p, recien.nuestro, k.recien);
    EXPECT_EQ(id != 0, k.entra) << k.que;
    int32_t cortados = 0, primero = -1;
    for (size_t i = 0; i < pares.size(); ++i)
      if (pares[i].cortado()) ++cortados, primero = primero < 0 ? static_cast<int32_t>(i) : primero;
    EXPECT_EQ(cortados, k.alguien_cortado ? 1 : 0) << k.que;
    // The oldest of the busiest address: the first one taken, as all are equal here.
    if (k.alguien_cortado) {
      EXPECT_EQ(primero, 0) << k.que;
      EXPECT_FALSE(plazas_dejar(&p, ids[0])) << k.que;
    }
    for (size_t i = k.alguien_cortado ? 1 : 0; i < ids.size(); ++i)
      EXPECT_TRUE(plazas_dejar(&p, ids[i])) << k.que;
    if (id) EXPECT_TRUE(plazas_dejar(&p, id));
    EXPECT_TRUE(p.ocupadas.empty() && p.de.empty() && p.expulsadas == 0) << k.que;
  }
}

// An address is held to its share even with places free; and those pushed out count until
// their owners have gone, so pushing out cannot grow the threads beyond the places.
TEST(PlazasEspera, CadaDireccionSuParteYLosExpulsadosCuentan) {
  PlazasEspera p;
  plazas_configurar(&p, 4, 2);
  std::vector<Par> pares(16);
  size_t k = 0;
  EXPECT_NE(plazas_tomar(&p, pares[k++].nuestro, "a"), 0);
  EXPECT_NE(plazas_tomar(&p, pares[k++].nuestro, "a"), 0);
  EXPECT_EQ(plazas_tomar(&p, pares[k++].nuestro, "a"), 0);
  EXPECT_NE(plazas_tomar(&p, pares[k++].nuestro, "b"), 0);
  EXPECT_NE(plazas_tomar(&p, pares[k++].nuestro, "b"), 0);
  // A newcomer pushes one of a's out, leaves, and a comes back; the pushed-out owners
  // never notice. After four of those, a holds two again but nobody more is pushed out.
  for (int32_t vuelta = 0; vuelta < 4; ++vuelta) {
    int32_t id = plazas_tomar(&p, pares[k++].nuestro, "n");
    ASSERT_NE(id, 0) << vuelta;
    EXPECT_TRUE(plazas_dejar(&p, id));
    EXPECT_NE(plazas_tomar(&p, pares[k++].nuestro, "a"), 0) << vuelta;
  }
  EXPECT_EQ(p.expulsadas, 4);
  EXPECT_EQ(plazas_tomar(&p, pares[k++].nuestro, "n"), 0);
}

}  // namespace
