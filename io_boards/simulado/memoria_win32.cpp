// Windows side of memoria_compartida.h: a named file mapping in the paging file. The
// "file" of the Linux side becomes the mapping's name, so every process of the session
// that attaches with the same name sees one board. The board lives while some process
// has it attached; when the last one lets go it is gone, and the next attach finds a
// board at power-on (a real board that was switched off and on again).
#include "memoria_compartida.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

// The mapping handle of each attached view. The view alone would keep the section alive
// on Windows, but Wine drops the name with the last handle, and a process that attaches
// later would then get a board of its own; so the handle stays open until the view goes.
struct Adjunto {
  void* base;
  HANDLE mapa;
};
const int MAX_ADJUNTOS = 16;
Adjunto adjuntos[MAX_ADJUNTOS];
SRWLOCK cerrojo_adjuntos = SRWLOCK_INIT;

bool recordar(void* base, HANDLE mapa) {
  AcquireSRWLockExclusive(&cerrojo_adjuntos);
  bool hecho = false;
  for (Adjunto& a : adjuntos) {
    if (!a.base) {
      a.base = base;
      a.mapa = mapa;
      hecho = true;
      break;
    }
  }
  ReleaseSRWLockExclusive(&cerrojo_adjuntos);
  return hecho;
}

HANDLE olvidar(void* base) {
  AcquireSRWLockExclusive(&cerrojo_adjuntos);
  HANDLE mapa = nullptr;
  for (Adjunto& a : adjuntos) {
    if (a.base == base) {
      mapa = a.mapa;
      a.base = nullptr;
      a.mapa = nullptr;
      break;
    }
  }
  ReleaseSRWLockExclusive(&cerrojo_adjuntos);
  return mapa;
}

void poner_error(char* error, size_t tam, const char* que, DWORD err) {
  if (error && tam) snprintf(error, tam, "%s: error %lu", que, static_cast<unsigned long>(err));
}

// The kernel object name for `ruta`. A name already in a namespace ("Local\..." or
// "Global\...") is taken as it is; anything else (a path, say) is folded into
// "Local\io_tablero_<readable part>_<hash>", since object names cannot hold a backslash
// and two different paths must not meet on one board.
bool nombre_objeto(const char* ruta, char* destino, size_t tam) {
  if (strncmp(ruta, "Local\\", 6) == 0 || strncmp(ruta, "Global\\", 7) == 0) {
    if (strchr(strchr(ruta, '\\') + 1, '\\')) return false;
    int n = snprintf(destino, tam, "%s", ruta);
    return n > 0 && static_cast<size_t>(n) < tam;
  }
  uint32_t h = 2166136261u;  // FNV-1a
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(ruta); *p; ++p)
    h = (h ^ *p) * 16777619u;
  char legible[80];
  size_t largo = strlen(ruta);
  const char* desde = largo > sizeof legible - 1 ? ruta + largo - (sizeof legible - 1) : ruta;
  size_t i = 0;
  for (; desde[i]; ++i) {
    char c = desde[i];
    bool normal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.';
    legible[i] = normal ? c : '_';
  }
  legible[i] = '\0';
  int n = snprintf(destino, tam, "Local\\io_tablero_%s_%08lx", legible, static_cast<unsigned long>(h));
  return n > 0 && static_cast<size_t>(n) < tam;
}

}  // namespace

bool memoria_abrir(const char* ruta, size_t tam, PrepararMemoria preparar, MemoriaCompartida* m,
                   char* error, size_t tam_error) {
  if (!ruta || !*ruta || !m || tam == 0) {
    poner_error(error, tam_error, "no board name", ERROR_INVALID_PARAMETER);
    return false;
  }
  char nombre[MAX_PATH];
  if (!nombre_objeto(ruta, nombre, sizeof nombre)) {
    poner_error(error, tam_error, "board name not usable", ERROR_INVALID_NAME);
    return false;
  }
  // Attaching is serialised by a named mutex beside the mapping, as flock does on Linux;
  // accesses use the lock inside the mapping.
  char nombre_cerrojo[MAX_PATH + 16];
  snprintf(nombre_cerrojo, sizeof nombre_cerrojo, "%s.abrir", nombre);
  HANDLE cerrojo = CreateMutexA(nullptr, FALSE, nombre_cerrojo);
  if (!cerrojo) {
    poner_error(error, tam_error, "CreateMutex", GetLastError());
    return false;
  }
  DWORD espera = WaitForSingleObject(cerrojo, INFINITE);
  if (espera != WAIT_OBJECT_0 && espera != WAIT_ABANDONED) {
    poner_error(error, tam_error, "wait for the attach lock", GetLastError());
    CloseHandle(cerrojo);
    return false;
  }

  bool ok = false;
  uint64_t tam64 = tam;
  HANDLE mapa = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                   static_cast<DWORD>(tam64 >> 32), static_cast<DWORD>(tam64), nombre);
  DWORD err = GetLastError();
  if (!mapa) {
    poner_error(error, tam_error, "CreateFileMapping", err);
  } else {
    bool nueva = err != ERROR_ALREADY_EXISTS;  // a new section is all zero
    void* base = MapViewOfFile(mapa, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!base) {
      poner_error(error, tam_error, "MapViewOfFile", GetLastError());
    } else {
      // A mapping made by another build with another size cannot be resized.
      MEMORY_BASIC_INFORMATION info;
      if (VirtualQuery(base, &info, sizeof info) == 0 || info.RegionSize < tam) {
        poner_error(error, tam_error, "board mapping of another size", ERROR_INVALID_DATA);
        UnmapViewOfFile(base);
      } else if (!recordar(base, mapa)) {
        poner_error(error, tam_error, "too many boards attached", ERROR_TOO_MANY_OPEN_FILES);
        UnmapViewOfFile(base);
      } else {
        if (preparar) preparar(base, tam, nueva);
        m->base = base;
        m->tam = tam;
        ok = true;
      }
    }
    if (!ok) CloseHandle(mapa);
  }
  ReleaseMutex(cerrojo);
  CloseHandle(cerrojo);
  return ok;
}

void memoria_cerrar(MemoriaCompartida* m) {
  if (!m || !m->base) return;
  UnmapViewOfFile(m->base);
  HANDLE mapa = olvidar(m->base);
  if (mapa) CloseHandle(mapa);
  m->base = nullptr;
  m->tam = 0;
}

bool memoria_ruta_defecto(char* destino, size_t tam, char* error, size_t tam_error) {
  int n = snprintf(destino, tam, "Local\\io_tablero");
  if (n > 0 && static_cast<size_t>(n) < tam) return true;
  poner_error(error, tam_error, "name too long", ERROR_INSUFFICIENT_BUFFER);
  return false;
}

uint32_t memoria_pid() { return static_cast<uint32_t>(GetCurrentProcessId()); }

bool memoria_proceso_vivo(uint32_t pid) {
  if (pid == 0) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process id
  bool vivo = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return vivo;
}

int64_t memoria_reloj_ns() {
  static LARGE_INTEGER frecuencia = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  int64_t f = frecuencia.QuadPart;
  return (c.QuadPart / f) * 1000000000LL + (c.QuadPart % f) * 1000000000LL / f;
}

void memoria_ceder() {
  if (!SwitchToThread()) Sleep(0);
}
