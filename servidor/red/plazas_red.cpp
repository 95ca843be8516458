// SPDX-License-Identifier: MIT
#include "plazas_red.h"

#include <sys/socket.h>

void plazas_configurar(PlazasEspera* p, int32_t total, int32_t por_direccion) {
  std::lock_guard<std::mutex> l(p->cerrojo);
  p->max_total = total;
  p->max_por_direccion = por_direccion;
}

int32_t plazas_tomar(PlazasEspera* p, int fd, const std::string& direccion) {
  std::lock_guard<std::mutex> l(p->cerrojo);
  auto suyas = p->de.find(direccion);
  int32_t tiene = suyas == p->de.end() ? 0 : suyas->second;
  if (tiene >= p->max_por_direccion) return 0;
  if (static_cast<int32_t>(p->ocupadas.size()) >= p->max_total) {
    // Those pushed out still have a thread until they notice: bounded as the places are.
    if (p->expulsadas >= p->max_total) return 0;
    auto mas = p->de.end();
    for (auto i = p->de.begin(); i != p->de.end(); ++i)
      if (mas == p->de.end() || i->second > mas->second) mas = i;
    // Only when it leaves the places more even: equal addresses do not push each other.
    if (mas == p->de.end() || mas->second <= tiene + 1) return 0;
    for (auto i = p->ocupadas.begin(); i != p->ocupadas.end(); ++i)
      if (i->second.direccion == mas->first) {
        // The owner closes fd only after plazas_dejar, under this lock: fd is still its.
        shutdown(i->second.fd, SHUT_RDWR);
        p->ocupadas.erase(i);
        break;
      }
    if (--mas->second <= 0) p->de.erase(mas);
    ++p->expulsadas;
  }
  int32_t id = p->siguiente++;
  if (p->siguiente <= 0) p->siguiente = 1;
  p->ocupadas[id] = PlazaEspera{fd, direccion};
  ++p->de[direccion];
  return id;
}

bool plazas_dejar(PlazasEspera* p, int32_t id) {
  std::lock_guard<std::mutex> l(p->cerrojo);
  auto i = p->ocupadas.find(id);
  if (i == p->ocupadas.end()) {
    --p->expulsadas;
    return false;
  }
  auto d = p->de.find(i->second.direccion);
  if (d != p->de.end() && --d->second <= 0) p->de.erase(d);
  p->ocupadas.erase(i);
  return true;
}
