// SPDX-License-Identifier: MIT
// A minimal board-stream client for the server's tests and benchmark: blocking, with a
// time-out on every read, over a Unix socket.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocolo_flujo.h"

struct ClientePrueba {
  int fd = -1;
  uint8_t seq = 0;
  uint8_t anuncio[FLUJO_ANUNCIO_LARGO] = {};
  FlujoReceptor rx;
};

// Connects (retrying up to `ms` while the socket does not exist yet); false when it cannot.
bool cliente_conectar(ClientePrueba* c, const std::string& ruta, int32_t ms = 10000);
// Reads the ANUNCIO, sends HOLA (fail-safe in 100 ms units), waits for ACEPTADO.
bool cliente_abrir(ClientePrueba* c, uint8_t seguridad = 0, uint8_t mayor = FLUJO_VERSION_MAYOR);
void cliente_cerrar(ClientePrueba* c);
bool cliente_mandar(ClientePrueba* c, const std::vector<uint8_t>& bytes);
bool cliente_trama(ClientePrueba* c, uint8_t tipo, const std::vector<uint8_t>& datos);
// The next frame (type 0 on time-out or the end).
struct TramaPrueba {
  uint8_t tipo = 0;
  std::vector<uint8_t> datos;
};
TramaPrueba cliente_recibir(ClientePrueba* c, int32_t ms = 5000);
// Board messages; leer gives -1 when no answer came.
void cliente_escribir(ClientePrueba* c, uint8_t reg, uint8_t valor);
int32_t cliente_leer(ClientePrueba* c, uint8_t reg);
// A batch of (op, value) pairs; the values read (empty when it reads nothing or failed).
std::vector<uint8_t> cliente_lote(ClientePrueba* c, const std::vector<uint8_t>& pares);
// The whole stream to the end (what the server sent, until it closed or ms of silence).
std::vector<TramaPrueba> cliente_hasta_el_fin(ClientePrueba* c, int32_t ms = 5000);
std::vector<uint8_t> trama_de(uint8_t tipo, const std::vector<uint8_t>& datos);
