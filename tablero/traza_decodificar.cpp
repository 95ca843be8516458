// SPDX-License-Identifier: MIT
#include "traza_decodificar.h"

#include <cstdint>
#include <map>

#include "convencion.h"
#include "traduccion.h"

namespace {

// Finds what port accesses meant by matching known register sequences backwards from the newest
// access. traza_significados keeps one Ventana per pid, adds each access to its process's window
// and asks significado whether that access completes a sequence, so interleaved processes do not
// break each other's matches. The accesses must come in the order they were recorded, since only
// neighbours within one process are compared.
constexpr int VENTANA = 10;  // the longest sequence: the analog read

struct Paso {
  uint16_t puerto;
  uint8_t valor;
  bool escritura;
};

// The process's last accesses, newest at the end.
struct Ventana {
  Paso pasos[VENTANA];
  int n = 0;
  void poner(const Paso& p) {
    if (n == VENTANA) {
      for (int i = 1; i < VENTANA; ++i) pasos[i - 1] = pasos[i];
      --n;
    }
    pasos[n++] = p;
  }
  // The k-th access from the end (0 = newest).
  const Paso& atras(int k) const { return pasos[n - 1 - k]; }
};

// Only the low four bits of the written value count: 0x27 matches 7 as well as 0x07 does.
bool control(const Paso& p, int valor) {
  return p.escritura && p.puerto == 890 && (p.valor & 0x0F) == valor;
}
bool datos(const Paso& p) { return p.escritura && p.puerto == 888; }
bool estado(const Paso& p) { return !p.escritura && p.puerto == 889; }

std::string entradas_texto(uint8_t byte) {
  if (!byte) return _("no input active");
  return _("inputs ") + cli_lineas(byte) + _(" active");
}

std::string analogica_texto(uint8_t mascara, uint8_t valor) {
  // The lowest set bit of 0..3 names the channel: mask 0x02 with 180 gives "analog channel 2 =
  // 180". With none of those bits set, the mask itself is shown.
  for (int canal = 0; canal < 4; ++canal)
    if (mascara & (1u << canal))
      return _("analog channel ") + std::to_string(canal + 1) + " = " + std::to_string(valor);
  char m[8];
  snprintf(m, sizeof m, "0x%02X", mascara);
  return _("analog mask ") + std::string(m) + " = " + std::to_string(valor);
}

std::string significado(const Ventana& v) {
  const Paso& ultimo = v.atras(0);
  if (datos(ultimo) && v.n >= 2 && control(v.atras(1), 7))
    return _("output byte ") + cli_byte(ultimo.valor);
  // The count goes first in each test because atras() does not check its index.
  if (estado(ultimo) && v.n >= 10 && control(v.atras(9), 5) && datos(v.atras(8)) &&
      control(v.atras(7), 8) && control(v.atras(6), 2) && estado(v.atras(5)) &&
      control(v.atras(4), 5) && datos(v.atras(3)) && control(v.atras(2), 8) &&
      control(v.atras(1), 0) && v.atras(8).valor == v.atras(3).valor) {
    // Each status read carries four bits of the value in bits 3..6, low half first: 0x20 gives 4
    // and 0x58 gives 11, so 11 * 16 + 4 = 180.
    uint8_t bajo = (v.atras(5).valor & 0x78) >> 3, alto = (ultimo.valor & 0x78) >> 3;
    return analogica_texto(v.atras(3).valor, static_cast<uint8_t>(alto * 16 + bajo));
  }
  if (estado(ultimo) && v.n >= 4 && control(v.atras(3), 3) && estado(v.atras(2)) &&
      control(v.atras(1), 1)) {
    // Same bit positions, but inverted: a 0 bit is an active input. 0x50 then 0x78 gives low 5 and
    // high 0, byte 0x05, inputs 1 and 3. The last mask drops the high bits that ~ sets on the
    // promoted int.
    uint8_t bajo = ~((v.atras(2).valor & 0x78) >> 3) & 0x0F,
            alto = ~((ultimo.valor & 0x78) >> 3) & 0x0F;
    return entradas_texto(static_cast<uint8_t>(alto * 16 + bajo));
  }
  return "";
}

}  // namespace

std::vector<std::string> traza_significados(const AccesoPuerto* accesos, size_t n) {
  std::vector<std::string> r(n);
  std::map<uint32_t, Ventana> por_proceso;
  for (size_t i = 0; i < n; ++i) {
    const AccesoPuerto& a = accesos[i];
    Ventana& v = por_proceso[a.pid];
    v.poner(Paso{a.puerto, a.valor, a.escritura != 0});
    r[i] = significado(v);
  }
  return r;
}
