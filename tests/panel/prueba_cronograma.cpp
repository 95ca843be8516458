// SPDX-License-Identifier: MIT
// The panel's timeline seen from outside: edges drawn where the board's change log puts
// them, for a line this process switches, a limit the crane model reaches and an input
// the board tool forces from another process; the pause freezes the picture and a second
// click shows what happened meanwhile. Times come from the board's own clock, so the
// checks hold however slowly the machine runs: edges lie apart exactly as their changes'
// time stamps, and against the right edge within the moments bracketing the pause.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disposicion.h"
#include "panel_en_prueba.h"

namespace {

using namespace disposicion;

constexpr int VENTANA_S = VENTANAS[VENTANA_INICIAL];

bool en_alto(const Captura& c, int k, int x) {
  return parecido(pixel(c, x, fila_digital_centro(k)),
                  k < 8 ? COLOR_CRONO_SALIDA : COLOR_CRONO_ENTRADA);
}

// The x of row k's first rising edge (the bar begins one pixel after the edge's line), or
// -1 when the row never goes high.
int flanco(const Captura& c, int k) {
  for (int x = TRAZO_X; x < TRAZO_X + TRAZO_W; x++)
    if (en_alto(c, k, x)) return x - 1;
  return -1;
}

bool alguna_vez_en_alto(const Captura& c, int k) { return flanco(c, k) >= 0; }

// The area of the traces, so that two pictures can be compared.
std::vector<int32_t> trazos(const Captura& c) {
  std::vector<int32_t> v;
  for (int y = FILA_DIGITAL_Y0; y < EJE_TIEMPO_Y; y++)
    for (int x = TRAZO_X; x < TRAZO_X + TRAZO_W; x++) v.push_back(pixel(c, x, y));
  return v;
}

// The first change in the board's log that `bien` holds for.
template <typename F>
int64_t instante(F bien) {
  std::vector<CambioTablero> lote(TABLERO_CAMBIOS_CAPACIDAD);
  const uint32_t n = tablero_cambios(lote.data(), uint32_t(lote.size()), 0);
  for (uint32_t i = 0; i < n; i++)
    if (bien(lote[i])) return lote[i].ns;
  return -1;
}

class Cronograma : public Panel {
 protected:
  int64_t pausa_desde = 0, pausa_hasta = 0;  // the pause fell between these (board clock)

  void pulsar_pausa() { clic(ventana, PAUSA_X + PAUSA_W / 2, PAUSA_Y + PAUSA_H / 2); }

  // Clicks the pause and waits until the panel shows it ("vista detenida" in the header,
  // drawn with the frozen traces); the pause fell between the click and the end of the
  // capture of that picture.
  bool pausar(Captura* c) {
    pausa_desde = tablero_ahora_ns();
    pulsar_pausa();
    const int64_t fin = ahora_ms() + 8000;
    while (ahora_ms() < fin) {
      if (capturar(ventana, c) && se_ve_detenida(*c)) {
        pausa_hasta = tablero_ahora_ns();
        return true;
      }
    }
    return false;
  }

  static bool se_ve_detenida(const Captura& c) {
    for (int y = CRONO_Y; y < CRONO_Y + CRONO_CABECERA; y++)
      for (int x = PAUSA_X + PAUSA_W + 10; x < PAUSA_X + PAUSA_W + 110; x++)
        if (parecido(pixel(c, x, y), 0x962828, 30)) return true;
    return false;
  }

  // Row k's edge for a change at `ns` lies where the paused view's right edge puts it,
  // within two pixels of drawing and rounding.
  void flanco_en_su_sitio(const Captura& c, int k, int64_t ns, const char* que) {
    ASSERT_GT(ns, 0) << que << ": not in the board's log";
    const int x = flanco(c, k);
    const int antes = crono_x(pausa_hasta - ns, VENTANA_S) - 2;
    const int despues = crono_x(pausa_desde - ns, VENTANA_S) + 2;
    EXPECT_TRUE(x >= antes && x <= despues)
        << que << ": edge at x " << x << ", expected " << antes << ".." << despues;
    if (x > TRAZO_X + 3) {
      EXPECT_FALSE(en_alto(c, k, x - 3)) << que << ": high before its edge";
    }
  }
};

TEST_F(Cronograma, DrawsTheMotorLineTheLimitItReachesAndAnInputForcedByTheTool) {
  tablero_modelo(true);
  tablero_poner_ejes({0.3f, 0.5f, 0.5f});  // 1.26 s from the left limit
  abrir_panel();
  dormir_ms(500);
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x01);  // line 1: turn left
  ASSERT_TRUE(en_tablero([](const FotoTablero& f) { return f.entradas & 0x01; }, 10000));
  dormir_ms(300);
  const std::string orden = std::string(HERRAMIENTA) + " --file " + ruta + " force input 7 1";
  ASSERT_EQ(WEXITSTATUS(std::system((orden + " >/dev/null").c_str())), 0) << orden;
  ASSERT_TRUE(en_tablero([](const FotoTablero& f) { return f.entradas & 0x40; }));
  dormir_ms(700);
  Captura c;
  ASSERT_TRUE(pausar(&c));
  salida_de("import -window " + ventana + " " + DIR_PRUEBAS + "/cronograma_grua.png 2>/dev/null");
  flanco_en_su_sitio(c, 0, instante([](const CambioTablero& k) { return k.salidas & 0x01; }),
                     "output 1");
  flanco_en_su_sitio(c, 8, instante([](const CambioTablero& k) { return k.entradas & 0x01; }),
                     "input 1 (left limit)");
  flanco_en_su_sitio(c, 14, instante([](const CambioTablero& k) { return k.entradas & 0x40; }),
                     "input 7 (forced by the tool)");
  // Between edges the distance is exact: each is drawn at its change's own time stamp.
  const int64_t ns_salida = instante([](const CambioTablero& k) { return k.salidas & 0x01; });
  const int64_t ns_limite = instante([](const CambioTablero& k) { return k.entradas & 0x01; });
  const int64_t ns_forzada = instante([](const CambioTablero& k) { return k.entradas & 0x40; });
  const int x_salida = crono_x(pausa_hasta - ns_salida, VENTANA_S);
  EXPECT_NEAR(flanco(c, 8) - flanco(c, 0), crono_x(pausa_hasta - ns_limite, VENTANA_S) - x_salida,
              2);
  EXPECT_NEAR(flanco(c, 14) - flanco(c, 0), crono_x(pausa_hasta - ns_forzada, VENTANA_S) - x_salida,
              2);
  // The other lines stayed low all along.
  for (int k : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 15})
    EXPECT_FALSE(alguna_vez_en_alto(c, k)) << "row " << k;
}

// On and off again within microseconds, between two redraws: the log still has both
// changes, so the pulse is drawn (a poller of the board would never have seen it).
TEST_F(Cronograma, APulseShorterThanAFrameIsDrawn) {
  abrir_panel();
  dormir_ms(300);
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x80);
  tablero_escribir(888, 0x00);
  EXPECT_TRUE(se_ve([](const Captura& c) {
    for (int x = TRAZO_X; x < TRAZO_X + TRAZO_W; x++) {
      const int32_t p = pixel(c, x, fila_digital_centro(7));
      if (parecido(p, COLOR_CRONO_SALIDA) || parecido(p, COLOR_CRONO_SALIDA_BORDE)) return true;
    }
    return false;
  })) << "output 8's pulse is not on the timeline";
}

TEST_F(Cronograma, PauseFreezesTheViewAndResumingShowsWhatCameMeanwhile) {
  abrir_panel();
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x02);
  ASSERT_TRUE(se_ve([](const Captura& c) { return alguna_vez_en_alto(c, 1); }));
  dormir_ms(500);
  Captura antes;
  ASSERT_TRUE(pausar(&antes));

  tablero_escribir(888, 0x06);  // line 3 on while paused
  tablero_poner_entrada(8, true);
  dormir_ms(1500);
  Captura durante;
  ASSERT_TRUE(capturar(ventana, &durante));
  EXPECT_TRUE(trazos(antes) == trazos(durante)) << "the paused view moved";
  EXPECT_FALSE(alguna_vez_en_alto(durante, 2));
  EXPECT_FALSE(alguna_vez_en_alto(durante, 15));

  pulsar_pausa();
  EXPECT_TRUE(se_ve([](const Captura& c) {
    return alguna_vez_en_alto(c, 1) && alguna_vez_en_alto(c, 2) && alguna_vez_en_alto(c, 15);
  })) << "after the pause the timeline does not show what happened meanwhile";
}

}  // namespace
