// SPDX-License-Identifier: MIT
// Starting one program and ending it: its own process group, its output kept in capped
// files, its resource limits, and a stop that reaches every process it started. What it
// runs inside (the sandbox's words, aislamiento.h) comes ready made in an Orden.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "limites.h"

// A folder seen read-only inside the sandbox: `origen` outside at `destino` inside.
struct Montaje {
  std::string origen, destino;
};

struct Lanzamiento {
  std::vector<std::string> comando;
  std::string carpeta;                   // working folder outside, the only place it may write
  std::vector<std::string> entorno;      // "NAME=value" set on top of ours
  std::vector<std::string> sin_entorno;  // names removed from the environment
  std::string archivo_salida, archivo_errores;
  Limites limites;
  bool aislar = false;            // run inside bwrap
  bool red = false;               // keep the network (an X display needs it)
  std::vector<Montaje> montajes;  // more folders inside the sandbox
  int32_t fd_tablero = -1;        // the board stream's end it inherits (IO_BOARD=fd:N)
  int32_t mascara = 022;          // the teacher's umask: the modes of the files it leaves
  int64_t carpeta_guardada = -1;  // bytes of its folder kept in the results (-1: all)
  int64_t uid = -1;               // run as this user (root only): its own process count
  int32_t a_la_vez = 1;           // runs at once sharing the user when uid < 0
  // A compiler's messages past the file limit are cut, not its compile: SIGXFSZ ignored,
  // its writes there fail and it goes on.
  bool cortar_sin_matar = false;
};

struct FinProceso {
  bool termino = false;  // reaped
  bool salio = false;    // exited by itself (not by a signal)
  int32_t estado = 0;    // exit status
  int32_t senal = 0;     // signal that ended it
  int64_t ns = 0;        // board clock when it was reaped
  // From the sandbox's launcher, when there is one.
  bool sabido = true;       // false: the launcher said nothing
  bool arranco = true;      // the launcher said it started (false: the sandbox failed)
  int32_t no_arranco = 0;   // errno of a program that could not be executed
  int64_t memoria_kib = 0;  // its peak resident memory
  int32_t restos = 0;       // processes it left outside its group inside the sandbox
  // Its folder in the sandbox (a tmpfs of its own) at its end.
  int64_t carpeta_bytes = 0;
  int64_t carpeta_archivos = 0;
  int32_t carpeta_llena = 0;     // 1 its bytes ran out, 2 its files went over
  bool carpeta_parcial = false;  // files of it left out of the results (the class's disk budget)
};

// What is exec'd for a Lanzamiento: its command as it is, or the sandbox's words around it.
struct Orden {
  std::vector<std::string> palabras;
  std::vector<int> heredados;        // kept open across exec; closed here once it started
  int fd_informe = -1;               // read end of the launcher's report (proceso_leer_estado)
  std::vector<std::string> entorno;  // "NAME=value" set last
  std::string carpeta;               // where it starts ("": the run's folder)
  std::string nombre;                // what is started, for a failed exec's message
  int32_t procesos_propios = 0;      // tasks of its own on top of the run's (bwrap's, a launcher)
  // A tmpfs mounted before exec in a private mount namespace: where, its options, and the
  // uid and gid maps of the user namespace an ordinary user makes for it (empty: none).
  std::vector<std::string> tmpfs;
  bool limites_dentro = false;  // the open-file and file-size limits are set inside, not here
};

// Starts `o` with the limits and user of `l`. Returns its pid (also its process group), or
// -1 with `error` set. `*estado` gets o.fd_informe (or it is closed); o.heredados are closed.
pid_t proceso_arrancar(const Lanzamiento& l, Orden* o, std::string* error, int* estado = nullptr);
// Mounts o.tmpfs in a new mount namespace of this process (a new user namespace too when
// not root); false when the kernel refuses. Async-signal-safe: for a child before exec.
bool proceso_montar_tmpfs(const Orden& o);
// Whether the command's program can be started, looked for as execvp would from the
// run's folder.
bool proceso_ejecutable(const Lanzamiento& l);
// Reads the launcher's report from `fd` (closed) into `fin`, reaped already.
void proceso_leer_estado(int fd, FinProceso* fin);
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
// Sends `senal` to every member of process group `grupo` but those in `salvo`; returns how many.
int32_t proceso_senal_grupo(pid_t grupo, const std::vector<pid_t>& salvo, int senal);
// A child of `padre` (the first found), or -1.
pid_t proceso_hijo(pid_t padre);
std::string proceso_describir_fin(const FinProceso& fin);
