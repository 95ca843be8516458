// SPDX-License-Identifier: MIT
// `tablero servir`: a board served on a Unix-domain socket (Windows: a named pipe) to up
// to max_clientes clients at once, each whole held sequence kept whole (the session
// core's hold), who comes and goes said on standard output, until SIGINT or SIGTERM
// (Windows: Ctrl+C), which end every session as a closed stream would (the fail-safe
// where asked) and remove the socket.
#pragma once

#include <cstdint>

#include "backend.h"
#include "sesion_servidor.h"

// Connections that have not said HOLA yet kept beside the sessions; one more hears "busy".
enum : int32_t { SERVIR_SIN_HOLA = 16 };

struct PedidoServir {
  // Opens the board once the socket is ready (a refused path leaves the board untouched):
  // null when it cannot be used (said on standard error). *clase: FLUJO_CLASE_*; *que:
  // what is served, for the first line ("the simulated board /path").
  const BackendIO* (*abrir)(uint8_t* clase, const char** que);
  const char* ruta;      // socket path (Windows: pipe name); null or "": the default
  int32_t max_clientes;  // 1..16
  bool seguridad;        // offer the fail-safe
  int32_t retencion_ms;  // a hold is let go after this long (SERVIR_RETENCION_*; 0: the default)
};

// The hold limit `tablero servir --hold` may set: short enough that a program waiting
// behind a hold is not kept long, never so short that a held sequence of the io library
// (a few milliseconds) is cut. FLUJO_RETENCION_MAX_MS is the default.
enum : int32_t { SERVIR_RETENCION_MIN_MS = 100, SERVIR_RETENCION_MAX_MS = FLUJO_RETENCION_TOPE_MS };

// Exit status: 0 ended by a signal, 1 the path (or the board) cannot be served.
int servir(const PedidoServir& p);

// Why a client left, for the line that says so.
const char* servir_motivo(FinSesion f);
