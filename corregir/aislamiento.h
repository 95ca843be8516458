// The sandbox a run goes in: the bubblewrap command (new user, pid, IPC, network, mount, UTS
// and cgroup namespaces, no capabilities, no_new_privs, an unprivileged user inside, a
// minimal read-only file system), the user a run gets when the checker is root, and the
// one-time check that this machine allows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proceso.h"

// The words that start `l.comando` in the sandbox. `fds` are the descriptors (opened by
// aislamiento_abrir, kept open across exec) of the folders bound in; `fd_estado` is where
// the launcher reports, `fd_bwrap` where bwrap says it started it (the same pipe).
std::vector<std::string> aislamiento_orden(const Lanzamiento& l, const std::vector<int>& fds, int fd_estado,
                                           int fd_bwrap);
// Opens every folder of `l` bound in (the system's, ours, the run's) with O_PATH, in the
// order aislamiento_orden uses; false with `error` when one is missing.
bool aislamiento_abrir(const Lanzamiento& l, std::vector<int>* fds, std::string* error);
// The launcher that runs first in the sandbox (corregir-arranque), or "" when not found.
std::string aislamiento_arranque();
// The user a run started by root gets: one of its own, so that its process count and
// files are its own and it can signal nothing of another run.
int64_t aislamiento_uid_corrida();
// Gives every file under `ruta` to `uid` (root only; nothing when uid < 0).
void aislamiento_ceder(const std::string& ruta, int64_t uid);
// True when the full sandbox can start a program here (tried once, at the first call).
bool aislamiento_funciona(std::string* motivo);
// A delegated cgroup v2 this process could use, said only to tell it is not used.
std::string aislamiento_cgroup();
