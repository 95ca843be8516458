// SPDX-License-Identifier: MIT
// One run on a private simulated board: the board set up as the scenario says, the program
// started, events injected at their times, and the board's change log and port trace kept.
#pragma once

#include <string>
#include <vector>

#include "escenario.h"
#include "proceso.h"
#include "tablero.h"

struct EventoHecho {
  int32_t indice = 0;  // in Escenario::eventos
  int64_t ns = 0;      // when it was applied, from the start
  std::string texto;   // what it did, for the report and the picture
};

struct Registro {
  int64_t t0 = 0;                      // board clock at the program's start
  int64_t fin_ns = 0;                  // end of the run, from the start
  std::vector<CambioTablero> cambios;  // [0]: the board at the start; times from the start
  std::vector<AccesoPuerto> accesos;   // the port trace; times from the start
  std::vector<EventoHecho> eventos;
  FinProceso fin;         // times from the start
  bool parado = false;    // still running at the end: stopped by the runner
  int64_t parado_ns = 0;  // when it was told to stop, from the start (parado)
  bool inundado = false;  // changed the board too fast to record: stopped
  uint32_t cambios_perdidos = 0, accesos_perdidos = 0;
  int32_t restos = 0;               // processes it left behind, killed
  std::string error_lanzar;         // it could not be started
  std::vector<std::string> avisos;  // events that could not be done
  std::string limite;               // the limit it went over ("over its memory limit: 512 MiB")
  bool cancelada = false;           // cut short by the teacher (Ctrl+C, SIGTERM to the checker)
  bool aislada = false;             // ran in the sandbox
  std::string danado;               // why the board's log cannot be trusted: no verdict
  std::string fallo_propio;         // the checker's own failure (the sandbox): no verdict
  uint32_t tramas_malas = 0;        // frames on its board stream that were not whole and valid
  bool flujo_cortado = false;       // its board stream was ended for its garbage
};

// Attaches the board file `ruta_tablero` (created fresh), runs the program of `l` on it and
// fills `r`. Only in a process of its own (the board attach is process-wide). The program
// never gets the file: a thread of this process serves the board to it over an inherited
// stream descriptor (IO_BOARD=fd:N), so its log and clock are out of its reach.
void sesion_correr(const Escenario& e, const Lanzamiento& l, const std::string& ruta_tablero,
                   Registro* r);

std::string sesion_describir_evento(const Evento& ev);
// "512 MiB", "4 KiB", "100 bytes".
std::string sesion_bytes(int64_t n);
// Makes a running sesion_correr end as at the end of its scenario (safe in a signal handler).
void sesion_cancelar();
