// SPDX-License-Identifier: MIT
// The bridge firmware on the simulated chip, driven by a test host over its pseudo
// terminal: the announcement and the power-on levels, the session, the registers as a PC
// port presents them (on the simulated board, through the pins), batches, getting back
// in step, errors, and the fail-safe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "anfitrion.h"
#include "apoyo_tablero.h"
#include "chip_puente.h"
#include "lineas.h"
#include "protocolo_flujo.h"
#include "tablero.h"

namespace {

std::string terminal;

int64_t ms_desde(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
      .count();
}

class Puente : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tablero_para_prueba();
    ASSERT_TRUE(chip_iniciar(PUENTE_ELF, "", &terminal));
  }
  static void TearDownTestSuite() { chip_parar(); }
  void SetUp() override {
    // Each case starts from a chip just out of reset and a board at power-on.
    ASSERT_TRUE(host.abrir(terminal));
    chip_reiniciar();
    host.vaciar();
    ASSERT_EQ(host.esperar(FLUJO_ANUNCIO, 6000).tipo, FLUJO_ANUNCIO);
    tablero_para_prueba();
  }
  // One register read over the bridge.
  int leer(uint8_t reg) {
    host.enviar(FLUJO_LEER, {seq, reg});
    Trama t = host.esperar(FLUJO_VALOR, 3000);
    if (t.tipo != FLUJO_VALOR || t.datos.size() != 2 || t.datos[0] != seq++) return -1;
    return t.datos[1];
  }
  void escribir(uint8_t reg, uint8_t v) { host.enviar(FLUJO_ESCRIBIR, {reg, v}); }
  // Writes take no answer: a read after them is the sign they were carried out.
  void sincronizar() { ASSERT_GE(leer(FLUJO_REG_DATOS), 0); }
  Anfitrion host;
  uint8_t seq = 1;
};

TEST_F(Puente, SeAnunciaCadaMedioSegundoConSusDatosYLasLineasDeUnPuertoEncendido) {
  Trama a = host.esperar(FLUJO_ANUNCIO, 6000);
  ASSERT_EQ(a.tipo, FLUJO_ANUNCIO);
  std::vector<uint8_t> esperado = {
      'R',
      'U',
      'Z',
      'I',
      1,
      2,
      FLUJO_CLASE_PUENTE,
      23,
      48,
      PUENTE_MAPA_VERSION,
      FLUJO_ANUNCIO_SEGURIDAD | FLUJO_ANUNCIO_ARRANQUE | FLUJO_ANUNCIO_RAPIDO,
      PUENTE_REVISION};
  EXPECT_EQ(a.datos, esperado);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(host.esperar(FLUJO_ANUNCIO, 6000).tipo, FLUJO_ANUNCIO);
  int64_t entre = ms_desde(t0);
  EXPECT_GT(entre, 200) << "announced too often";
  EXPECT_LT(entre,
            5000);  // the chip never runs ahead of the clock, but may lag on a loaded machine

  LineasChip l = chip_lineas();
  EXPECT_TRUE(l.completas);
  EXPECT_EQ(l.ddrc & PUENTE_MASCARA_C, 0) << "status pins are inputs";
  EXPECT_EQ(l.portc & PUENTE_MASCARA_C, PUENTE_MASCARA_C) << "with pull-ups";
  EXPECT_EQ(l.portd & PUENTE_MASCARA_D, 0) << "data lines low";
  EXPECT_EQ(l.portb & PUENTE_MASCARA_B_DATOS, 0);
  // Control register 0: Strobe, Auto Feed, Select In high (inverted), Init low.
  EXPECT_EQ(l.portb & PUENTE_MASCARA_B_CONTROL, 0x2C);
  FotoTablero f;
  tablero_foto(&f);
  EXPECT_EQ(f.datos, 0);
  EXPECT_EQ(f.control, 0);
  EXPECT_EQ(f.salidas, 0);
}

TEST_F(Puente, NadaDelTableroAntesDeHolaYUnaVersionMayorAjenaSeRechaza) {
  tablero_rachas(false);
  uint32_t desde = tablero_ultimo_orden();
  escribir(FLUJO_REG_CONTROL, 7);
  Trama e = host.esperar(FLUJO_ERROR, 3000);
  ASSERT_EQ(e.tipo, FLUJO_ERROR);
  EXPECT_EQ(e.datos, (std::vector<uint8_t>{FLUJO_ERR_SIN_HOLA, FLUJO_ESCRIBIR}));
  host.enviar(FLUJO_HOLA, {2, 0, 0, 0});
  e = host.esperar(FLUJO_ERROR, 3000);
  EXPECT_EQ(e.datos, (std::vector<uint8_t>{FLUJO_ERR_VERSION, FLUJO_HOLA}));
  Trama adios = host.esperar(FLUJO_ADIOS, 3000);
  EXPECT_EQ(adios.datos, (std::vector<uint8_t>{FLUJO_ADIOS_VERSION}));
  EXPECT_EQ(traza_texto(desde), "") << "the board was touched before a session";
  // It keeps announcing, and a 1.x host is then taken.
  host.enviar(FLUJO_HOLA, {1, 3, 0, 0});
  Trama ok = host.esperar(FLUJO_ACEPTADO, 3000);
  EXPECT_EQ(ok.datos, (std::vector<uint8_t>{1, 2, 255, 0, 0}))
      << "the lower minor of the two, and its ring's room";
  // A 1.0 host gets a 1.0 answer.
  host.enviar(FLUJO_HOLA, {1, 0, 0, 0});
  ok = host.esperar(FLUJO_ACEPTADO, 3000);
  EXPECT_EQ(ok.datos, (std::vector<uint8_t>{1, 0}));
}

TEST_F(Puente, EnSesionNoSeAnunciaYContestaAlPing) {
  ASSERT_TRUE(host.sesion(0));
  host.vaciar();
  for (uint8_t i = 0; i < 4; ++i) {
    host.enviar(FLUJO_PING, {i});
    Trama p = host.recibir(3000);
    ASSERT_EQ(p.tipo, FLUJO_PONG) << "only the answer comes in a live session";
    EXPECT_EQ(p.datos, (std::vector<uint8_t>{i}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Register values written over the bridge reach the board through the pins as the same
// register values, and read back as a PC port gives them.
TEST_F(Puente, LosRegistrosComoLosDaUnPuertoDePC) {
  ASSERT_TRUE(host.sesion(0));
  struct Caso {
    uint8_t control, datos;
  } casos[] = {{7, 0x00}, {7, 0xFF}, {7, 0xA5}, {7, 0x5A},
               {7, 0x01}, {7, 0x80}, {5, 0x0F}, {0x0B, 0x3C}};
  for (const Caso& c : casos) {
    escribir(FLUJO_REG_CONTROL, c.control);
    escribir(FLUJO_REG_DATOS, c.datos);
    EXPECT_EQ(leer(FLUJO_REG_DATOS), c.datos);
    EXPECT_EQ(leer(FLUJO_REG_CONTROL), c.control & 0x0F);
    EXPECT_EQ(tablero_registro(888), c.datos);
    EXPECT_EQ(tablero_registro(890) & 0x0F, c.control & 0x0F);
    if (c.control == 7) {
      EXPECT_EQ(tablero_salidas(), c.datos);
    }
  }
  // Control bits 4..7 do not reach a line and read 0.
  escribir(FLUJO_REG_CONTROL, 0xF3);
  EXPECT_EQ(leer(FLUJO_REG_CONTROL), 0x03);
  // A write to status does nothing; a register over 2 is an error and not acted on.
  uint8_t salidas = tablero_salidas();
  escribir(FLUJO_REG_ESTADO, 0);
  escribir(3, 0);
  Trama e = host.esperar(FLUJO_ERROR, 3000);
  EXPECT_EQ(e.datos, (std::vector<uint8_t>{FLUJO_ERR_OPERACION, FLUJO_ESCRIBIR}));
  EXPECT_EQ(tablero_salidas(), salidas);
}

// Status: the board's status byte for a control value reaches the host with bit 7 as the
// PC gives it (inverted on its pin) and bits 0..2 read 0.
TEST_F(Puente, ElEstadoLlegaConSuBitInvertidoYLosBajosACero) {
  ASSERT_TRUE(host.sesion(0));
  const uint8_t forzados[] = {0x00, 0x78, 0x80, 0xFF, 0x08, 0x40, 0x87, 0x30};
  for (uint8_t v : forzados) {
    tablero_forzar_estado(4, v);
    escribir(FLUJO_REG_CONTROL, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(leer(FLUJO_REG_ESTADO), v & 0xF8) << "forced " << int(v);
  }
  tablero_forzar_estado(4, -1);
  // The digital-input read as one batch: the inputs as the board shows them.
  tablero_poner_entradas(0x81);  // inputs 1 and 8 active
  host.enviar(FLUJO_LOTE, {9, 0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0});
  Trama r = host.esperar(FLUJO_RESULTADO, 3000);
  ASSERT_EQ(r.tipo, FLUJO_RESULTADO);
  ASSERT_EQ(r.datos.size(), 3u);
  EXPECT_EQ(r.datos[0], 9);
  EXPECT_EQ(r.datos[1], 0x70);  // input 1 active: status bit 3 low
  EXPECT_EQ(r.datos[2], 0x38);  // input 8 active: status bit 6 low
}

TEST_F(Puente, UnLoteSeHaceEnteroConSusPausasOSeRechazaEntero) {
  ASSERT_TRUE(host.sesion(0));
  // The output-latch write as a batch with no answer, then a batch that pauses 150 ms.
  host.enviar(FLUJO_LOTE, {7, 0x02, 7, 0x00, 0x33});
  auto t0 = std::chrono::steady_clock::now();
  host.enviar(FLUJO_LOTE, {8, 0x20, 150, 0x10, 0});
  Trama r = host.esperar(FLUJO_RESULTADO, 2000);
  ASSERT_EQ(r.tipo, FLUJO_RESULTADO);
  EXPECT_GE(ms_desde(t0), 140);
  EXPECT_EQ(r.datos, (std::vector<uint8_t>{8, 0x33}));
  EXPECT_EQ(tablero_salidas(), 0x33);
  // One bad operation: none of it is carried out.
  struct Caso {
    std::vector<uint8_t> lote;
    uint8_t error;
  } malos[] = {
      {{9, 0x00, 0x44, 0x40, 0}, FLUJO_ERR_OPERACION},  // an op that does not exist
      {{9, 0x00, 0x44, 0x13, 0}, FLUJO_ERR_OPERACION},  // a read of register 3
      {{9, 0x00, 0x44, 0x03, 1}, FLUJO_ERR_OPERACION},  // a write to register 3
      {{9, 0x00}, FLUJO_ERR_LONGITUD},                  // half an operation
      {{9}, FLUJO_ERR_LONGITUD},                        // no operation
  };
  for (const Caso& c : malos) {
    host.enviar(FLUJO_LOTE, c.lote);
    Trama e = host.esperar(FLUJO_ERROR, 3000);
    EXPECT_EQ(e.datos, (std::vector<uint8_t>{c.error, FLUJO_LOTE}));
    EXPECT_EQ(leer(FLUJO_REG_DATOS), 0x33);
    EXPECT_EQ(tablero_salidas(), 0x33);
  }
}

// A batch over several frames: carried out frame by frame, answered once with every read
// of the whole batch; a PING between its frames ends it; it reads at most one RESULTADO's room.
TEST_F(Puente, UnLoteEnVariasTramasTieneUnaSolaRespuesta) {
  ASSERT_TRUE(host.sesion(0));
  tablero_poner_entradas(0x81);  // inputs 1 and 8 active
  host.vaciar();
  host.enviar(FLUJO_LOTE_SIGUE, {20, 0x02, 3, 0x11, 0});
  host.enviar(FLUJO_LOTE, {21, 0x02, 1, 0x11, 0});
  Trama r = host.recibir(3000);
  EXPECT_EQ(r.tipo, FLUJO_RESULTADO) << "nothing answers the batch's first frame";
  EXPECT_EQ(r.datos, (std::vector<uint8_t>{21, 0x70, 0x38}));
  // A PING between the frames: the open batch's reads are dropped; the next LOTE goes alone.
  host.enviar(FLUJO_LOTE_SIGUE, {22, 0x11, 0});
  host.enviar(FLUJO_PING, {5});
  host.enviar(FLUJO_LOTE, {23, 0x12, 0});
  EXPECT_EQ(host.recibir(3000).datos, (std::vector<uint8_t>{5}));
  EXPECT_EQ(host.recibir(3000).datos, (std::vector<uint8_t>{23, 0x01}));
  // 47 reads fill one RESULTADO; a 48th is refused, frame and all, and the batch stays open.
  std::vector<uint8_t> lee23 = {30};
  for (int i = 0; i < 23; ++i) lee23.push_back(0x10), lee23.push_back(0);
  host.enviar(FLUJO_LOTE_SIGUE, lee23);
  host.enviar(FLUJO_LOTE_SIGUE, lee23);
  host.enviar(FLUJO_LOTE, {31, 0x00, 0x77, 0x10, 0, 0x10, 0});
  Trama e = host.recibir(3000);
  EXPECT_EQ(e.tipo, FLUJO_ERROR);
  EXPECT_EQ(e.datos, (std::vector<uint8_t>{FLUJO_ERR_LONGITUD, FLUJO_LOTE}));
  host.enviar(FLUJO_LOTE, {32, 0x10, 0});
  Trama lleno = host.recibir(3000);
  ASSERT_EQ(lleno.tipo, FLUJO_RESULTADO);
  ASSERT_EQ(lleno.datos.size(), 48u);
  EXPECT_EQ(lleno.datos[0], 32);
  for (size_t i = 1; i < lleno.datos.size(); ++i) EXPECT_EQ(lleno.datos[i], 0x00) << i;
  EXPECT_NE(tablero_registro(888), 0x77) << "the refused frame was acted on";
}

TEST_F(Puente, VuelveAlPasoTrasBasuraTramasMalasYCortadas) {
  ASSERT_TRUE(host.sesion(0));
  host.vaciar();
  // Garbage between frames is dropped silently.
  host.enviar_crudo({0x00, 0x11, 0xFF, 0x7E});
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 0);
  // A bad check byte: ERROR 1, and the good frame right behind it is taken.
  host.enviar_crudo({0xA5, 0x10, 0x02, 0x02, 0x07, 0x00});
  host.enviar(FLUJO_PING, {42});
  Trama e = host.recibir(3000);
  EXPECT_EQ(e.tipo, FLUJO_ERROR);
  EXPECT_EQ(e.datos, (std::vector<uint8_t>{FLUJO_ERR_CRC, FLUJO_ESCRIBIR}));
  EXPECT_EQ(host.esperar(FLUJO_PONG, 3000).datos, (std::vector<uint8_t>{42}));
  EXPECT_EQ(tablero_registro(890), 0) << "a bad frame was acted on";
  // A SYNC inside a dropped frame starts the next hunt: a frame behind a lone 0xA5.
  host.enviar_crudo({0xA5});
  host.enviar(FLUJO_PING, {43});
  EXPECT_EQ(host.esperar(FLUJO_PONG, 3000).datos, (std::vector<uint8_t>{43}));
  // A frame cut in its middle: ERROR 7 after the silence.
  host.enviar_crudo({0xA5, 0x10, 0x02, 0x02});
  e = host.esperar(FLUJO_ERROR, 3000);
  EXPECT_EQ(e.datos, (std::vector<uint8_t>{FLUJO_ERR_INCOMPLETA, FLUJO_ESCRIBIR}));
  // Unknown type, wrong length.
  host.enviar(0x55, {});
  EXPECT_EQ(host.esperar(FLUJO_ERROR, 3000).datos, (std::vector<uint8_t>{FLUJO_ERR_TIPO, 0x55}));
  host.enviar(FLUJO_LEER, {1});
  EXPECT_EQ(host.esperar(FLUJO_ERROR, 3000).datos,
            (std::vector<uint8_t>{FLUJO_ERR_LONGITUD, FLUJO_LEER}));
  EXPECT_EQ(leer(FLUJO_REG_CONTROL), 0);
}

// Bad frames in a row, of either kind (a bad check byte, or whole frames refused: an
// unknown type, a register that does not exist), count alike, as on the server.
TEST_F(Puente, MasDeTreintaYDosMalasSeguidasCierranLaSesion) {
  uint8_t desconocida[FLUJO_MAX_TRAMA], registro_malo[FLUJO_MAX_TRAMA], d[2] = {3, 0};
  int nd = flujo_armar(desconocida, 0x55, nullptr, 0),
      nr = flujo_armar(registro_malo, FLUJO_ESCRIBIR, d, 2);
  std::vector<std::vector<uint8_t>> tipos = {
      {0xA5, 0x04, 0x01, 0x00, 0x00},
      std::vector<uint8_t>(desconocida, desconocida + nd),
      std::vector<uint8_t>(registro_malo, registro_malo + nr)};
  for (const auto& mala : tipos) {
    ASSERT_TRUE(host.sesion(0));
    std::vector<uint8_t> malas;
    for (int i = 0; i < 33; ++i) malas.insert(malas.end(), mala.begin(), mala.end());
    host.enviar_crudo(malas);
    Trama a = host.esperar(FLUJO_ADIOS, 6000);
    EXPECT_EQ(a.datos, (std::vector<uint8_t>{FLUJO_ADIOS_ERRORES}));
  }
  Trama a = host.esperar(FLUJO_ANUNCIO, 6000);
  ASSERT_EQ(a.tipo, FLUJO_ANUNCIO);
  EXPECT_EQ(a.datos[10] & FLUJO_ANUNCIO_SESION, 0) << "no session lives on";
  EXPECT_EQ(a.datos[10] & FLUJO_ANUNCIO_ARRANQUE, 0) << "a session's end is no start";
}

// The fail-safe: the host silent past its time, or gone with ADIOS, and the outputs are
// switched off through the board's own output sequence; a live host that pings keeps them.
TEST_F(Puente, LaSeguridadApagaLasSalidasCuandoElAnfitrionCalla) {
  ASSERT_TRUE(host.sesion(4));  // 400 ms
  host.enviar(FLUJO_LOTE, {1, 0x02, 7, 0x00, 0x55});
  // Pinging every 100 ms for a second: the outputs stay.
  for (uint8_t i = 0; i < 10; ++i) {
    host.enviar(FLUJO_PING, {i});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(tablero_salidas(), 0x55);
  // A digital-input read leaves control at 1, so the output sequence shows on the lines.
  host.enviar(FLUJO_LOTE, {2, 0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0});
  ASSERT_EQ(host.esperar(FLUJO_RESULTADO, 3000).tipo, FLUJO_RESULTADO);
  tablero_rachas(false);
  uint32_t desde = tablero_ultimo_orden();
  // Silence: off within the time (loose bound for a loaded machine), then announcing again.
  Trama a = host.esperar(FLUJO_ANUNCIO, 6000);
  EXPECT_EQ(a.tipo, FLUJO_ANUNCIO);
  EXPECT_EQ(tablero_salidas(), 0);
  EXPECT_EQ(traza_texto(desde), "W890:7 W888:0") << "not the board's output sequence";
  // The session is over: a late write is refused.
  escribir(FLUJO_REG_DATOS, 0x0F);
  EXPECT_EQ(host.esperar(FLUJO_ERROR, 3000).datos,
            (std::vector<uint8_t>{FLUJO_ERR_SIN_HOLA, FLUJO_ESCRIBIR}));

  // ADIOS with the fail-safe asked for: off at once.
  ASSERT_TRUE(host.sesion(50));
  host.enviar(FLUJO_LOTE, {1, 0x02, 7, 0x00, 0x0F});
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 0x0F);
  EXPECT_EQ(tablero_salidas(), 0x0F);
  host.enviar(FLUJO_ADIOS, {FLUJO_ADIOS_FIN});
  EXPECT_EQ(host.esperar(FLUJO_ANUNCIO, 6000).tipo, FLUJO_ANUNCIO);
  EXPECT_EQ(tablero_salidas(), 0);
}

// Without the fail-safe (0) the lines stay as a PC port keeps them; a quiet session says
// what it is again, for a new host, and a new HOLA takes over.
TEST_F(Puente, SinSeguridadLasLineasSeQuedanYUnHolaNuevoToma) {
  ASSERT_TRUE(host.sesion(0));
  host.enviar(FLUJO_LOTE, {1, 0x02, 7, 0x00, 0x21});
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 0x21);
  Trama a = host.esperar(FLUJO_ANUNCIO, 10000);
  ASSERT_EQ(a.tipo, FLUJO_ANUNCIO);
  EXPECT_EQ(a.datos[10], FLUJO_ANUNCIO_SEGURIDAD | FLUJO_ANUNCIO_SESION | FLUJO_ANUNCIO_RAPIDO)
      << "not a restart: the session is open";
  EXPECT_EQ(tablero_salidas(), 0x21);
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 0x21) << "the session lives on";
  host.cerrar();
  ASSERT_TRUE(host.abrir(terminal));
  // The next announcement comes 2 s (of the chip's time, slower on a loaded machine)
  // after the last message.
  ASSERT_EQ(host.esperar(FLUJO_ANUNCIO, 10000).tipo, FLUJO_ANUNCIO);
  host.enviar(FLUJO_HOLA, {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, 0, 0});
  ASSERT_EQ(host.esperar(FLUJO_ACEPTADO, 2000).tipo, FLUJO_ACEPTADO);
  EXPECT_EQ(tablero_salidas(), 0x21);
}

// The room the bridge announces (ACEPTADO 1.1: its ring less one) holds whatever a host
// sends behind a batch's pause: no byte of it is lost.
TEST_F(Puente, LoQueCabeEnElSitioDichoNoSePierdeTrasUnaPausa) {
  host.enviar(FLUJO_HOLA, {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, 0, 0});
  Trama ok = host.esperar(FLUJO_ACEPTADO, 3000);
  ASSERT_EQ(ok.datos.size(), 5u);
  const int sitio = ok.datos[2] | (ok.datos[3] << 8);
  EXPECT_EQ(sitio, 255);
  std::vector<uint8_t> rafaga;
  host.enviar(FLUJO_LOTE, {1, FLUJO_OP_PAUSA, 200, FLUJO_OP_ESCRIBIR + 2, 7});  // 9 bytes
  int n = 0;
  while (9 + static_cast<int>(rafaga.size()) + 6 + 6 <= sitio) {  // writes, then the read
    uint8_t b[FLUJO_MAX_TRAMA], d[2] = {FLUJO_REG_DATOS, static_cast<uint8_t>(++n)};
    int k = flujo_armar(b, FLUJO_ESCRIBIR, d, 2);
    rafaga.insert(rafaga.end(), b, b + k);
  }
  host.enviar_crudo(rafaga);
  EXPECT_EQ(leer(FLUJO_REG_DATOS), n) << "a write behind the pause was lost";
  EXPECT_EQ(tablero_salidas(), n);
  EXPECT_GT(n, 35);
}

// The fast rate: a 1.1 host that asks for it in a session with the fail-safe gets it from
// the byte after ACEPTADO (1000000 baud, exact at 16 MHz), and the bridge is back at the
// rate it announces at when the session ends; without the fail-safe it is not taken.
TEST_F(Puente, LaVelocidadRapidaSoloEnSesionConSeguridad) {
  EXPECT_EQ(chip_baudios(), 117647);  // 115200 with U2X, 2.1 % off, as every Uno runs it
  host.enviar(FLUJO_HOLA, {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, FLUJO_HOLA_RAPIDO, 0});
  Trama ok = host.esperar(FLUJO_ACEPTADO, 3000);
  ASSERT_EQ(ok.datos.size(), 5u);
  EXPECT_EQ(ok.datos[4], 0) << "fast without the fail-safe";
  EXPECT_EQ(chip_baudios(), 117647);
  host.enviar(FLUJO_HOLA, {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, FLUJO_HOLA_RAPIDO, 20});
  ok = host.esperar(FLUJO_ACEPTADO, 3000);
  ASSERT_EQ(ok.datos.size(), 5u);
  EXPECT_EQ(ok.datos[4], FLUJO_HOLA_RAPIDO);
  EXPECT_EQ(leer(FLUJO_REG_CONTROL), 0);  // the switch comes once ACEPTADO has left the chip
  EXPECT_EQ(chip_baudios(), 1000000);
  host.enviar(FLUJO_ADIOS, {FLUJO_ADIOS_FIN});
  ASSERT_EQ(host.esperar(FLUJO_ANUNCIO, 3000).tipo, FLUJO_ANUNCIO);
  EXPECT_EQ(chip_baudios(), 117647);
}

// A reset in mid-session (brown-out, watchdog, a USB board's reset on open): the outputs
// go off through the board's own output sequence before the chip says anything, and its
// announcements say it started until a host takes a session again.
TEST_F(Puente, UnReinicioApagaLasSalidasYLoDiceElAnuncio) {
  ASSERT_TRUE(host.sesion(0));
  host.enviar(FLUJO_LOTE, {1, 0x02, 7, 0x00, 0x5A});
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 0x5A);
  EXPECT_EQ(tablero_salidas(), 0x5A);
  tablero_rachas(false);
  uint32_t desde = tablero_ultimo_orden();
  chip_reiniciar();
  Trama a = host.esperar(FLUJO_ANUNCIO, 6000);
  ASSERT_EQ(a.tipo, FLUJO_ANUNCIO);
  EXPECT_EQ(a.datos[10], FLUJO_ANUNCIO_SEGURIDAD | FLUJO_ANUNCIO_ARRANQUE | FLUJO_ANUNCIO_RAPIDO);
  EXPECT_EQ(tablero_salidas(), 0) << "the motors run on after a reset";
  // The pins' log: the power-on levels (control 0 latches nothing), the outputs off, then
  // a PC port's power-on control byte.
  EXPECT_EQ(traza_texto(desde), "W890:0 W888:0 W890:7 W888:0 W890:0");
  EXPECT_EQ(tablero_registro(888), 0);
  EXPECT_EQ(tablero_registro(890), 0);
  escribir(FLUJO_REG_DATOS, 1);
  EXPECT_EQ(host.esperar(FLUJO_ERROR, 3000).datos,
            (std::vector<uint8_t>{FLUJO_ERR_SIN_HOLA, FLUJO_ESCRIBIR}));
  // A session taken and ended: no longer "started".
  ASSERT_TRUE(host.sesion(0));
  host.enviar(FLUJO_ADIOS, {FLUJO_ADIOS_FIN});
  a = host.esperar(FLUJO_ANUNCIO, 6000);
  ASSERT_EQ(a.tipo, FLUJO_ANUNCIO);
  EXPECT_EQ(a.datos[10], FLUJO_ANUNCIO_SEGURIDAD | FLUJO_ANUNCIO_RAPIDO);
}

// Only good frames are life: a flood without a SYNC byte, or a modem's "AT\r" now and
// then, does not keep the outputs on past the fail-safe time; 4096 bytes of garbage, or
// 33 bad frames, end a session without the fail-safe too.
TEST_F(Puente, ElRuidoNoAlimentaLaSeguridadYLaBasuraCierraLaSesion) {
  ASSERT_TRUE(host.sesion(5));  // 500 ms
  host.enviar(FLUJO_LOTE, {1, 0x02, 7, 0x00, 0x55});
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 0x55);
  auto t0 = std::chrono::steady_clock::now();
  while (ms_desde(t0) < 2500 && tablero_salidas() != 0) {
    host.enviar_crudo({'A', 'T', '\r', 0x00, 0x11, 0xFF});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(tablero_salidas(), 0) << "noise kept the outputs on";

  ASSERT_TRUE(host.sesion(0));
  host.vaciar();
  std::vector<uint8_t> basura(4200, 0x3C);
  host.enviar_crudo(basura);
  Trama a = host.esperar(FLUJO_ADIOS, 8000);
  EXPECT_EQ(a.datos, (std::vector<uint8_t>{FLUJO_ADIOS_ERRORES}));
  escribir(FLUJO_REG_DATOS, 1);
  EXPECT_EQ(host.esperar(FLUJO_ERROR, 3000).datos,
            (std::vector<uint8_t>{FLUJO_ERR_SIN_HOLA, FLUJO_ESCRIBIR}));
}

}  // namespace

namespace {

// `tablero probe` on the bridge: the announcement and the lines, and no register written.
TEST_F(Puente, TableroProbeMuestraElPuenteSinEscribirUnRegistro) {
  ASSERT_TRUE(host.sesion(0));
  host.enviar(FLUJO_LOTE, {1, 0x02, 7, 0x00, 0x5A});
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 0x5A);
  host.cerrar();  // the session lives on (no fail-safe), as after a program that died
  tablero_rachas(false);
  uint32_t desde = tablero_ultimo_orden();
  Resultado r = correr({TABLERO, "probe", "--wait", "10000",
                        terminal});  // announced 2 s after the last message
  EXPECT_EQ(r.codigo, 0) << r.salida;
  EXPECT_NE(r.salida.find("the USB bridge, protocol 1.2, revision 1, pin map 1"), std::string::npos)
      << r.salida;
  EXPECT_NE(r.salida.find("offers the fail-safe; a session is still open"), std::string::npos)
      << r.salida;
  EXPECT_NE(r.salida.find("registers: data 0x5A, status 0x78, control 0x07"), std::string::npos)
      << r.salida;
  EXPECT_NE(r.salida.find("nStrobe (1) low"), std::string::npos) << r.salida;
  EXPECT_EQ(traza_texto(desde).find('W'), std::string::npos) << traza_texto(desde);
  EXPECT_EQ(tablero_salidas(), 0x5A);
}

}  // namespace

namespace {

// A write of the byte the data lines already carry leaves no trace on the plug: the board
// still takes the lines when the control says so (the channel mask after an output byte
// of the same value, an output byte equal to the last mask).
TEST_F(Puente, UnByteQueYaEstaEnLasLineasLlegaAlLatch) {
  ASSERT_TRUE(host.sesion(0));
  tablero_modelo(false);
  tablero_poner_analogica(1, 0x96);
  host.enviar(FLUJO_LOTE, {1, 0x02, 7, 0x00, 0x01});  // output byte 1: data lines 0x01
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 1);
  EXPECT_EQ(tablero_salidas(), 1);
  // Analog channel 1 (mask 1, the same byte), the whole sequence in one batch.
  host.enviar(FLUJO_LOTE, {2, 0x02, 5, 0x00, 1, 0x02, 8, 0x02, 2, 0x20, 0, 0x11, 0, 0x02,
                           5, 0x00, 1, 0x02, 8, 0x02, 0, 0x20, 0, 0x11, 0});
  Trama r = host.esperar(FLUJO_RESULTADO, 3000);
  ASSERT_EQ(r.datos.size(), 3u);
  EXPECT_EQ(((r.datos[2] & 0x78) << 1) | ((r.datos[1] & 0x78) >> 3), 0x96);
  // Output byte 1 again after the mask 1: the outputs are 1 (not left as they were).
  host.enviar(FLUJO_LOTE, {3, 0x02, 7, 0x00, 0x00});
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 0);
  host.enviar(FLUJO_LOTE, {4, 0x02, 5, 0x00, 0x01, 0x02, 0});  // data lines 1, control 0
  host.enviar(FLUJO_LOTE, {5, 0x02, 7, 0x00, 0x01});
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(tablero_salidas(), 1);
}

}  // namespace

namespace {

// Each register access lasts at least 1 us (16 cycles at 16 MHz), as on a PC port: the
// writes of one batch reach the board's lines no closer than that.
TEST_F(Puente, CadaAccesoDuraAlMenosUnMicrosegundo) {
  ASSERT_TRUE(host.sesion(0));
  chip_medir_accesos();
  // Every write changes the lines: control and data alternate through different values.
  host.enviar(FLUJO_LOTE, {1, 0x02, 5, 0x00, 0x11, 0x02, 7, 0x00, 0x22, 0x02, 5, 0x00, 0x33, 0x02,
                           7, 0x00, 0x44});
  EXPECT_EQ(leer(FLUJO_REG_DATOS), 0x44);
  int64_t ciclos = chip_ciclos_entre_accesos();
  EXPECT_GE(ciclos, 16) << "two writes " << ciclos << " cycles apart";
  std::printf("closest writes: %lld cycles apart\n", static_cast<long long>(ciclos));
  EXPECT_LT(ciclos, 16 * 20) << "accesses much slower than a port's";
}

}  // namespace
