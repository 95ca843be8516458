// SPDX-License-Identifier: MIT
// A full named-pipe server answers at once, as the socket server does: with every session
// and every place for a connection not yet greeted taken, the next client hears the
// announcement and "busy" (ADIOS 1) straight away, never silence; the silent ones are let
// go after a second; and a class starting together is answered, every one, by a session or
// by busy. Against `tablero.exe servir --pipe NAME --clients 16`.
//   tubo_lleno.exe NAME        exit 0 when all holds, 1 with what did not
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocolo_flujo.h"

namespace {

std::string tubo;
int fallos = 0;

void fallo(const char* que, long valor) {
  std::printf("FALLO: %s (%ld)\n", que, valor);
  ++fallos;
}

// A client's end, waiting up to ms for a free instance.
HANDLE conectar(int32_t ms) {
  DWORD desde = GetTickCount();
  for (;;) {
    HANDLE h = CreateFileA(tubo.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    DWORD pasado = GetTickCount() - desde;
    if (GetLastError() != ERROR_PIPE_BUSY || pasado >= static_cast<DWORD>(ms))
      return INVALID_HANDLE_VALUE;
    WaitNamedPipeA(tubo.c_str(), static_cast<DWORD>(ms) - pasado);
  }
}

struct Trama {
  int32_t tipo = -1;  // -1: nothing in time; -2: the server closed the pipe
  std::vector<uint8_t> datos;
};

void al_bien(FlujoReceptor* r, void* ctx) {
  Trama* t = static_cast<Trama*>(ctx);
  if (t->tipo >= 0) return;
  t->tipo = r->tipo;
  t->datos.assign(r->datos, r->datos + r->len);
}

// One overlapped read or write of n bytes within ms: the bytes moved, 0 on time-out, -1
// when the pipe ended. (Read as the io library reads: what the server wrote before it
// closed its end is still there.)
int32_t mover(HANDLE h, bool leer, uint8_t* b, DWORD n, int32_t ms) {
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD hecho = 0;
  BOOL ya = leer ? ReadFile(h, b, n, nullptr, &ov) : WriteFile(h, b, n, nullptr, &ov);
  int32_t r = -1;
  if (ya || GetLastError() == ERROR_IO_PENDING) {
    if (!ya && WaitForSingleObject(ov.hEvent, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
      CancelIo(h);
      r = GetOverlappedResult(h, &ov, &hecho, TRUE) ? static_cast<int32_t>(hecho) : 0;
    } else {
      r = GetOverlappedResult(h, &ov, &hecho, FALSE) && hecho > 0 ? static_cast<int32_t>(hecho)
                                                                  : -1;
    }
  }
  CloseHandle(ov.hEvent);
  return r;
}

// The next whole frame within ms, read a byte at a time (nothing past it is taken).
Trama recibir(HANDLE h, FlujoReceptor* rx, int32_t ms) {
  Trama t;
  DWORD desde = GetTickCount();
  while (t.tipo < 0) {
    DWORD pasado = GetTickCount() - desde;
    if (pasado >= static_cast<DWORD>(ms)) break;
    uint8_t b;
    int32_t r = mover(h, true, &b, 1, ms - static_cast<int32_t>(pasado));
    if (r < 0) {
      t.tipo = -2;
      break;
    }
    if (r == 1) flujo_receptor_dar(rx, b, al_bien, nullptr, &t);
  }
  return t;
}

bool mandar(HANDLE h, uint8_t tipo, const uint8_t* datos, uint8_t len) {
  uint8_t b[FLUJO_MAX_TRAMA];
  int n = flujo_armar(b, tipo, datos, len);
  return mover(h, false, b, static_cast<DWORD>(n), 1000) == n;
}

struct Cliente {
  HANDLE h = INVALID_HANDLE_VALUE;
  FlujoReceptor rx;
};

bool conectar_cliente(Cliente* c, int32_t ms) {
  flujo_receptor_iniciar(&c->rx);
  c->h = conectar(ms);
  return c->h != INVALID_HANDLE_VALUE;
}

// Announced and greeted: what answered the HOLA.
Trama saludar(Cliente* c) {
  Trama a = recibir(c->h, &c->rx, 3000);
  if (a.tipo != FLUJO_ANUNCIO) return a;
  const uint8_t hola[4] = {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, 0, 0};
  mandar(c->h, FLUJO_HOLA, hola, 4);
  return recibir(c->h, &c->rx, 3000);
}

void cerrar(Cliente* c) {
  if (c->h != INVALID_HANDLE_VALUE) CloseHandle(c->h);
  c->h = INVALID_HANDLE_VALUE;
}

bool es_ocupado(const Trama& t) {
  return t.tipo == FLUJO_ADIOS && t.datos == std::vector<uint8_t>{FLUJO_ADIOS_OCUPADO};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tubo_lleno NAME\n");
    return 2;
  }
  tubo = std::string("\\\\.\\pipe\\") + argv[1];

  // 16 sessions and 16 connections that say nothing.
  std::vector<Cliente> sesiones(16), callados(16);
  for (Cliente& c : sesiones)
    if (!conectar_cliente(&c, 3000) || saludar(&c).tipo != FLUJO_ACEPTADO) fallo("a session", 0);
  for (Cliente& c : callados)
    if (!conectar_cliente(&c, 3000)) fallo("a silent connection was not let in", 0);

  // The next one: the announcement and busy at once, then the pipe ends.
  DWORD t0 = GetTickCount();
  Cliente otro;
  if (!conectar_cliente(&otro, 3000)) fallo("one more connection was not let in", 0);
  Trama a = recibir(otro.h, &otro.rx, 3000);
  Trama b = recibir(otro.h, &otro.rx, 3000);
  DWORD ms = GetTickCount() - t0;
  if (a.tipo != FLUJO_ANUNCIO || !es_ocupado(b)) fallo("one more was not told busy", b.tipo);
  if (ms >= 900) fallo("busy was not said at once, ms", static_cast<long>(ms));
  std::printf("busy at once: %lu ms\n", static_cast<unsigned long>(ms));

  // The silent ones go after a second (ADIOS 4), and their places serve again.
  for (Cliente& c : callados) {
    Trama ultima;
    for (Trama t = recibir(c.h, &c.rx, 3000); t.tipo >= 0; t = recibir(c.h, &c.rx, 3000))
      ultima = t;
    if (ultima.tipo != FLUJO_ADIOS || ultima.datos != std::vector<uint8_t>{FLUJO_ADIOS_SILENCIO})
      fallo("a silent connection was not let go with ADIOS 4", ultima.tipo);
    cerrar(&c);
  }
  // By now the busy one has been let go too, though it never closed its end.
  Trama despues = recibir(otro.h, &otro.rx, 3000);
  if (despues.tipo != -2) fallo("the busy pipe was not let go", despues.tipo);
  cerrar(&otro);
  const uint8_t fin = FLUJO_ADIOS_FIN;
  for (Cliente& c : sesiones) {
    mandar(c.h, FLUJO_ADIOS, &fin, 1);
    cerrar(&c);
  }
  Sleep(300);  // the server sees them go

  // A class of 48 at once: 16 sessions, every other one busy, none unanswered.
  std::atomic<int> aceptados{0}, ocupados{0}, otros{0};
  std::vector<Cliente> clase(48);
  std::vector<std::thread> hilos;
  for (Cliente& c : clase)
    hilos.emplace_back([&c, &aceptados, &ocupados, &otros] {
      if (!conectar_cliente(&c, 5000)) {
        ++otros;
        return;
      }
      Trama r = saludar(&c);
      if (r.tipo == FLUJO_ACEPTADO)
        ++aceptados;
      else if (es_ocupado(r))
        ++ocupados;
      else {
        std::printf("answered %d", static_cast<int>(r.tipo));
        for (uint8_t d : r.datos) std::printf(" %02X", d);
        std::printf("\n");
        ++otros;
      }
    });
  for (std::thread& h : hilos) h.join();
  for (Cliente& c : clase) cerrar(&c);
  std::printf("a class of 48: %d sessions, %d busy, %d other\n", aceptados.load(), ocupados.load(),
              otros.load());
  if (aceptados != 16) fallo("sessions in the class", aceptados);
  if (ocupados != 32) fallo("busy in the class", ocupados);
  if (otros != 0) fallo("a program was left unanswered", otros);
  return fallos ? 1 : 0;
}
