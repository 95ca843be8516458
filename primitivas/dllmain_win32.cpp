// SPDX-License-Identifier: MIT
// Entry point of primitivas_talda.dll. The library does nothing of its own at load or
// unload; it only notes a process exit, so that the release of io queued on the DLL's exit
// list (which the C runtime runs right after this function, under the loader lock) leaves
// FreeLibrary out: the system unloads every DLL at process exit anyway.
#include <windows.h>

#include "plataforma.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD motivo, LPVOID reservado) {
  if (motivo == DLL_PROCESS_DETACH && reservado != nullptr) plataforma_marcar_terminando();
  return TRUE;
}
