// SPDX-License-Identifier: MIT
// What the crane program's tests share: a board file of their own (made before anything
// attaches), the crane model off, the crane state reset, and the trace read back.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "estado_grua.h"
#include "io.h"
#include "tablero.h"

// Points IO_SIM_FILE at a file of this process, once, before the first attach.
inline void tablero_propio(const char* nombre) {
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  std::string ruta = "/tmp/ruzi_" + std::string(nombre) + "_" + std::to_string(getpid()) +
                     ".tablero";
  unlink(ruta.c_str());
  setenv("IO_SIM_FILE", ruta.c_str(), 1);
  static std::string guardada = ruta;
  std::atexit([] { unlink(guardada.c_str()); });
}

// Power-on board with the model off, crane state all 0. The binding is made now, so its
// own accesses (none) stay out of the traces the tests read.
inline void tablero_limpio(const char* nombre) {
  tablero_propio(nombre);
  LoadIODLL();
  tablero_reiniciar();
  tablero_modelo(false);
  tablero_rachas(false);  // the tests count every access of a poller
  tablero_limpiar_traza();
  GuardaTablero g(cerrojo_tablero);
  motor1 = motor2 = motor3 = dato = 0;
}

inline std::vector<AccesoPuerto> accesos_desde(uint32_t desde) {
  std::vector<AccesoPuerto> v(TABLERO_TRAZA_CAPACIDAD);
  v.resize(tablero_traza(v.data(), static_cast<uint32_t>(v.size()), desde));
  return v;
}

// The bytes written to the data register after access number `desde`.
inline std::vector<int32_t> datos_escritos(uint32_t desde) {
  std::vector<int32_t> r;
  for (const AccesoPuerto& a : accesos_desde(desde))
    if (a.escritura && a.puerto == 888) r.push_back(a.valor);
  return r;
}

struct EstadoGrua {
  int32_t m1, m2, m3, d;
  bool operator==(const EstadoGrua& o) const {
    return m1 == o.m1 && m2 == o.m2 && m3 == o.m3 && d == o.d;
  }
};

inline EstadoGrua estado_actual() {
  GuardaTablero g(cerrojo_tablero);
  return {motor1, motor2, motor3, dato};
}

inline void poner_estado(EstadoGrua e) {
  GuardaTablero g(cerrojo_tablero);
  motor1 = e.m1;
  motor2 = e.m2;
  motor3 = e.m3;
  dato = e.d;
}
