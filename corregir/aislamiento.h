// SPDX-License-Identifier: MIT
// The sandbox a run goes in: the bubblewrap command (new user, pid, IPC, network, mount, UTS
// and cgroup namespaces, no capabilities, no_new_privs, an unprivileged user inside, a
// minimal read-only file system) and the user a run gets when the checker is root. It
// only builds what is started (an Orden); proceso.h starts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proceso.h"

// The folder the program sees as its own inside the sandbox.
constexpr const char* CARPETA_DENTRO = "/trabajo";

// The sandbox's words around `l.comando`, with the descriptors they name: every folder
// bound in (opened here with O_PATH), the run's folder and the pipe the launcher reports on. False
// with `error` when a folder is missing.
bool aislamiento_preparar(const Lanzamiento& l, Orden* o, std::string* error);
// Whether a tmpfs of the run's own can be mounted before bwrap (in a new mount namespace,
// and a user namespace for an ordinary user), so that its count of files is held by the
// kernel; tried once per process.
bool aislamiento_tmpfs_propio();
// The launcher that runs first in the sandbox (corregir-arranque), or "" when not found.
std::string aislamiento_arranque();
// The user a run started by root gets: one of its own, so that its process count and
// files are its own and it can signal nothing of another run.
int64_t aislamiento_uid_corrida();
// Gives every file under `ruta` to `uid` (root only; nothing when uid < 0).
void aislamiento_ceder(const std::string& ruta, int64_t uid);
