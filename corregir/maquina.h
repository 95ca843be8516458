// What this machine allows, checked once per invocation: whether the full sandbox starts a
// program here, and a delegated cgroup (said only to tell it is not used).
#pragma once

#include <string>

// True when the full sandbox can start a program here (tried at the first call; the answer
// is kept for the rest of the invocation, its workers included).
bool maquina_aisla(std::string* motivo);
// A delegated cgroup v2 this process could use, or "".
std::string maquina_cgroup();
