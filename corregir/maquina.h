// SPDX-License-Identifier: MIT
// What this machine allows, checked once per invocation: whether the full sandbox starts a
// program here, and a delegated cgroup (said only to tell it is not used).
#pragma once

#include <string>

// True when the sandbox can be made here: its launcher and bwrap are there and user
// namespaces are allowed; with `completa`, a whole sandbox started a program too (for a
// class: many runs to spare an ERROR each). The answer is kept for the rest of the
// invocation, its workers included. A single run needs no trial of its own: a sandbox that
// fails before its launcher speaks is the checker's ERROR, and nothing ran outside it.
bool maquina_aisla(std::string* motivo, bool completa);
// A delegated cgroup v2 this process could use, or "".
std::string maquina_cgroup();
