// SPDX-License-Identifier: MIT
// Places for connections that have not yet shown who they are (the drive port's strangers,
// the view's requests still on their way), bounded in all and per peer address. When all
// are taken, a newcomer from an address that holds fewer than the busiest address takes the
// place of that address's oldest connection, which is shut down. So strangers need about as
// many addresses as there are places to keep one newcomer out, and an address gains nothing
// by opening more.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct PlazaEspera {
  int fd;
  std::string direccion;
};

struct PlazasEspera {
  int32_t max_total = 0, max_por_direccion = 0;
  std::mutex cerrojo;
  std::map<int32_t, PlazaEspera> ocupadas;  // by id: the lowest is the oldest
  std::map<std::string, int32_t> de;        // places per address
  int32_t expulsadas = 0;                   // shut down, their owners not gone yet
  int32_t siguiente = 1;
};

void plazas_configurar(PlazasEspera* p, int32_t total, int32_t por_direccion);
// A place for the connection fd from direccion: its id, or 0 when it is refused (the
// caller closes fd). May shut down another's socket to make room.
int32_t plazas_tomar(PlazasEspera* p, int fd, const std::string& direccion);
// The connection leaves its place (it showed who it is, or it ends), exactly once per id
// and before its fd is closed: false when it had been pushed out.
bool plazas_dejar(PlazasEspera* p, int32_t id);
