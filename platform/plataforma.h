// SPDX-License-Identifier: MIT
// Operating-system services that the board layer needs: run-time loading of a library by
// its bare name, lookup of an entry point, release, millisecond sleep and the exit list.
// One header, two implementations: plataforma_posix.cpp and plataforma_win32.cpp.
#pragma once

#include <cstdint>

typedef void* MODULO;             // a loaded library; null when nothing is loaded
typedef void (*PUNTO_ENTRADA)();  // an entry point, cast to its real type by the caller

// Loads the library whose bare name is `nombre` ("io" -> libio.so / io.dll), by the full
// path it chooses before loading anything:
//  - Linux: the folder of the module that holds this code (the program, or the shared
//    library it is linked into; absolute, from the kernel's record of the mapping), then
//    the loader's search list for that module (LD_LIBRARY_PATH, its RUNPATH, the system
//    folders). A file in the working directory is refused however the list names it,
//    unless that folder is the module's own or one its $ORIGIN RUNPATH names; so is a file
//    that is not ours (another user's, writable by anyone), not a regular file, not a
//    shared library or of another architecture.
//  - Windows: the folder of the module that holds this code, then the platform's safe
//    default folders (the program's folder, folders added with AddDllDirectory, the
//    system folder); never the working directory, never PATH.
// Each refusal names the file and why on standard error, once per file; the search goes
// on after it. Returns null when no library was loaded. The caller owns the handle.
MODULO plataforma_cargar(const char* nombre);

// Says, once per file, that the library `modulo` lacks entry points its caller needs
// (`faltan`, e.g. "PortOut/PortIn"), naming its file: with `rechazada` it is no port library
// at all and the caller gives it back; otherwise it is used for what it has. A board
// problem (aviso.h): a box in a windowed Windows program.
void plataforma_avisar_faltas(MODULO modulo, const char* faltan, bool rechazada);

// The address of entry point `nombre` in `modulo`, or null when it has none.
PUNTO_ENTRADA plataforma_simbolo(MODULO modulo, const char* nombre);

// Gives the library back. Null does nothing.
void plataforma_liberar(MODULO modulo);

// Sleeps `ms` milliseconds; 0 only yields the processor. Negative values sleep 0.
void plataforma_dormir(int32_t ms);

// Queues `funcion` on the exit list of the module that holds this code: it runs when the
// process ends normally, or when that module (a shared library) is unloaded first.
// Returns 0 when queued.
int plataforma_al_salir(void (*funcion)(void));

// True while the process is ending (Windows: DLL_PROCESS_DETACH at process exit, when
// the loader lock is held and FreeLibrary must not be called). Always false elsewhere.
bool plataforma_proceso_terminando();

#ifdef _WIN32
// Records that the process is ending. Called by a DLL's DllMain on DLL_PROCESS_DETACH when
// lpReserved is not null (process exit, not FreeLibrary); from then on
// plataforma_proceso_terminando() is true.
void plataforma_marcar_terminando();
#endif

// The absolute folder of the module that holds this code, into `destino` (of `tam` bytes),
// without a trailing separator. False when it cannot be told or does not fit.
bool plataforma_directorio_modulo(char* destino, int32_t tam);

// The file name that the bare name becomes on this platform ("io" -> "libio.so").
// Writes into `destino` (of `tam` bytes); returns false when it does not fit.
bool plataforma_nombre_archivo(const char* nombre, char* destino, int32_t tam);
