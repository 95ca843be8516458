/*
 * Keeps a change log by polling: each question about changes first takes a photo of the board and
 * adds an entry if it differs from the last one. A change undone between two photos is therefore
 * not seen. The log and the last photo are shared by all the calls and have no lock. The header's
 * two macros are undone here so that the board's own trace call and record can be reached.
 */
#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "provisional_traza.h"

#undef tablero_traza
#undef AccesoPuerto

namespace {
std::vector<CambioTablero> cambios;
FotoTablero ultima{};
// False until the first photo, which is then logged whatever it holds.
bool hay = false;

void muestrear() {
  FotoTablero f;
  tablero_foto(&f);
  bool igual = hay && f.salidas == ultima.salidas && f.entradas == ultima.entradas && f.datos == ultima.datos &&
               f.control == ultima.control && f.modelo_activo == ultima.modelo_activo &&
               f.analogica[0] == ultima.analogica[0] && f.analogica[1] == ultima.analogica[1] &&
               f.analogica[2] == ultima.analogica[2] && f.analogica[3] == ultima.analogica[3];
  if (!igual) {
    CambioTablero c{};
    // Numbers start at 1 and follow the position, so the size of the log is also the number of its
    // last entry.
    c.numero = uint32_t(cambios.size() + 1);
    c.ns = tablero_ahora_ns();
    c.salidas = f.salidas;
    c.entradas = f.entradas;
    c.datos = f.datos;
    c.control = f.control;
    c.estado = f.estado;
    for (int i = 0; i < 4; ++i) c.analogica[i] = f.analogica[i];
    c.modelo_activo = f.modelo_activo;
    c.ejes[0] = f.ejes.giro;
    c.ejes[1] = f.ejes.cuerda;
    c.ejes[2] = f.ejes.rail;
    cambios.push_back(c);
  }
  ultima = f;
  hay = true;
}
}  // namespace

int64_t tablero_ahora_ns() {
  timespec t;
  // A monotonic clock: setting the machine's date doesn't move it, so differences stay valid.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

uint32_t provisional_traza(AccesoTraza* destino, uint32_t max, uint32_t desde) {
  std::vector<AccesoPuerto> v(max);
  uint32_t n = tablero_traza(v.data(), max, desde);
  int64_t ahora = tablero_ahora_ns();
  for (uint32_t i = 0; i < n; ++i) {
    destino[i] = AccesoTraza{};
    destino[i].orden = v[i].orden;
    destino[i].puerto = v[i].puerto;
    destino[i].valor = v[i].valor;
    destino[i].escritura = v[i].escritura;
    // The time of this reading, the same for the whole batch, not that of each access.
    destino[i].ns = destino[i].ns_ultimo = ahora;
  }
  return n;
}

uint32_t tablero_cambios(CambioTablero* destino, uint32_t max, uint32_t desde) {
  muestrear();
  uint32_t n = 0;
  // Oldest first. With entries 1 to 5, `desde` 2 and `max` 2 give 3 and 4; passing 4 next gives 5.
  for (const CambioTablero& c : cambios)
    if (c.numero > desde && n < max) destino[n++] = c;
  return n;
}

uint32_t tablero_ultimo_cambio() {
  muestrear();
  return uint32_t(cambios.size());
}

uint32_t tablero_esperar_cambio(uint32_t desde, int32_t ms) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Samples at least once, even with `ms` at 0. When time runs out the number returned is not
  // above `desde`.
  do {
    muestrear();
    if (cambios.size() > desde) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  } while (std::chrono::steady_clock::now() < fin);
  return uint32_t(cambios.size());
}
