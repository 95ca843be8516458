// SPDX-License-Identifier: MIT
#include "turnos_red.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "protocolo_flujo.h"

namespace {

// Keeps one driver and a queue of waiting clients, with all state behind a single mutex.
// turnos_pedir adds a place, siguiente moves the front of the queue into the conductor fields when
// nobody drives, and turnos_dejar frees the driver's slot and calls siguiente again. Ending a turn
// from outside only records a reason in motivo_fin: the driver learns of it through
// turnos_terminado, and the queue moves on only once turnos_dejar is called with its id.
struct Puesto {
  int32_t id;
  std::string nombre;
  std::string ficha;  // the token's name
  bool codigo;        // the class code
  bool docente;
};

using Reloj = std::chrono::steady_clock;

std::mutex cerrojo;
std::condition_variable cambiado;
std::deque<Puesto> cola;
int32_t conductor = 0;  // 0: nobody
std::string conductor_nombre, conductor_ficha;
bool conductor_docente = false;
bool cambiando = false;  // outputs being switched off between two turns
// Negative while the turn may go on.
int32_t motivo_fin = -1;
Reloj::time_point inicio;
int32_t max_cola = 64;
int32_t segundos_turno = 0;
uint32_t cambios = 0;
void (*apagar)() = nullptr;

// With the lock held: the next one drives, if nobody does.
void siguiente() {
  if (conductor != 0 || cambiando || cola.empty()) return;
  conductor = cola.front().id;
  conductor_nombre = cola.front().nombre;
  // Only a student's own token is kept, because turnos_pedir compares it to refuse that token a
  // second place.
  conductor_ficha = cola.front().codigo || cola.front().docente ? std::string()
                                                                : cola.front().ficha;
  conductor_docente = cola.front().docente;
  cola.pop_front();
  motivo_fin = -1;
  inicio = Reloj::now();
  ++cambios;
  cambiado.notify_all();
}

}  // namespace

void turnos_configurar(int32_t maximo, int32_t segundos, void (*f)()) {
  std::lock_guard<std::mutex> l(cerrojo);
  max_cola = maximo;
  segundos_turno = segundos;
  apagar = f;
}

// Applies to the turn under way too: 100 s into a turn, setting 60 ends it at the driver's next
// check.
void turnos_poner_segundos(int32_t segundos) {
  std::lock_guard<std::mutex> l(cerrojo);
  segundos_turno = segundos < 0 ? 0 : segundos;
  ++cambios;
}

PedirTurno turnos_pedir(int32_t id, const std::string& nombre, const std::string& ficha,
                        bool codigo, bool docente) {
  std::lock_guard<std::mutex> l(cerrojo);
  // Repeats are looked for before the bounds, so a client already waiting gets TURNO_REPETIDO even
  // when the queue is full.
  if (id == conductor) return TURNO_REPETIDO;
  int32_t del_codigo = 0;
  for (const Puesto& p : cola) {
    if (p.id == id) return TURNO_REPETIDO;
    if (!docente && !codigo && !p.codigo && !p.docente && p.ficha == ficha) return TURNO_REPETIDO;
    del_codigo += p.codigo;
  }
  if (!docente && !codigo && ficha == conductor_ficha) return TURNO_REPETIDO;
  if (!docente) {
    if (static_cast<int32_t>(cola.size()) >= max_cola) return TURNO_LLENO;
    // Half is rounded up: a queue of 5 admits 3 class-code places, one of 64 admits 32.
    if (codigo && del_codigo >= (max_cola + 1) / 2) return TURNO_LLENO;
  }
  if (docente) {
    auto donde = cola.begin();  // behind other teachers, ahead of every student
    while (donde != cola.end() && donde->docente) ++donde;
    cola.insert(donde, Puesto{id, nombre, ficha, false, true});
    // Only marks the turn. A reason already set stays, and another teacher's turn is not cut
    // short.
    if (conductor != 0 && !conductor_docente && motivo_fin < 0) motivo_fin = FLUJO_FIN_DOCENTE;
  } else {
    cola.push_back(Puesto{id, nombre, ficha, codigo, false});
  }
  ++cambios;
  siguiente();
  cambiado.notify_all();
  return TURNO_DADO;
}

int32_t turnos_esperando() {
  std::lock_guard<std::mutex> l(cerrojo);
  return static_cast<int32_t>(cola.size());
}

int32_t turnos_lugar(int32_t id, int32_t ms) {
  std::unique_lock<std::mutex> l(cerrojo);
  auto lugar = [&]() -> int32_t {
    if (conductor == id) return -1;
    // The driver, or the switching off between turns, counts as one ahead: index 2 then gives 3.
    for (size_t i = 0; i < cola.size(); ++i)
      if (cola[i].id == id) return static_cast<int32_t>(i) + (conductor != 0 || cambiando ? 1 : 0);
    return -2;
  };
  int32_t antes = lugar();
  if (antes == -1 || antes == -2) return antes;
  // Compares the place itself, so a notification that leaves it unchanged does not end the wait.
  cambiado.wait_for(l, std::chrono::milliseconds(ms), [&] { return lugar() != antes; });
  return lugar();
}

bool turnos_terminado(int32_t id, int32_t* motivo) {
  std::lock_guard<std::mutex> l(cerrojo);
  if (conductor != id) {
    if (motivo) *motivo = FLUJO_FIN_DOCENTE;
    return true;
  }
  // The time limit is enforced only here, so the driver has to keep calling.
  if (motivo_fin < 0 && segundos_turno > 0 &&
      Reloj::now() - inicio >= std::chrono::seconds(segundos_turno))
    motivo_fin = FLUJO_FIN_TIEMPO;
  if (motivo) *motivo = motivo_fin;
  return motivo_fin >= 0;
}

void turnos_dejar(int32_t id) {
  void (*f)() = nullptr;
  {
    std::lock_guard<std::mutex> l(cerrojo);
    if (conductor != id) {
      for (auto i = cola.begin(); i != cola.end(); ++i)
        if (i->id == id) {
          cola.erase(i);
          ++cambios;
          cambiado.notify_all();
          break;
        }
      return;
    }
    conductor = 0;
    conductor_nombre.clear();
    conductor_ficha.clear();
    // The lock is released while apagar runs with conductor already 0; this flag stops a
    // turnos_pedir in that gap from starting a turn.
    cambiando = true;
    f = apagar;
    ++cambios;
  }
  if (f) f();  // nobody drives while the outputs go off
  std::lock_guard<std::mutex> l(cerrojo);
  cambiando = false;
  siguiente();
  cambiado.notify_all();
}

void turnos_terminar() {
  std::lock_guard<std::mutex> l(cerrojo);
  if (conductor != 0 && motivo_fin < 0) motivo_fin = FLUJO_FIN_DOCENTE;
  ++cambios;
  cambiado.notify_all();
}

namespace {

void parar_por(int32_t motivo) {
  void (*f)() = nullptr;
  {
    std::lock_guard<std::mutex> l(cerrojo);
    // Replaces any earlier reason, unlike turnos_terminar. The waiting places stay.
    if (conductor != 0) motivo_fin = motivo;
    f = apagar;
    ++cambios;
    cambiado.notify_all();
  }
  // The driver checks its end under the board's lock before each step, so once this has
  // run it writes nothing more.
  if (f) f();
}

}  // namespace

void turnos_parar() { parar_por(FLUJO_FIN_PARADA); }
void turnos_cerrar() { parar_por(FLUJO_FIN_SERVIDOR); }

EstadoTurnos turnos_estado() {
  std::lock_guard<std::mutex> l(cerrojo);
  EstadoTurnos e;
  e.conductor = conductor_nombre;
  // Stays -1 when nobody drives as well.
  e.segundos_quedan = -1;
  e.segundos_turno = segundos_turno;
  if (conductor != 0 && segundos_turno > 0) {
    // Whole seconds, cut down: 59.9 s into a 60 s turn counts as 59 and leaves 1.
    auto pasados = std::chrono::duration_cast<std::chrono::seconds>(Reloj::now() - inicio).count();
    e.segundos_quedan = static_cast<int32_t>(segundos_turno - pasados < 0
                                                 ? 0
                                                 : segundos_turno - pasados);
  }
  for (const Puesto& p : cola) e.cola.push_back(p.nombre);
  e.cambio = cambios;
  return e;
}
