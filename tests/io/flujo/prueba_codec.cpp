// SPDX-License-Identifier: MIT
// The stream protocol's one encoding (protocolo/protocolo_flujo.h): the CRC's check
// value, frames built and received back, and the receiver getting back in step after
// garbage, a lost byte, an extra byte, a length over 48 and a 0xA5 inside the data. Each
// case is a byte stream fed one byte at a time through flujo_receptor_dar; what comes out
// is the list of good frames and the codes of the bad ones, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocolo_flujo.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes trama(uint8_t tipo, const Bytes& datos) {
  uint8_t out[FLUJO_MAX_TRAMA];
  int n = flujo_armar(out, tipo, datos.data(), static_cast<uint8_t>(datos.size()));
  return Bytes(out, out + n);
}

Bytes operator+(Bytes a, const Bytes& b) {
  for (uint8_t x : b) a.push_back(x);
  return a;
}

// What the receiver made of a stream: "T<type>:<data hex>" per good frame, "M<code>" per bad.
struct Recogido {
  std::vector<std::string> sucesos;
};

std::string hex(const uint8_t* d, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", d[i]);
    s += b;
  }
  return s;
}

void al_bien(FlujoReceptor* r, void* ctx) {
  char b[8];
  std::snprintf(b, sizeof b, "T%02X:", r->tipo);
  static_cast<Recogido*>(ctx)->sucesos.push_back(b + hex(r->datos, r->len));
}

void al_mal(FlujoReceptor* r, void* ctx) {
  static_cast<Recogido*>(ctx)->sucesos.push_back("M" + std::to_string(r->error));
}

std::vector<std::string> recibir(const Bytes& flujo, bool silencio_al_final = false) {
  FlujoReceptor r;
  flujo_receptor_iniciar(&r);
  Recogido c;
  for (uint8_t b : flujo) flujo_receptor_dar(&r, b, al_bien, al_mal, &c);
  if (silencio_al_final) flujo_receptor_silencio_dar(&r, al_bien, al_mal, &c);
  return c.sucesos;
}

TEST(CodecFlujo, ValorDeComprobacionDelCrc) {
  uint8_t crc = 0;
  for (char c : std::string("123456789")) crc = flujo_crc8(crc, static_cast<uint8_t>(c));
  EXPECT_EQ(crc, 0xF4);
}

// The page's examples, byte for byte: what a firmware author checks their code against.
TEST(CodecFlujo, LosEjemplosDeLaPagina) {
  struct Caso {
    uint8_t tipo;
    Bytes datos;
    Bytes esperado;
  } casos[] = {
      {FLUJO_ANUNCIO,
       {'R', 'U', 'Z', 'I', 1, 1, 1, 0x17, 0x30, 0, 3, 0},
       {0xA5, 0x01, 0x0C, 0x52, 0x55, 0x5A, 0x49, 0x01, 0x01, 0x01, 0x17, 0x30, 0x00, 0x03, 0x00,
        0x95}},
      {FLUJO_HOLA, {1, 1, 0, 0x14}, {0xA5, 0x02, 0x04, 0x01, 0x01, 0x00, 0x14, 0xCC}},
      {FLUJO_HOLA,
       {1, 0, 0, 0x14},
       {0xA5, 0x02, 0x04, 0x01, 0x00, 0x00, 0x14, 0xA7}},  // a 1.0 client's
      {FLUJO_ACEPTADO, {1, 1, 0, 0, 0}, {0xA5, 0x03, 0x05, 0x01, 0x01, 0x00, 0x00, 0x00, 0x9F}},
      {FLUJO_ACEPTADO, {1, 1, 0xFF, 0, 1}, {0xA5, 0x03, 0x05, 0x01, 0x01, 0xFF, 0x00, 0x01, 0xB3}},
      {FLUJO_HOLA, {1, 1, 1, 0x14}, {0xA5, 0x02, 0x04, 0x01, 0x01, 0x01, 0x14, 0xD9}},
      {FLUJO_ACEPTADO, {1, 0}, {0xA5, 0x03, 0x02, 0x01, 0x00, 0xF9}},
      {FLUJO_ESCRIBIR, {2, 7}, {0xA5, 0x10, 0x02, 0x02, 0x07, 0x8E}},
      {FLUJO_LEER, {1, 1}, {0xA5, 0x11, 0x02, 0x01, 0x01, 0xB5}},
      {FLUJO_VALOR, {1, 0x70}, {0xA5, 0x12, 0x02, 0x01, 0x70, 0xDF}},
      {FLUJO_LOTE,
       {8, 2, 3, 0x11, 0, 2, 1, 0x11, 0},
       {0xA5, 0x30, 0x09, 0x08, 0x02, 0x03, 0x11, 0x00, 0x02, 0x01, 0x11, 0x00, 0x0C}},
      {FLUJO_RESULTADO, {8, 0x70, 0x78}, {0xA5, 0x31, 0x03, 0x08, 0x70, 0x78, 0x92}},
      {FLUJO_LOTE, {7, 2, 7, 0, 5}, {0xA5, 0x30, 0x05, 0x07, 0x02, 0x07, 0x00, 0x05, 0xF7}},
      {FLUJO_ANUNCIO,
       {'R', 'U', 'Z', 'I', 1, 1, 3, 0x17, 0x30, 1, 0x1A, 1},  // a bridge just started
       {0xA5, 0x01, 0x0C, 0x52, 0x55, 0x5A, 0x49, 0x01, 0x01, 0x03, 0x17, 0x30, 0x01, 0x1A, 0x01,
        0x41}},
      {FLUJO_ERROR, {FLUJO_ERR_CRC, FLUJO_ESCRIBIR}, {0xA5, 0x7E, 0x02, 0x01, 0x10, 0x45}},
      {FLUJO_PING, {9}, {0xA5, 0x04, 0x01, 0x09, 0x81}},
      {FLUJO_ERROR, {FLUJO_ERR_CRC, FLUJO_LEER}, {0xA5, 0x7E, 0x02, 0x01, 0x11, 0x42}},
      {FLUJO_PING, {2}, {0xA5, 0x04, 0x01, 0x02, 0xB0}},
      {FLUJO_PONG, {2}, {0xA5, 0x05, 0x01, 0x02, 0xDB}},
      {FLUJO_RETENIDO, {}, {0xA5, 0x06, 0x00, 0x7E}},
      {FLUJO_ADIOS, {FLUJO_ADIOS_OCUPADO}, {0xA5, 0x7F, 0x01, 0x01, 0x32}},
      {FLUJO_PONG, {9}, {0xA5, 0x05, 0x01, 0x09, 0xEA}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(hex(c.esperado.data(), static_cast<int>(c.esperado.size())));
    EXPECT_EQ(trama(c.tipo, c.datos), c.esperado);
    EXPECT_EQ(recibir(c.esperado),
              std::vector<std::string>{"T" + hex(&c.tipo, 1) + ":" +
                                       hex(c.datos.data(), static_cast<int>(c.datos.size()))});
  }
}

TEST(CodecFlujo, IdaYVueltaDeCadaLongitud) {
  for (int len = 0; len <= FLUJO_MAX_DATOS; ++len) {
    Bytes datos;
    for (int i = 0; i < len; ++i) datos.push_back(static_cast<uint8_t>(i * 37 + len));
    Bytes t = trama(0x42, datos);
    ASSERT_EQ(t.size(), static_cast<size_t>(len + 4));
    EXPECT_EQ(recibir(t), std::vector<std::string>{"T42:" + hex(datos.data(), len)}) << len;
  }
  uint8_t out[FLUJO_MAX_TRAMA + 8], datos[FLUJO_MAX_DATOS + 1] = {};
  EXPECT_EQ(flujo_armar(out, 0x42, datos, FLUJO_MAX_DATOS + 1), 0);
}

// Getting back in step: every case is a stream and what must come out of it.
TEST(CodecFlujo, ResincronizacionTrasBytesMalos) {
  const Bytes a = trama(FLUJO_VALOR, {1, 0x70});
  const Bytes b = trama(FLUJO_VALOR, {2, 0x78});
  const Bytes lote = trama(FLUJO_LOTE, {8, 2, 3, 0x11, 0, 2, 1, 0x11, 0});
  const std::string A = "T12:0170", B = "T12:0278";
  const Bytes sin_uno = {a[0], a[1], a[2], a[4], a[5]};              // a byte lost in a's middle
  const Bytes con_uno = {a[0], a[1], a[2], a[3], 0x33, a[4], a[5]};  // an extra byte in it
  Bytes crc_malo = a;
  crc_malo.back() ^= 0x01;
  // A value 0xA5 inside the data, and a frame whose data holds what looks like a frame.
  const Bytes con_sync = trama(FLUJO_VALOR, {0xA5, 0xA5});
  Bytes falsa_dentro = trama(FLUJO_LOTE, {9, 0xA5, 0x12, 0x02, 0x01});
  struct Caso {
    const char* nombre;
    Bytes flujo;
    std::vector<std::string> esperado;
    bool silencio;
  } casos[] = {
      {"basura antes", Bytes{0x00, 0xFF, 0x13, 0x37} + a, {A}, false},
      {"basura entre dos", a + Bytes{0x01, 0x02, 0x03} + b, {A, B}, false},
      {"un byte perdido", sin_uno + b, {"M1", B}, false},
      {"un byte de mas", con_uno + b, {"M1", B}, false},
      {"crc malo", crc_malo + b, {"M1", B}, false},
      {"LEN sobre 48", Bytes{0xA5, 0x12, 49} + b, {"M2", B}, false},
      {"LEN 255", Bytes{0xA5, 0x12, 0xFF, 0x00} + b, {"M2", B}, false},
      // The SYNC after the bad frame's SYNC is where the hunt starts again.
      // A lone SYNC takes a's TYPE for its LEN (18): silence ends that frame, and a is
      // found in what it held.
      {"sync suelto", Bytes{0xA5} + a, {"M7", A}, true},
      {"sync suelto, a cortada", Bytes{0xA5} + Bytes(a.begin(), a.begin() + 4), {"M7", "M7"}, true},
      {"0xA5 en los datos", con_sync + a, {"T12:A5A5", A}, false},
      {"trama falsa dentro de datos", falsa_dentro + b, {"T30:09A5120201", B}, false},
      {"cortada por silencio", Bytes(a.begin(), a.begin() + 4), {"M7"}, true},
      {"lote entero tras basura con 0xA5",
       Bytes{0xA5, 0xA5, 0x00} + lote,
       {"M1", "M2", "T30:080203110002011100"},
       false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(recibir(c.flujo, c.silencio), c.esperado) << c.nombre;
  }
}

// The same stream cut at every point and fed in two halves gives the same frames: the
// receiver keeps nothing but its own state between calls.
TEST(CodecFlujo, CortarElFlujoNoCambiaNada) {
  Bytes flujo = Bytes{0x11, 0xA5, 0x00} + trama(FLUJO_VALOR, {1, 0xA5}) + Bytes{0xA5, 0x12, 60} +
                trama(FLUJO_PONG, {3});
  std::vector<std::string> entero = recibir(flujo);
  ASSERT_EQ(entero, (std::vector<std::string>{"M2", "T12:01A5", "M2", "T05:03"}));
  for (size_t corte = 0; corte <= flujo.size(); ++corte) {
    FlujoReceptor r;
    flujo_receptor_iniciar(&r);
    Recogido c;
    for (size_t i = 0; i < corte; ++i) flujo_receptor_dar(&r, flujo[i], al_bien, al_mal, &c);
    for (size_t i = corte; i < flujo.size(); ++i)
      flujo_receptor_dar(&r, flujo[i], al_bien, al_mal, &c);
    EXPECT_EQ(c.sucesos, entero) << corte;
  }
}

}  // namespace

// The announcement's packer and reader put each field at the page's byte, and the reader
// takes nothing that is not 12 bytes with the magic.
TEST(CodecFlujo, ElAnuncioPorSusCampos) {
  FlujoAnuncio a = {
      1, 1, FLUJO_CLASE_SIMULADO, 23, 48, 0, FLUJO_ANUNCIO_VARIOS | FLUJO_ANUNCIO_SEGURIDAD, 0};
  uint8_t d[FLUJO_ANUNCIO_LARGO];
  flujo_anuncio_armar(&a, d);
  EXPECT_EQ(trama(FLUJO_ANUNCIO, Bytes(d, d + sizeof d)),
            (Bytes{0xA5, 0x01, 0x0C, 0x52, 0x55, 0x5A, 0x49, 0x01, 0x01, 0x01, 0x17, 0x30, 0x00,
                   0x03, 0x00, 0x95}));
  const uint8_t puente[FLUJO_ANUNCIO_LARGO] = {'R', 'U', 'Z', 'I', 1, 2, 3, 4, 5, 6, 7, 8};
  FlujoAnuncio b{};
  ASSERT_EQ(flujo_anuncio_leer(puente, FLUJO_ANUNCIO_LARGO, &b), 1);
  EXPECT_EQ((Bytes{b.mayor, b.menor, b.clase, b.max_operaciones, b.max_datos, b.mapa, b.banderas,
                   b.revision}),
            (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(flujo_anuncio_leer(puente, FLUJO_ANUNCIO_LARGO - 1, &b), 0);
  const uint8_t ajeno[FLUJO_ANUNCIO_LARGO] = {'R', 'U', 'Z', 'A', 1, 0, 1, 23, 48, 0, 0, 0};
  EXPECT_EQ(flujo_anuncio_leer(ajeno, FLUJO_ANUNCIO_LARGO, &b), 0);
}
