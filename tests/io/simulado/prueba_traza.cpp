// SPDX-License-Identifier: MIT
// The trace ring: order, bounds, clearing, and one board for several processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

#include "apoyo_tablero.h"
#include "estado_tablero.h"

namespace {

class Traza : public testing::Test {
 protected:
  void SetUp() override { tablero_para_prueba(); }
};

TEST_F(Traza, CadaAccesoConSuNumeroEnOrden) {
  uint32_t antes = tablero_ultimo_orden();
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x1F);
  uint8_t leido = tablero_leer(889);
  EXPECT_EQ(tablero_ultimo_orden(), antes + 3);
  std::vector<AccesoPuerto> t = traza_desde(antes);
  ASSERT_EQ(t.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(t[i].orden, antes + 1 + i);
  EXPECT_EQ(traza_texto(antes), "W890:7 W888:31 R889:" + std::to_string(leido));
  EXPECT_EQ(traza_texto(antes + 2), "R889:" + std::to_string(leido));
  // Reading the board's side is no access.
  tablero_salidas();
  tablero_entradas();
  tablero_registro(889);
  EXPECT_EQ(tablero_ultimo_orden(), antes + 3);
}

TEST_F(Traza, LimpiarVaciaSinReiniciarLaNumeracion) {
  tablero_escribir(888, 1);
  uint32_t n = tablero_ultimo_orden();
  tablero_limpiar_traza();
  EXPECT_EQ(traza_texto(), "");
  EXPECT_EQ(tablero_ultimo_orden(), n);
  tablero_escribir(888, 2);
  std::vector<AccesoPuerto> t = traza_desde(0);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].orden, n + 1);
}

TEST_F(Traza, ElAnilloGuardaLosMasNuevos) {
  const uint32_t total = TABLERO_TRAZA_CAPACIDAD + 100;
  uint32_t antes = tablero_ultimo_orden();
  for (uint32_t i = 0; i < total; ++i) tablero_escribir(888, static_cast<uint8_t>(i));
  std::vector<AccesoPuerto> t = traza_desde(0);
  ASSERT_EQ(t.size(), TABLERO_TRAZA_CAPACIDAD);
  for (uint32_t i = 0; i < t.size(); ++i) {
    uint32_t k = 100 + i;  // the k-th write of this test
    ASSERT_EQ(t[i].orden, antes + 1 + k);
    ASSERT_EQ(t[i].valor, static_cast<uint8_t>(k));
  }
  AccesoPuerto pocos[5];
  ASSERT_EQ(tablero_traza(pocos, 5, antes + 200), 5u);
  EXPECT_EQ(pocos[0].orden, antes + 201);
  EXPECT_EQ(pocos[4].orden, antes + 205);
  EXPECT_EQ(tablero_traza(pocos, 5, tablero_ultimo_orden()), 0u);
  EXPECT_EQ(tablero_traza(nullptr, 5, 0), 0u);
}

// Two helper processes and this one write flat out at once: every access gets its own
// number, none is lost, and the times never go back from one process's access to the
// next one's, though each process reads the clock on its own.
TEST_F(Traza, TresProcesosALaVezUnaSolaNumeracion) {
  const int N = 5000;
  tablero_limpiar_traza();
  uint32_t antes = tablero_ultimo_orden();
  Proceso a = lanzar({AYUDANTE, "escribir", "900", std::to_string(N), "2"});
  Proceso b = lanzar({AYUDANTE, "escribir", "901", std::to_string(N), "3"});
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  // Each helper says it is ready on its analog channel; input 8 starts all.
  for (int i = 0; i < 5000 && (tablero_analogica(2) != 1 || tablero_analogica(3) != 1); ++i)
    usleep(1000);
  ASSERT_EQ(tablero_analogica(2), 1);
  ASSERT_EQ(tablero_analogica(3), 1);
  tablero_poner_entrada(8, true);
  for (int i = 0; i < N; ++i) tablero_escribir(902, static_cast<uint8_t>(i));
  EXPECT_EQ(esperar(a).codigo, 0);
  EXPECT_EQ(esperar(b).codigo, 0);

  std::vector<AccesoPuerto> t = traza_desde(antes);
  ASSERT_EQ(t.size(), 3u * N);
  int cuenta[3] = {0, 0, 0};
  bool mezclados = false;
  for (size_t i = 0; i < t.size(); ++i) {
    ASSERT_EQ(t[i].orden, antes + 1 + i);
    int p = t[i].puerto - 900;
    ASSERT_TRUE(p >= 0 && p < 3) << t[i].puerto;
    ASSERT_EQ(t[i].valor, static_cast<uint8_t>(cuenta[p]))
        << "port " << t[i].puerto;  // each in its own order
    if (i) {
      ASSERT_GE(t[i].ns, t[i - 1].ns)
          << "at " << i << ", port " << t[i - 1].puerto << " then " << t[i].puerto;
    }
    ++cuenta[p];
    if (i && t[i].puerto != t[i - 1].puerto) mezclados = true;
  }
  EXPECT_EQ(cuenta[0], N);
  EXPECT_EQ(cuenta[1], N);
  EXPECT_EQ(cuenta[2], N);
  EXPECT_TRUE(mezclados) << "the three writers never overlapped";
}

TEST_F(Traza, OtroProcesoVeLoQueEsteEscribio) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x5A);
  Resultado r = correr({HERRAMIENTA, "get", "outputs"});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, "90\n");
  r = correr({AYUDANTE, "leer", "888"});
  EXPECT_EQ(r.salida, "90\n");
  EXPECT_EQ(traza_texto(tablero_ultimo_orden() - 1), "R888:90");  // its read is in our trace
}

}  // namespace

namespace {

// ---- In time: the record's fields, runs, the change log, waiting for a change ----

class Tiempo : public testing::Test {
 protected:
  void SetUp() override {
    tablero_para_prueba();
    tablero_rachas(true);
  }
};

TEST_F(Tiempo, CadaAccesoLlevaHoraProcesoYNombre) {
  int64_t antes = tablero_ahora_ns();
  uint32_t desde = tablero_ultimo_orden();
  tablero_escribir(890, 7);
  tablero_escribir(888, 3);
  EXPECT_EQ(correr({AYUDANTE, "leer", "888"}).codigo, 0);
  int64_t despues = tablero_ahora_ns();
  std::vector<AccesoPuerto> t = traza_desde(desde);
  ASSERT_EQ(t.size(), 3u);
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_GE(t[i].ns, antes);
    EXPECT_LE(t[i].ns, despues);
    EXPECT_EQ(t[i].ns_ultimo, t[i].ns);
    EXPECT_EQ(t[i].repeticiones, 0u);
    if (i) {
      EXPECT_GE(t[i].ns, t[i - 1].ns);
    }
  }
  EXPECT_EQ(t[0].pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(t[1].pid, static_cast<uint32_t>(getpid()));
  EXPECT_NE(t[2].pid, static_cast<uint32_t>(getpid()));
  EXPECT_STREQ(t[2].proceso, "ayudante_tabler");  // comm: the first 15 characters
  EXPECT_EQ(t[2].proceso[15], '\0');
}

// A run as the records show it: "W890:3 R889:120x5" (value, then how many more times).
std::string con_repeticiones(uint32_t desde) {
  std::string s;
  for (const AccesoPuerto& a : traza_desde(desde)) {
    if (!s.empty()) s += ' ';
    s += (a.escritura ? "W" : "R") + std::to_string(a.puerto) + ":" + std::to_string(a.valor);
    if (a.repeticiones) s += "x" + std::to_string(a.repeticiones);
  }
  return s;
}

void sondeo(int veces) {
  for (int i = 0; i < veces; ++i) {
    tablero_escribir(890, 3);
    tablero_leer(889);
    tablero_escribir(890, 1);
    tablero_leer(889);
  }
}

TEST_F(Tiempo, LasRachasSeCuentanYLoDistintoQuedaEnSuSitio) {
  struct Caso {
    const char* que;
    void (*hacer)();
    const char* traza;
  } casos[] = {
      {"a poll five times: the second occurrence counts three more", [] { sondeo(5); },
       "W890:3 R889:120 W890:1 R889:120 W890:3x3 R889:120x3 W890:1x3 R889:120x3"},
      {"input 6 changes in the middle of a repetition: the part before it is kept",
       [] {
         sondeo(4);
         tablero_escribir(890, 3);
         tablero_leer(889);
         tablero_poner_entrada(6, true);
         tablero_escribir(890, 1);
         tablero_leer(889);
         tablero_escribir(890, 3);
         tablero_leer(889);
       },
       "W890:3 R889:120 W890:1 R889:120 W890:3x2 R889:120x2 W890:1x2 R889:120x2 "
       "W890:3 R889:120 W890:1 R889:104 W890:3 R889:120"},
      {"a run after another one counts its own repetitions from none",
       [] {
         sondeo(5);
         tablero_poner_entrada(6, true);
         sondeo(4);
       },
       "W890:3 R889:120 W890:1 R889:120 W890:3x3 R889:120x3 W890:1x3 R889:120x3 "
       "W890:3 R889:120 W890:1 R889:104 W890:3x2 R889:120x2 W890:1x2 R889:104x2"},
      {"writes alone are never folded",
       [] {
         for (int i = 0; i < 4; ++i) {
           tablero_escribir(890, 7);
           tablero_escribir(888, 6);
         }
       },
       "W890:7 W888:6 W890:7 W888:6 W890:7 W888:6 W890:7 W888:6"},
      {"one read again and again",
       [] {
         for (int i = 0; i < 6; ++i) tablero_leer(888);
       },
       "R888:0 R888:0x4"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    tablero_reiniciar();
    uint32_t desde = tablero_ultimo_orden();
    c.hacer();
    EXPECT_EQ(con_repeticiones(desde), c.traza);
  }
  // Off: every access by itself.
  tablero_reiniciar();
  tablero_rachas(false);
  uint32_t desde = tablero_ultimo_orden();
  sondeo(3);
  EXPECT_EQ(traza_desde(desde).size(), 12u);
}

// A client polls flat out for a second between two output bytes: a handful of records,
// and both bytes still there with their process and times.
TEST_F(Tiempo, UnSondeoDeUnSegundoNoBorraLaHistoria) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x80);
  uint32_t desde = tablero_ultimo_orden();
  int64_t antes = tablero_ahora_ns();
  ASSERT_EQ(correr({AYUDANTE, "sondear", "1000"}).codigo, 0);
  std::vector<AccesoPuerto> t = traza_desde(0);
  ASSERT_LE(t.size(), 20u);
  ASSERT_GE(t.size(), 2u + 2u + 8u + 2u);
  // Ours, untouched.
  EXPECT_EQ(t[t.size() - 1].valor, 0x0A);
  std::vector<const AccesoPuerto*> bytes;
  uint64_t repeticiones = 0;
  for (const AccesoPuerto& a : t) {
    if (a.orden <= desde) continue;
    EXPECT_STREQ(a.proceso, "ayudante_tabler");
    EXPECT_GE(a.ns, antes);
    if (a.escritura && a.puerto == 888) bytes.push_back(&a);
    repeticiones += a.repeticiones;
  }
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes[0]->valor, 0x05);
  EXPECT_EQ(bytes[1]->valor, 0x0A);
  EXPECT_GE(bytes[1]->ns - bytes[0]->ns, 900000000LL);
  EXPECT_GT(repeticiones, 1000u);  // it did poll
  for (const AccesoPuerto& a : t)
    if (a.repeticiones) {
      EXPECT_GE(a.ns_ultimo, a.ns + 900000000LL);  // the run spans the second
      EXPECT_LE(a.ns_ultimo, bytes[1]->ns);
    }
}

TEST_F(Tiempo, ElRegistroDeCambiosGuardaElTableroTrasCadaCambio) {
  uint32_t desde = tablero_ultimo_cambio();
  int64_t antes = tablero_ahora_ns();
  tablero_escribir(890, 7);  // a register: logged
  tablero_escribir(888, 0x21);
  tablero_poner_entrada(7, true);
  tablero_poner_analogica(3, 99);
  tablero_leer(889);  // a read changes nothing
  tablero_salidas();  // nor does looking
  std::vector<CambioTablero> c(16);
  c.resize(tablero_cambios(c.data(), 16, desde));
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].control, 7);
  EXPECT_EQ(c[0].salidas, 0);
  EXPECT_EQ(c[1].salidas, 0x21);
  EXPECT_EQ(c[1].datos, 0x21);
  EXPECT_EQ(c[2].entradas, 0x40);
  EXPECT_EQ(c[3].analogica[2], 99);
  EXPECT_EQ(c[3].salidas, 0x21);
  for (size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(c[i].numero, desde + 1 + i);
    EXPECT_EQ(c[i].pid, static_cast<uint32_t>(getpid()));
    EXPECT_GE(c[i].ns, antes);
    if (i) {
      EXPECT_GE(c[i].ns, c[i - 1].ns);
    }
  }
  EXPECT_EQ(tablero_ultimo_cambio(), desde + 4);
  // Cleared: numbering goes on, one record of the board as it is.
  tablero_limpiar_traza();
  EXPECT_EQ(tablero_cambios_inicio(), desde + 4);
  c.assign(16, CambioTablero{});
  c.resize(tablero_cambios(c.data(), 16, 0));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].numero, desde + 5);
  EXPECT_EQ(c[0].salidas, 0x21);
  EXPECT_EQ(c[0].entradas, 0x40);
}

// Writes that leave the board as it was are recorded but have nothing to log; the ones
// that look alike but do change something must still do it.
TEST_F(Tiempo, UnaEscrituraQueParecePeroCambiaAlgoSeHace) {
  struct Caso {
    const char* que;
    std::vector<std::pair<int32_t, uint8_t>> escrituras;  // port 0: set channel 2 to the byte
    uint8_t salidas;
    uint8_t estado;  // a status read under control 2 afterwards: the low nibble of the conversion
  };
  const Caso casos[] = {
      {"the same byte latched once the control says so",
       {{890, 5}, {888, 0x21}, {890, 7}, {888, 0x21}},
       0x21,
       0x00},
      {"the same byte as the channel mask after it was latched",
       {{890, 5}, {888, 0x04}, {890, 7}, {888, 0x02}, {890, 5}, {888, 0x02}, {0, 0x0B}, {890, 8}},
       0x02,
       0x58},
      {"a conversion again with the same control byte",
       {{890, 5}, {888, 0x02}, {0, 0x05}, {890, 8}, {0, 0x07}, {890, 8}},
       0x00,
       0x38},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    tablero_para_prueba();
    tablero_poner_analogica(3, 0xA0);
    uint32_t desde = tablero_ultimo_cambio();
    for (auto [puerto, valor] : c.escrituras)
      if (puerto)
        tablero_escribir(puerto, valor);
      else
        tablero_poner_analogica(2, valor);
    EXPECT_EQ(tablero_salidas(), c.salidas);
    std::vector<CambioTablero> r(64);
    r.resize(tablero_cambios(r.data(), 64, desde));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().salidas, c.salidas);
    tablero_escribir(890, 2);
    EXPECT_EQ(tablero_leer(889), c.estado);
  }
}

// A time in the file ahead of every clock here (another boot's, or set by hand) does not
// stop the board's clock until it comes.
TEST_F(Tiempo, UnaHoraAdelantadaEnElArchivoNoParaElReloj) {
  tablero_cerrar();
  int fd = open(ruta_tablero_prueba(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* m = mmap(nullptr, sizeof(EstadoTablero), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(m, MAP_FAILED);
  static_cast<EstadoTablero*>(m)->reloj_visto = tablero_ahora_ns() + 3600 * 1000000000LL;
  munmap(m, sizeof(EstadoTablero));
  close(fd);
  ASSERT_TRUE(tablero_abrir(ruta_tablero_prueba()));
  uint32_t desde = tablero_ultimo_orden();
  int64_t antes = tablero_ahora_ns();
  tablero_escribir(902, 1);
  int64_t despues = tablero_ahora_ns();
  std::vector<AccesoPuerto> t = traza_desde(desde);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_GE(t[0].ns, antes);
  EXPECT_LE(t[0].ns, despues);
}

int64_t monotono_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Reads the board clock for `ms` milliseconds between two reads of CLOCK_MONOTONIC; ""
// when it always lay between them (give or take 20 us) and never went back.
std::string seguir_al_monotono(int64_t ms) {
  const int64_t margen = 20000;
  const int64_t fin = monotono_ns() + ms * 1000000;
  int64_t ultimo = INT64_MIN;
  for (;;) {
    int64_t a = monotono_ns();
    int64_t x = tablero_ahora_ns();
    int64_t b = monotono_ns();
    if (x < a - margen || x > b + margen)
      return "board clock " + std::to_string(x) + " outside [" + std::to_string(a) + ", " +
             std::to_string(b) + "]";
    if (x < ultimo)
      return "board clock went back from " + std::to_string(ultimo) + " to " + std::to_string(x);
    ultimo = x;
    if (b > fin) return "";
  }
}

// The board clock is CLOCK_MONOTONIC, only cheaper to read: in every thread, from its
// first read on and across many re-anchorings, and in a child of fork.
TEST(RelojTablero, EsElMonotonoEnCadaHiloYTrasFork) {
  std::string fallos[4];
  std::vector<std::thread> hilos;
  for (std::string& f : fallos) hilos.emplace_back([&f] { f = seguir_al_monotono(300); });
  for (std::thread& h : hilos) h.join();
  for (const std::string& f : fallos) EXPECT_EQ(f, "");
  pid_t p = fork();
  ASSERT_GE(p, 0);
  if (p == 0) _exit(seguir_al_monotono(50).empty() ? 0 : 1);
  int estado = 0;
  ASSERT_EQ(waitpid(p, &estado, 0), p);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
}

TEST_F(Tiempo, EsperarUnCambioDespiertaConOtroProcesoYSiNoVenceElPlazo) {
  uint32_t n = tablero_ultimo_cambio();
  int64_t antes = tablero_ahora_ns();
  EXPECT_EQ(tablero_esperar_cambio(n, 100), n);
  EXPECT_GE(tablero_ahora_ns() - antes, 100000000LL);
  Proceso p = lanzar({AYUDANTE, "entrada", "200", "5"});
  antes = tablero_ahora_ns();
  uint32_t visto = tablero_esperar_cambio(n, 20000);
  int64_t tardo = tablero_ahora_ns() - antes;
  EXPECT_EQ(esperar(p).codigo, 0);
  EXPECT_GT(visto, n);
  EXPECT_LT(tardo, 15000000000LL) << "woken by the time limit, not the change";
  EXPECT_EQ(tablero_entradas(), 0x10);
  EXPECT_EQ(tablero_esperar_cambio(0, 5000), visto);  // something newer is there: at once
}

}  // namespace
