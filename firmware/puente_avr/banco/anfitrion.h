// SPDX-License-Identifier: MIT
// A small host of the board-stream protocol for the bridge's tests: it opens the serial
// device (the simulated chip's pseudo terminal), sends frames and reads them back through
// the protocol's own receiver. Not the io client: it sends exactly what a test says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocolo_flujo.h"

struct Trama {
  int tipo = -1;  // -1: nothing came in time
  std::vector<uint8_t> datos;
};

struct Anfitrion {
  int fd = -1;
  FlujoReceptor r{};
  std::vector<uint8_t> pendientes;  // held by a bad frame, fed again
  ~Anfitrion();
  bool abrir(const std::string& dispositivo);
  void cerrar();
  void enviar(uint8_t tipo, const std::vector<uint8_t>& datos);
  void enviar_crudo(const std::vector<uint8_t>& bytes);
  // The next whole good frame, or tipo -1 after `ms` milliseconds.
  Trama recibir(int ms);
  // The next frame of type `tipo`, skipping others (announcements), or tipo -1.
  Trama esperar(uint8_t tipo, int ms);
  // Drops whatever has come in.
  void vaciar();
  // Waits for an announcement, then opens a session with the fail-safe time (100 ms units).
  bool sesion(uint8_t seguridad);
};
