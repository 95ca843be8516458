// Running one student program: its own process group, its output kept in capped files, an
// optional bubblewrap sandbox, and a stop that reaches every process it started.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct Lanzamiento {
  std::vector<std::string> comando;
  std::string carpeta;                    // working folder, the only place it may write (sandboxed)
  std::vector<std::string> entorno;       // "NAME=value" set on top of ours
  std::vector<std::string> sin_entorno;   // names removed from the environment
  std::string archivo_salida, archivo_errores;
  int64_t limite_bytes = 4 << 20;         // per file the program writes (stdout included)
  bool aislar = false;                    // run inside bwrap
  bool red = false;                       // keep the network (an X display needs it)
  std::vector<std::string> escribibles;   // more writable paths inside the sandbox
};

struct FinProceso {
  bool termino = false;   // reaped
  bool salio = false;     // exited by itself (not by a signal)
  int32_t estado = 0;     // exit status
  int32_t senal = 0;      // signal that ended it
  int64_t ns = 0;         // board clock when it was reaped
};

// Starts the program. Returns its pid (also its process group), or -1 with `error` set.
pid_t proceso_lanzar(const Lanzamiento& l, std::string* error);
// Waits for `pid` to end, at most `ms`; fills `fin`. Returns true when it ended.
bool proceso_esperar(pid_t pid, int32_t ms, FinProceso* fin);
// Stops the whole group: SIGTERM, up to `gracia_ms` for it to end, then SIGKILL; reaps `pid`.
void proceso_parar_grupo(pid_t pid, int32_t gracia_ms, FinProceso* fin);
// Makes this process the reaper of the orphans of its children, so that a program that
// leaves its group (setsid, double fork) is still found and stopped.
void proceso_hacerse_recolector();
// Kills and reaps every remaining descendant; returns how many of them had left process
// group `grupo` (0: all count).
int32_t proceso_barrer_descendientes(pid_t grupo = 0);
// Sends `senal` to every member of process group `grupo` but `salvo`; returns how many.
int32_t proceso_senal_grupo(pid_t grupo, pid_t salvo, int senal);
// True when bubblewrap is installed and can start a sandbox on this machine (tried once).
bool proceso_bwrap_funciona(std::string* motivo);
std::string proceso_describir_fin(const FinProceso& fin);
