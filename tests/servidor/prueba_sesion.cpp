// SPDX-License-Identifier: MIT
// The board server's session core, without I/O: frames in, board accesses and frames out,
// on a board that records every access (and hold) and on a clock the test moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sesion_servidor.h"

namespace {

// ---- A board that records ----

struct Acceso {
  char que;  // 'W' write, 'R' read, '(' hold, ')' let go
  int32_t puerto;
  uint8_t valor;
  bool operator==(const Acceso& o) const {
    return que == o.que && puerto == o.puerto && valor == o.valor;
  }
};
// The board's functions are plain pointers without a context argument, so the record has to be
// global. SetUp empties it and abrir empties it again once the session is accepted.
std::vector<Acceso> accesos;
uint8_t registros[3];

void escribir_falso(int32_t p, uint8_t v) {
  accesos.push_back({'W', p, v});
  if (p >= 888 && p <= 890) registros[p - 888] = v;
}
uint8_t leer_falso(int32_t p) {
  uint8_t v = p == 889 ? static_cast<uint8_t>(0x40 | registros[2]) : registros[p - 888];
  accesos.push_back({'R', p, v});
  return v;
}
int32_t instalado_falso() { return 1; }
void retener_falso() { accesos.push_back({'(', 0, 0}); }
void soltar_falso() { accesos.push_back({')', 0, 0}); }
const BackendIO FALSO = {escribir_falso, leer_falso,   instalado_falso,
                         retener_falso,  soltar_falso, nullptr};

// Every item ends in a space, the last one too, so the expected strings in the tests end in a
// space as well. A hold shows only its sign, while a whole batch shows its count where the port
// would be, as in "L4=00 ".
std::string a_texto(const std::vector<Acceso>& v) {
  std::string s;
  char t[32];
  for (const Acceso& a : v) {
    if (a.que == 'W' || a.que == 'R' || a.que == 'L')
      snprintf(t, sizeof t, "%c%d=%02X ", a.que, a.puerto, a.valor);
    else
      snprintf(t, sizeof t, "%c ", a.que);
    s += t;
  }
  return s;
}

// ---- Frames ----

using Bytes = std::vector<uint8_t>;
// Gives the frame a correct CRC whatever its type or length, so the tests can send frames that
// arrive intact and are wrong only in what they say.
Bytes trama(uint8_t tipo, Bytes datos) {
  uint8_t b[FLUJO_MAX_TRAMA + 8];
  int n = flujo_armar(b, tipo, datos.data(), static_cast<uint8_t>(datos.size()));
  return Bytes(b, b + n);
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::string hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t x : b) snprintf(t, sizeof t, "%02X ", x), s += t;
  if (!s.empty()) s.pop_back();
  return s;
}

struct Recibida {
  uint8_t tipo;
  Bytes datos;
};
std::string a_texto(const std::vector<Recibida>& v) {
  std::string s;
  for (const Recibida& r : v) s += "[" + std::to_string(r.tipo) + ": " + hex(r.datos) + "] ";
  return s;
}

// The first two bytes are the major and minor version, and the last is the fail-safe wait in
// tenths of a second, where 0 asks for none.
const Bytes HOLA = trama(FLUJO_HOLA, {1, 0, 0, 0});
const Bytes HOLA_SEGURA = trama(FLUJO_HOLA, {1, 0, 0, 20});  // fail-safe 2 s
Bytes escribe(uint8_t reg, uint8_t v) { return trama(FLUJO_ESCRIBIR, {reg, v}); }
Bytes lee(uint8_t seq, uint8_t reg) { return trama(FLUJO_LEER, {seq, reg}); }

constexpr int64_t MS = 1000000;

class Sesion : public testing::Test {
 protected:
  TableroServido t;
  int64_t ahora = 1000 * MS;
  void SetUp() override {
    accesos.clear();
    registros[0] = registros[1] = registros[2] = 0;
    servidor_tablero_iniciar(&t, &FALSO, FLUJO_CLASE_SIMULADO);
  }
  // Takes the session's output as frames (what a client would read).
  static std::vector<Recibida> salida(SesionServidor* s) {
    int32_t n;
    const uint8_t* d = sesion_salida(s, &n);
    FlujoReceptor r;
    flujo_receptor_iniciar(&r);
    std::vector<Recibida> v;
    for (int32_t i = 0; i < n; ++i)
      if (flujo_receptor_byte(&r, d[i]) == FLUJO_TRAMA)
        v.push_back({r.tipo, Bytes(r.datos, r.datos + r.len)});
    EXPECT_EQ(r.n, 0) << "the output ends in the middle of a frame";
    sesion_enviado(s, n);
    return v;
  }
  int32_t dar(SesionServidor* s, const Bytes& b) {
    return sesion_recibir(s, b.data(), static_cast<int32_t>(b.size()), ahora);
  }
  void abrir(SesionServidor* s, const Bytes& hola = HOLA) {
    sesion_iniciar(s, &t, ahora);
    dar(s, hola);
    std::vector<Recibida> r = salida(s);
    ASSERT_EQ(r.size(), 2u) << a_texto(r);
    ASSERT_EQ(r[1].tipo, FLUJO_ACEPTADO);
    accesos.clear();
  }
  void pasar(SesionServidor* s, int64_t ns) {
    ahora += ns;
    sesion_tiempo(s, ahora);
  }
};

TEST_F(Sesion, AnuncioYAceptacionComoLaPaginaLosEscribe) {
  SesionServidor s;
  sesion_iniciar(&s, &t, ahora);
  int32_t n;
  const uint8_t* d = sesion_salida(&s, &n);
  EXPECT_EQ(hex(Bytes(d, d + n)), "A5 01 0C 52 55 5A 49 01 02 01 17 30 00 03 00 F3");
  sesion_enviado(&s, n);
  // A 1.0 client gets a 1.0 session, as before; a 1.1 client hears the room in flight
  // (0: the stream itself holds a fast client back).
  SesionServidor v;
  sesion_iniciar(&v, &t, ahora);
  salida(&v);
  dar(&v, {0xA5, 0x02, 0x04, 0x01, 0x00, 0x00, 0x14, 0xA7});
  d = sesion_salida(&v, &n);
  EXPECT_EQ(hex(Bytes(d, d + n)), "A5 03 02 01 00 F9");
  sesion_cerrar(&v, ahora);
  accesos.clear();  // its fail-safe
  dar(&s, {0xA5, 0x02, 0x04, 0x01, 0x01, 0x00, 0x14, 0xCC});
  d = sesion_salida(&s, &n);
  EXPECT_EQ(hex(Bytes(d, d + n)), "A5 03 05 01 01 00 00 00 9F");
  // The page's digital-input batch: one RESULTADO, the four accesses held.
  sesion_enviado(&s, n);
  dar(&s, {0xA5, 0x30, 0x09, 0x08, 0x02, 0x03, 0x11, 0x00, 0x02, 0x01, 0x11, 0x00, 0x0C});
  std::vector<Recibida> r = salida(&s);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].tipo, FLUJO_RESULTADO);
  EXPECT_EQ(hex(r[0].datos), "08 43 41");
  EXPECT_EQ(a_texto(accesos), "( W890=03 R889=43 W890=01 R889=41 ) ");
  // One server alone: no sharing flag; without the fail-safe, no bit 1.
  servidor_tablero_limite(&t, 1);
  servidor_tablero_seguridad(&t, false);
  EXPECT_EQ(t.banderas, 0);
}

TEST_F(Sesion, CadaMensajeDelTableroHaceLoSuyo) {
  SesionServidor s;
  abrir(&s);
  dar(&s, escribe(2, 7) + escribe(0, 0x5A) + lee(9, 0) + trama(FLUJO_PING, {33}) + escribe(1, 3));
  std::vector<Recibida> r = salida(&s);
  ASSERT_EQ(r.size(), 2u) << a_texto(r);
  EXPECT_EQ(r[0].tipo, FLUJO_VALOR);
  EXPECT_EQ(hex(r[0].datos), "09 5A");
  EXPECT_EQ(r[1].tipo, FLUJO_PONG);
  EXPECT_EQ(hex(r[1].datos), "21");
  // A write to status is carried out (the board does nothing with it, as a PC port).
  EXPECT_EQ(a_texto(accesos), "W890=07 W888=5A R888=5A W889=03 ");
  // A batch that only writes: no answer; with RETENER around it, the batch takes no hold.
  accesos.clear();
  dar(&s, trama(FLUJO_RETENER, {}) + trama(FLUJO_LOTE, {7, 0x02, 7, 0x00, 5}) +
              trama(FLUJO_SOLTAR, {}));
  EXPECT_TRUE(salida(&s).empty());
  EXPECT_EQ(a_texto(accesos), "( W890=07 W888=05 ) ");
  EXPECT_EQ(s.cuentas.escrituras, 5u);
  EXPECT_EQ(s.cuentas.lecturas, 1u);
}

// The table of bad peers: each gets its answer, and nothing that was not a whole valid
// frame is carried out.
TEST_F(Sesion, ClientesMalos) {
  Bytes e = escribe(2, 7);
  Bytes e_sin_un_byte = e;
  e_sin_un_byte.erase(e_sin_un_byte.begin() + 4);
  Bytes crc_mal = e;
  crc_mal.back() ^= 1;
  Bytes largo_mal = {0xA5, 0x10, 0x31};  // LEN 49
  struct Caso {
    const char* nombre;
    bool con_hola;
    Bytes entrada;
    int64_t silencio_ns;             // then this long with nothing
    std::vector<uint8_t> esperadas;  // frame types, with ERROR's code after it
    const char* accesos;
    FinSesion fin;
  } casos[] = {
      {"basura antes de un HOLA",
       false,
       Bytes{0, 1, 2, 0x55, 0xFF} + HOLA,
       0,
       {FLUJO_ACEPTADO},
       "",
       FIN_NINGUNO},
      {"mensaje de tablero antes de HOLA",
       false,
       e + lee(1, 1),
       0,
       {FLUJO_ERROR, FLUJO_ERR_SIN_HOLA, FLUJO_ERROR, FLUJO_ERR_SIN_HOLA},
       "",
       FIN_NINGUNO},
      {"HOLA de otra versión mayor",
       false,
       trama(FLUJO_HOLA, {2, 0, 0, 0}) + e,
       0,
       {FLUJO_ERROR, FLUJO_ERR_VERSION, FLUJO_ADIOS},
       "",
       FIN_VERSION},
      {"un cliente que no dice nada", false, {}, 10000 * MS, {FLUJO_ADIOS}, "", FIN_SILENCIO},
      {"trama cortada y silencio",
       true,
       Bytes(e.begin(), e.begin() + 4),
       1000 * MS,
       {FLUJO_ERROR, FLUJO_ERR_INCOMPLETA},
       "",
       FIN_NINGUNO},
      {"trama cortada, nada antes del plazo",
       true,
       Bytes(e.begin(), e.begin() + 4),
       900 * MS,
       {},
       "",
       FIN_NINGUNO},
      {"un 0xA5 suelto y una trama cortada: las dos cortadas por el mismo silencio",
       true,
       Bytes{0xA5} + Bytes(e.begin(), e.begin() + 4),
       1000 * MS,
       {FLUJO_ERROR, FLUJO_ERR_INCOMPLETA, FLUJO_ERROR, FLUJO_ERR_INCOMPLETA},
       "",
       FIN_NINGUNO},
      {"una cabecera que se traga una lectura entera: la lectura se hace tras el silencio",
       true,
       Bytes{0xA5, 0x30, 0x09} + lee(6, 0),
       1000 * MS,
       {FLUJO_ERROR, FLUJO_ERR_INCOMPLETA, FLUJO_VALOR},
       "R888=00 ",
       FIN_NINGUNO},
      {"un byte perdido en medio, luego una lectura",
       true,
       e_sin_un_byte + lee(4, 0),
       0,
       {FLUJO_ERROR, FLUJO_ERR_CRC, FLUJO_VALOR},
       "R888=00 ",
       FIN_NINGUNO},
      {"CRC mal", true, crc_mal, 0, {FLUJO_ERROR, FLUJO_ERR_CRC}, "", FIN_NINGUNO},
      {"LEN sobre 48, y la trama buena de detrás",
       true,
       largo_mal + e,
       0,
       {FLUJO_ERROR, FLUJO_ERR_LONGITUD},
       "W890=07 ",
       FIN_NINGUNO},
      {"largo que no es el de su tipo",
       true,
       trama(FLUJO_ESCRIBIR, {2, 7, 0}),
       0,
       {FLUJO_ERROR, FLUJO_ERR_LONGITUD},
       "",
       FIN_NINGUNO},
      {"tipo desconocido",
       true,
       trama(0x55, {1}) + trama(FLUJO_VALOR, {1, 2}),
       0,
       {FLUJO_ERROR, FLUJO_ERR_TIPO, FLUJO_ERROR, FLUJO_ERR_TIPO},
       "",
       FIN_NINGUNO},
      {"registro que no existe",
       true,
       escribe(3, 1) + lee(1, 7),
       0,
       {FLUJO_ERROR, FLUJO_ERR_OPERACION, FLUJO_ERROR, FLUJO_ERR_OPERACION},
       "",
       FIN_NINGUNO},
      {"lote con una operación que no existe: nada de él",
       true,
       trama(FLUJO_LOTE, {1, 0x02, 7, 0x00, 9, 0x13, 0}),
       0,
       {FLUJO_ERROR, FLUJO_ERR_OPERACION},
       "",
       FIN_NINGUNO},
      {"lote de largo par (media operación)",
       true,
       trama(FLUJO_LOTE, Bytes(48, 0)),
       0,
       {FLUJO_ERROR, FLUJO_ERR_LONGITUD},
       "",
       FIN_NINGUNO},
      {"lote vacío",
       true,
       trama(FLUJO_LOTE, {1}),
       0,
       {FLUJO_ERROR, FLUJO_ERR_LONGITUD},
       "",
       FIN_NINGUNO},
      {"un ERROR del cliente no se contesta",
       true,
       trama(FLUJO_ERROR, {1, 0x12}),
       0,
       {},
       "",
       FIN_NINGUNO},
      {"ADIOS del cliente", true, trama(FLUJO_ADIOS, {0}) + e, 0, {}, "", FIN_ADIOS},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    SesionServidor s;
    if (c.con_hola) {
      abrir(&s);
    } else {
      sesion_iniciar(&s, &t, ahora);
      salida(&s);  // the ANUNCIO
    }
    EXPECT_EQ(dar(&s, c.entrada), static_cast<int32_t>(c.entrada.size()));
    if (c.silencio_ns) pasar(&s, c.silencio_ns);
    std::vector<uint8_t> tipos;
    for (const Recibida& r : salida(&s)) {
      tipos.push_back(r.tipo);
      if (r.tipo == FLUJO_ERROR) tipos.push_back(r.datos[0]);
    }
    EXPECT_EQ(tipos, c.esperadas);
    EXPECT_EQ(a_texto(accesos), c.accesos);
    EXPECT_EQ(sesion_fin(&s), c.fin);
    sesion_cerrar(&s, ahora);
    EXPECT_TRUE(sesion_liberable(&s));
    EXPECT_EQ(t.sesiones, 0);
    EXPECT_EQ(t.retenido_por, nullptr);
  }
}

TEST_F(Sesion, QuienInundaSeQuedaSolo) {
  struct Caso {
    const char* nombre;
    Bytes una;
    int32_t veces;
  } casos[] = {
      {"33 tramas malas seguidas", Bytes{0xA5, 0x10, 0x02, 0x02, 0x07, 0x00}, 33},
      {"4097 bytes de basura", Bytes{0x00}, 4097},
      {"33 mensajes de tablero antes de HOLA", escribe(2, 7), 33},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    SesionServidor s;
    sesion_iniciar(&s, &t, ahora);
    salida(&s);
    std::vector<Recibida> todas;
    // Stops one short of the limit, 32 bad frames or 4096 bytes of garbage, and empties the output
    // each time so that a full output cannot stop the input first.
    for (int32_t i = 0; i < c.veces - 1; ++i) {
      dar(&s, c.una);
      for (Recibida& r : salida(&s)) todas.push_back(r);
    }
    EXPECT_FALSE(sesion_terminada(&s)) << "one short of the limit";
    // The HOLA comes right behind the unit that passes the limit. The last frame must be ADIOS, so
    // a valid HOLA at that point no longer opens the session.
    dar(&s, c.una + HOLA);
    for (Recibida& r : salida(&s)) todas.push_back(r);
    ASSERT_FALSE(todas.empty());
    EXPECT_EQ(todas.back().tipo, FLUJO_ADIOS);
    EXPECT_EQ(todas.back().datos, Bytes{FLUJO_ADIOS_ERRORES});
    EXPECT_EQ(sesion_fin(&s), FIN_ERRORES);
    EXPECT_TRUE(accesos.empty()) << a_texto(accesos);
  }
  // A good frame in between starts the count again.
  SesionServidor s;
  abrir(&s);
  Bytes mala = {0xA5, 0x10, 0x02, 0x02, 0x07, 0x00};
  // Each round has three bad frames and then a valid PING, so the run never gets near 33, although
  // the 100 rounds offer 300 bad frames in total.
  for (int i = 0; i < 100; ++i) dar(&s, mala + mala + mala + trama(FLUJO_PING, {1}));
  EXPECT_FALSE(sesion_terminada(&s));
}

TEST_F(Sesion, LaSalidaLlenaFrenaLaEntrada) {
  SesionServidor s;
  abrir(&s);
  Bytes muchas;
  for (int i = 0; i < 400; ++i)
    muchas = muchas + lee(static_cast<uint8_t>(i), 2);  // 2400 bytes, 400 answers
  int32_t k = dar(&s, muchas);
  EXPECT_LT(k, static_cast<int32_t>(muchas.size())) << "answers nobody reads must not pile up";
  int32_t n;
  sesion_salida(&s, &n);
  EXPECT_LE(n, SESION_SALIDA);
  size_t respuestas = salida(&s).size();
  k += sesion_recibir(&s, muchas.data() + k, static_cast<int32_t>(muchas.size()) - k, ahora);
  respuestas += salida(&s).size();
  while (k < static_cast<int32_t>(muchas.size())) {
    k += sesion_recibir(&s, muchas.data() + k, static_cast<int32_t>(muchas.size()) - k, ahora);
    respuestas += salida(&s).size();
  }
  EXPECT_EQ(respuestas, 400u);
}

TEST_F(Sesion, UnaRetencionDejaFueraALosDemasHastaSoltar) {
  SesionServidor a, b;
  abrir(&a);
  abrir(&b);
  dar(&a, trama(FLUJO_RETENER, {}) + escribe(2, 3));
  Bytes de_b = escribe(2, 9) + lee(1, 2);
  EXPECT_EQ(dar(&b, de_b), static_cast<int32_t>(escribe(2, 9).size()))
      << "b's write waits, later bytes stay unread";
  EXPECT_TRUE(sesion_espera_tablero(&b));
  dar(&a, lee(5, 1));
  sesion_recibir(&b, nullptr, 0, ahora);
  EXPECT_TRUE(sesion_espera_tablero(&b));
  dar(&a, trama(FLUJO_SOLTAR, {}));
  EXPECT_EQ(sesion_recibir(&b, de_b.data() + escribe(2, 9).size(),
                           static_cast<int32_t>(lee(1, 2).size()), ahora),
            static_cast<int32_t>(lee(1, 2).size()));
  EXPECT_EQ(a_texto(accesos), "( W890=03 R889=43 ) W890=09 R890=09 ");
  // A session that ends while holding lets the board go.
  accesos.clear();
  dar(&a, trama(FLUJO_RETENER, {}));
  EXPECT_EQ(dar(&b, escribe(0, 1)), 6) << "taken, and waiting inside the session";
  EXPECT_EQ(dar(&b, escribe(0, 2)), 0) << "nothing more is taken while it waits";
  EXPECT_EQ(a_texto(accesos), "( ");
  sesion_cerrar(&a, ahora);
  EXPECT_EQ(dar(&b, escribe(0, 2)), 6);
  EXPECT_EQ(a_texto(accesos), "( ) W888=01 W888=02 ");
}

TEST_F(Sesion, MasSesionesQueElLimiteRecibenOcupado) {
  servidor_tablero_limite(&t, 1);
  SesionServidor a, b;
  abrir(&a);
  sesion_iniciar(&b, &t, ahora);
  dar(&b, HOLA);
  std::vector<Recibida> r = salida(&b);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].tipo, FLUJO_ADIOS);
  EXPECT_EQ(r[1].datos, Bytes{FLUJO_ADIOS_OCUPADO});
  EXPECT_EQ(sesion_fin(&b), FIN_OCUPADO);
  // b has been refused but not yet closed when c opens, so a refused session takes up no place.
  sesion_cerrar(&a, ahora);
  SesionServidor c;
  abrir(&c);  // the place is free again
}

// A board that takes a whole sequence in one call gets the batch so (one round trip of
// its own); a batch with a pause still goes access by access.
int32_t lote_falso(const uint8_t* ops, int32_t n, uint8_t* leidos) {
  accesos.push_back({'L', n, 0});
  int32_t r = 0;
  for (int32_t i = 0; i < n; ++i)
    if (ops[2 * i] >= FLUJO_OP_LEER) leidos[r++] = static_cast<uint8_t>(0x30 + i);
  return r;
}
const BackendIO CON_LOTE = {escribir_falso, leer_falso,   instalado_falso,
                            retener_falso,  soltar_falso, lote_falso};

TEST_F(Sesion, UnTableroConLoteRecibeElLoteEntero) {
  servidor_tablero_iniciar(&t, &CON_LOTE, FLUJO_CLASE_PUERTO);
  SesionServidor s;
  abrir(&s);
  dar(&s, trama(FLUJO_LOTE, {4, 0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0}));
  std::vector<Recibida> r = salida(&s);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(hex(r[0].datos), "04 31 33");
  EXPECT_EQ(a_texto(accesos), "( L4=00 ) ");
  accesos.clear();
  // The pair 0x20, 0 is a pause of no length. It is enough to keep the batch away from the board's
  // batch function, and the status then comes from leer_falso as 0x43.
  dar(&s, trama(FLUJO_LOTE, {5, 0x02, 3, 0x20, 0, 0x11, 0}));
  EXPECT_EQ(a_texto(accesos), "( W890=03 R889=43 ) ");
}

// A batch over several frames: each carried out as it comes, the board kept from its first
// frame to its last, and one RESULTADO with every read of the whole batch.
TEST_F(Sesion, UnLoteEnVariasTramasTieneUnaSolaRespuesta) {
  SesionServidor a, b;
  abrir(&a);
  abrir(&b);
  dar(&a, trama(FLUJO_LOTE_SIGUE, {10, 0x02, 3, 0x11, 0}));
  EXPECT_TRUE(salida(&a).empty()) << "its reads wait for the batch's last frame";
  dar(&b, escribe(2, 9));
  EXPECT_TRUE(sesion_espera_tablero(&b)) << "the board is kept between the batch's frames";
  dar(&a, trama(FLUJO_LOTE, {11, 0x02, 1, 0x11, 0}));
  std::vector<Recibida> r = salida(&a);
  ASSERT_EQ(r.size(), 1u) << a_texto(r);
  EXPECT_EQ(r[0].tipo, FLUJO_RESULTADO);
  EXPECT_EQ(hex(r[0].datos), "0B 43 41");
  sesion_recibir(&b, nullptr, 0, ahora);
  EXPECT_EQ(a_texto(accesos), "( W890=03 R889=43 W890=01 R889=41 ) W890=09 ");
  // A batch that reads nothing is not answered, however many frames it takes.
  dar(&a, trama(FLUJO_LOTE_SIGUE, {12, 0x00, 1}) + trama(FLUJO_LOTE, {13, 0x00, 2}));
  EXPECT_TRUE(salida(&a).empty());
}

// What ends a batch left open, and the most a whole batch may read (one RESULTADO's room).
TEST_F(Sesion, LoQueCierraUnLoteAbiertoYCuantoPuedeLeer) {
  Bytes lee23 = {0};
  for (int i = 0; i < 23; ++i) lee23.push_back(0x10), lee23.push_back(0);
  Bytes sigue23 = trama(FLUJO_LOTE_SIGUE, lee23);
  struct Caso {
    const char* nombre;
    Bytes enviado;
    std::vector<uint8_t> tipos;  // frames answered, in order
    std::vector<size_t> largos;  // their data lengths
  } casos[] = {
      {"un PING en medio: sus lecturas se pierden, el lote siguiente va solo",
       trama(FLUJO_LOTE_SIGUE, {1, 0x11, 0}) + trama(FLUJO_PING, {7}) +
           trama(FLUJO_LOTE, {2, 0x10, 0}),
       {FLUJO_PONG, FLUJO_RESULTADO},
       {1, 2}},
      {"un LEER en medio: igual",
       trama(FLUJO_LOTE_SIGUE, {1, 0x11, 0}) + lee(5, 0) + trama(FLUJO_LOTE, {2, 0x10, 0}),
       {FLUJO_VALOR, FLUJO_RESULTADO},
       {2, 2}},
      {"47 lecturas en tres tramas caben en una respuesta",
       sigue23 + sigue23 + trama(FLUJO_LOTE, {3, 0x10, 0}),
       {FLUJO_RESULTADO},
       {48}},
      {"la 48.ª no: la trama se rechaza entera y el lote sigue abierto",
       sigue23 + sigue23 + trama(FLUJO_LOTE, {3, 0x10, 0, 0x10, 0}) +
           trama(FLUJO_LOTE, {4, 0x10, 0}),
       {FLUJO_ERROR, FLUJO_RESULTADO},
       {2, 48}},
  };
  for (const Caso& c : casos) {
    SesionServidor s;
    abrir(&s);
    dar(&s, c.enviado);
    std::vector<Recibida> r = salida(&s);
    ASSERT_EQ(r.size(), c.tipos.size()) << c.nombre << ": " << a_texto(r);
    for (size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].tipo, c.tipos[i]) << c.nombre;
      EXPECT_EQ(r[i].datos.size(), c.largos[i]) << c.nombre;
    }
    sesion_cerrar(&s, ahora);
  }
  // The refused frame wrote nothing: its write is not among the accesses.
  SesionServidor s;
  abrir(&s);
  accesos.clear();
  dar(&s, sigue23 + sigue23 + trama(FLUJO_LOTE, {3, 0x00, 0x77, 0x10, 0, 0x10, 0}));
  EXPECT_EQ(a_texto(accesos).find("W888=77"), std::string::npos);
  EXPECT_EQ(salida(&s).back().datos, (Bytes{FLUJO_ERR_LONGITUD, FLUJO_LOTE}));
}

// A board that takes a whole sequence in one call gets each frame so; the reads still
// come back as one answer.
TEST_F(Sesion, UnTableroConLoteRecibeCadaTramaDelLoteYUnaRespuesta) {
  servidor_tablero_iniciar(&t, &CON_LOTE, FLUJO_CLASE_PUERTO);
  SesionServidor s;
  abrir(&s);
  dar(&s, trama(FLUJO_LOTE_SIGUE, {4, 0x02, 3, 0x11, 0}) + trama(FLUJO_LOTE, {5, 0x11, 0}));
  std::vector<Recibida> r = salida(&s);
  ASSERT_EQ(r.size(), 1u) << a_texto(r);
  EXPECT_EQ(hex(r[0].datos), "05 31 30");
  EXPECT_EQ(a_texto(accesos), "( L2=00 L1=00 ) ");
}

TEST_F(Sesion, LaPausaDeUnLoteNoParaAlServidor) {
  SesionServidor a, b;
  abrir(&a);
  abrir(&b);
  dar(&a, trama(FLUJO_LOTE, {3, 0x02, 7, 0x20, 50, 0x12, 0}));
  EXPECT_EQ(a_texto(accesos), "( W890=07 ");
  // The session does not sleep through the pause. It gives the moment at which it wants to be
  // called again, and the server can attend to others until then.
  EXPECT_EQ(sesion_plazo(&a), ahora + 50 * MS);
  dar(&b, escribe(2, 1));
  EXPECT_TRUE(sesion_espera_tablero(&b)) << "the batch holds the board through its pause";
  // One millisecond short of the pause there must be no answer; at exactly 50 ms the batch goes on
  // and finishes.
  pasar(&a, 49 * MS);
  EXPECT_TRUE(salida(&a).empty());
  pasar(&a, 1 * MS);
  std::vector<Recibida> r = salida(&a);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(hex(r[0].datos), "03 07");
  // Moving time for a does not wake b, whose write is still pending inside it until its own next
  // call.
  sesion_recibir(&b, nullptr, 0, ahora);
  EXPECT_EQ(a_texto(accesos), "( W890=07 R890=07 ) W890=01 ");
}

TEST_F(Sesion, UnLoteCortadoPorElCierreSueltaElTablero) {
  SesionServidor a, b;
  abrir(&a);
  abrir(&b);
  dar(&a, trama(FLUJO_LOTE, {3, 0x02, 7, 0x20, 200, 0x00, 9}));
  dar(&b, escribe(2, 1));
  EXPECT_TRUE(sesion_espera_tablero(&b));
  sesion_cerrar(&a, ahora);
  EXPECT_TRUE(sesion_liberable(&a));
  EXPECT_EQ(sesion_plazo(&a), INT64_MAX);
  pasar(&a, 300 * MS);
  sesion_recibir(&b, nullptr, 0, ahora);
  EXPECT_EQ(a_texto(accesos), "( W890=07 ) W890=01 ")
      << "the rest of a batch cut by the end is not done";
}

TEST_F(Sesion, SeguridadApagaLasSalidasSiElClienteCalla) {
  SesionServidor s;
  abrir(&s, HOLA_SEGURA);
  dar(&s, escribe(2, 7) + escribe(0, 0x0F));
  accesos.clear();
  pasar(&s, 1900 * MS);
  EXPECT_TRUE(accesos.empty());
  dar(&s, trama(FLUJO_PING, {1}));  // a byte starts the wait again
  // 3800 ms have passed since the writes but only 1900 since the PING. The next 100 ms complete
  // the 2 s of silence exactly.
  pasar(&s, 1900 * MS);
  EXPECT_TRUE(accesos.empty());
  pasar(&s, 100 * MS);
  EXPECT_EQ(a_texto(accesos), "( W890=07 W888=00 ) ");
  pasar(&s, 5000 * MS);
  EXPECT_EQ(s.cuentas.seguridad, 1u) << "once per silence";
  // And at the end of the session, after anything it sent.
  dar(&s, escribe(0, 3));
  accesos.clear();
  // Closing does not wait for the silence: the outputs are turned off at once, although the client
  // wrote at this same moment.
  sesion_cerrar(&s, ahora);
  EXPECT_EQ(a_texto(accesos), "( W890=07 W888=00 ) ");
  // Not asked for, or not offered: nothing at the end.
  for (bool ofrecida : {true, false}) {
    servidor_tablero_seguridad(&t, ofrecida);
    SesionServidor u;
    // The first round offers the fail-safe to a client that does not ask for it, and the second
    // has a client ask for it when it is not offered. Both conditions are needed for it to act.
    abrir(&u, ofrecida ? HOLA : HOLA_SEGURA);
    pasar(&u, 60000 * MS);
    sesion_cerrar(&u, ahora);
    EXPECT_TRUE(accesos.empty()) << a_texto(accesos);
  }
}

// Only good frames are life: a noisy line (garbage, a modem's "AT\r", frames with a bad
// check byte) does not hold the outputs on past the fail-safe time.
TEST_F(Sesion, ElRuidoNoAlimentaLaSeguridad) {
  SesionServidor s;
  abrir(&s, HOLA_SEGURA);
  dar(&s, escribe(2, 7) + escribe(0, 0x0F));
  accesos.clear();
  Bytes mala = escribe(0, 0xFF);
  mala.back() ^= 1;
  for (int i = 0; i < 4; ++i) {
    dar(&s, Bytes{'A', 'T', '\r', 0x00, 0x13} + mala);
    pasar(&s, 500 * MS);
  }
  EXPECT_EQ(a_texto(accesos), "( W890=07 W888=00 ) ") << "noise kept the outputs on";
}

TEST_F(Sesion, LaSeguridadEsperaALaSecuenciaDeOtro) {
  SesionServidor a, b;
  abrir(&a, HOLA_SEGURA);
  abrir(&b);
  dar(&b, trama(FLUJO_RETENER, {}) + escribe(2, 5));
  sesion_cerrar(&a, ahora);
  // The closed session still owes its fail-safe writes and cannot make them inside b's sequence.
  // Its memory has to stay in place until sesion_liberable says otherwise.
  EXPECT_FALSE(sesion_liberable(&a));
  dar(&b, escribe(0, 1) + trama(FLUJO_SOLTAR, {}));
  sesion_recibir(&a, nullptr, 0, ahora);
  EXPECT_TRUE(sesion_liberable(&a));
  // The fail-safe has a hold of its own after b's, so b's control 5 and data 1 reach the board
  // together before they are replaced.
  EXPECT_EQ(a_texto(accesos), "( W890=05 W888=01 ) ( W890=07 W888=00 ) ");
}

// Waiting behind another's hold is waiting: a 1.1 client hears RETENIDO at once and every
// 250 ms (a 1.0 client nothing new); the hold limit (2 s by default) bounds it, and a
// silent holder that asked for the fail-safe loses the hold with its outputs.
TEST_F(Sesion, EsperarTrasLaRetencionDeOtroEsEsperar) {
  const Bytes HOLA_11 = trama(FLUJO_HOLA, {1, 1, 0, 0});
  struct Caso {
    const char* nombre;
    Bytes hola_a, hola_b;
    int64_t limite_ms;   // the hold limit
    int64_t servida_ms;  // when B's read is carried out
    size_t retenidos;    // RETENIDO frames B hears before its answer
  } casos[] = {
      {"1.1, hold limit", HOLA, HOLA_11, 2000, 2000, 8},
      {"1.0 client", HOLA, HOLA, 2000, 2000, 0},
      {"silent holder, fail-safe 1 s", trama(FLUJO_HOLA, {1, 1, 0, 10}), HOLA_11, 0, 1000, 4},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    t.plazo_retencion_ns = c.limite_ms * MS;
    SesionServidor a, b;
    abrir(&a, c.hola_a);
    abrir(&b, c.hola_b);
    dar(&a, trama(FLUJO_RETENER, {}) + escribe(2, 7));
    dar(&b, lee(9, 0));
    int64_t desde = ahora;
    std::vector<Recibida> oido;
    while (ahora - desde < 5000 * MS) {
      std::vector<Recibida> r = salida(&b);
      oido.insert(oido.end(), r.begin(), r.end());
      if (!oido.empty() && oido.back().tipo == FLUJO_VALOR) break;
      ahora += 50 * MS;
      sesion_tiempo(&a, ahora);
      sesion_tiempo(&b, ahora);
    }
    ASSERT_FALSE(oido.empty());
    EXPECT_EQ(oido.back().tipo, FLUJO_VALOR) << a_texto(oido);
    EXPECT_EQ(ahora - desde, c.servida_ms * MS);
    EXPECT_EQ(oido.size() - 1, c.retenidos) << a_texto(oido);
    for (size_t i = 0; i + 1 < oido.size(); ++i) EXPECT_EQ(oido[i].tipo, FLUJO_RETENIDO);
    EXPECT_EQ(t.retenido_por, nullptr);
    sesion_cerrar(&a, ahora);
    sesion_cerrar(&b, ahora);
    accesos.clear();
  }
}

// Turns go round: sessions that keep batches coming, held or not, get the board one held
// sequence each in turn, and a holder that loses its hold to the limit queues behind the
// others that were waiting before it holds again.
TEST_F(Sesion, LosLotesDeVariosVanPorTurnos) {
  auto lote = [](uint8_t marca) {
    return trama(FLUJO_LOTE, {1, 0x02, marca, 0x20, 250, 0x20, 250, 0x20, 250, 0x20, 250});
  };
  struct Caso {
    const char* nombre;
    bool retener;       // A sends RETENER before its batches
    const char* orden;  // the batches' marks in the order they ran
  } casos[] = {
      {"plain batches", false, "A B C A B C A B C "},
      // Held: A's hold runs past the limit (2 s: two of its 1 s batches), then B and C.
      {"held, past the limit", true, "A A B C A B C A B C "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    SesionServidor ses[3];
    Bytes resto[3];
    for (int i = 0; i < 3; ++i) {
      abrir(&ses[i]);
      uint8_t marca = static_cast<uint8_t>('A' + i);
      int veces = c.retener && i == 0 ? 4 : 3;
      if (c.retener && i == 0) resto[i] = trama(FLUJO_RETENER, {});
      for (int k = 0; k < veces; ++k) resto[i] = resto[i] + lote(marca);
    }
    for (int paso = 0; paso < 1500 && !(resto[0].empty() && resto[1].empty() && resto[2].empty());
         ++paso) {
      for (int i = 0; i < 3; ++i) {
        int32_t k = sesion_recibir(&ses[i], resto[i].data(), static_cast<int32_t>(resto[i].size()),
                                   ahora);
        resto[i].erase(resto[i].begin(), resto[i].begin() + k);
      }
      ahora += 10 * MS;
      for (SesionServidor& s : ses) sesion_tiempo(&s, ahora);
    }
    // What was taken in: the last batches still wait their turns.
    for (int paso = 0; paso < 500; ++paso, ahora += 10 * MS)
      for (SesionServidor& s : ses) sesion_tiempo(&s, ahora);
    std::string orden;
    for (const Acceso& a : accesos)
      if (a.que == 'W') orden += std::string(1, static_cast<char>(a.valor)) + " ";
    EXPECT_EQ(orden, c.orden);
    EXPECT_EQ(t.retenido_por, nullptr);
    EXPECT_EQ(t.n_cola, 0);
    for (SesionServidor& s : ses) sesion_cerrar(&s, ahora);
    accesos.clear();
  }
}

// A client that waits behind another's hold is alive: its fail-safe does not switch the
// holder's outputs off, however long the hold; its clock runs again from the wait's end.
TEST_F(Sesion, QuienEsperaNoApagaAlQueRetiene) {
  const Bytes HOLA_MEDIO = trama(FLUJO_HOLA, {1, 0, 0, 5});  // 0.5 s
  for (const Bytes& hola_b : {HOLA_MEDIO, trama(FLUJO_HOLA, {1, 1, 0, 5})}) {
    SCOPED_TRACE(hola_b[4] == 1 ? "1.1 client" : "1.0 client");
    SesionServidor a, b;
    abrir(&a);
    abrir(&b, hola_b);
    dar(&a, trama(FLUJO_LOTE, {7, 0x02, 0x07, 0x00, 0x5A}) + trama(FLUJO_RETENER, {}));
    dar(&b, lee(3, 0));
    for (int i = 0; i < 12; ++i) {
      ahora += 100 * MS;
      sesion_tiempo(&a, ahora);
      sesion_tiempo(&b, ahora);
      dar(&a, lee(static_cast<uint8_t>(i), 0));
    }
    dar(&a, trama(FLUJO_SOLTAR, {}));
    sesion_recibir(&b, nullptr, 0, ahora);
    EXPECT_EQ(a_texto(accesos).find("W890=07 W888=00"), std::string::npos) << a_texto(accesos);
    EXPECT_EQ(registros[0], 0x5A);
    EXPECT_EQ(b.cuentas.seguridad, 0u);
    // Served, and then silent: now its fail-safe runs, from the wait's end.
    ahora += 499 * MS;
    sesion_tiempo(&b, ahora);
    EXPECT_EQ(b.cuentas.seguridad, 0u);
    ahora += 1 * MS;
    sesion_tiempo(&b, ahora);
    EXPECT_EQ(b.cuentas.seguridad, 1u);
    sesion_cerrar(&a, ahora);
    sesion_cerrar(&b, ahora);
    accesos.clear();
    registros[0] = 0;
  }
}

TEST_F(Sesion, RetencionConLimiteSeSueltaSola) {
  t.plazo_retencion_ns = 2000 * MS;
  SesionServidor a;
  abrir(&a);
  dar(&a, trama(FLUJO_RETENER, {}));
  // The limit on a hold counts from the moment of RETENER and appears as the session's next
  // deadline, so the server knows when to call it.
  EXPECT_EQ(sesion_plazo(&a), ahora + 2000 * MS);
  pasar(&a, 2000 * MS);
  EXPECT_EQ(t.retenido_por, nullptr);
  EXPECT_EQ(a_texto(accesos), "( ) ");
}

TEST_F(Sesion, AnuncioRepetidoHastaElHola) {
  t.repetir_anuncio_ns = 500 * MS;
  // With 0 here the session goes on waiting through the 1500 ms of silence below and does not end
  // for lack of a HOLA.
  t.plazo_hola_ns = 0;
  SesionServidor s;
  sesion_iniciar(&s, &t, ahora);
  salida(&s);
  for (int i = 0; i < 3; ++i) {
    pasar(&s, 500 * MS);
    std::vector<Recibida> r = salida(&s);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].tipo, FLUJO_ANUNCIO);
  }
  dar(&s, HOLA);
  salida(&s);
  // Ten repeat periods go by without another ANUNCIO once the session has been accepted.
  pasar(&s, 5000 * MS);
  EXPECT_TRUE(salida(&s).empty());
}

}  // namespace
