// Linux side of plataforma.h: dlopen with our own search order.
#include "plataforma.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <sched.h>
#include <string>

namespace {

// Directory of the module (executable or shared library) that holds this function.
std::string directorio_modulo() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&directorio_modulo), &info) == 0 || !info.dli_fname)
    return std::string();
  std::string ruta = info.dli_fname;
  if (ruta.empty() || ruta[0] != '/') {
    // The main program may be reported by the name it was started with.
    char real[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    if (n <= 0) return std::string();
    real[n] = '\0';
    ruta = real;
  }
  std::string::size_type barra = ruta.rfind('/');
  return barra == std::string::npos ? std::string() : ruta.substr(0, barra);
}

std::string real(const std::string& ruta) {
  char buf[PATH_MAX];
  return realpath(ruta.c_str(), buf) ? std::string(buf) : std::string();
}

std::string directorio_de(const std::string& ruta) {
  std::string::size_type barra = ruta.rfind('/');
  return barra == std::string::npos ? std::string() : ruta.substr(0, barra);
}

// True when an empty or relative entry of LD_LIBRARY_PATH holds `archivo`.
bool hay_entrada_relativa_con(const char* archivo) {
  const char* ruta = getenv("LD_LIBRARY_PATH");
  if (!ruta) return false;
  std::string todo = ruta;
  std::string::size_type inicio = 0;
  for (;;) {
    std::string::size_type fin = todo.find_first_of(":;", inicio);
    std::string entrada = todo.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
    if (entrada.empty() || entrada[0] != '/') {
      std::string candidato = (entrada.empty() ? std::string(".") : entrada) + "/" + archivo;
      if (access(candidato.c_str(), F_OK) == 0) return true;
    }
    if (fin == std::string::npos) return false;
    inicio = fin + 1;
  }
}

}  // namespace

bool plataforma_nombre_archivo(const char* nombre, char* destino, int32_t tam) {
  if (!nombre || !destino || tam <= 0) return false;
  int n = snprintf(destino, static_cast<size_t>(tam), "lib%s.so", nombre);
  return n > 0 && n < tam;
}

MODULO plataforma_cargar(const char* nombre) {
  char archivo[256];
  if (!plataforma_nombre_archivo(nombre, archivo, sizeof archivo)) return nullptr;

  std::string propio = directorio_modulo();
  if (!propio.empty()) {
    std::string ruta = propio + "/" + archivo;
    if (access(ruta.c_str(), F_OK) == 0) {
      void* h = dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (h) return h;
    }
  }

  // The loader's own path. An empty or relative entry in LD_LIBRARY_PATH means the working
  // directory (or a place below it): a library found through one is refused before it is
  // loaded, since loading alone runs its constructors.
  if (hay_entrada_relativa_con(archivo)) return nullptr;
  void* h = dlopen(archivo, RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  struct link_map* mapa = nullptr;
  std::string cargado;
  if (dlinfo(h, RTLD_DI_LINKMAP, &mapa) == 0 && mapa && mapa->l_name) cargado = mapa->l_name;
  std::string dir_cargado = directorio_de(real(cargado));
  std::string dir_actual = real(".");
  bool desde_propio = !propio.empty() && dir_cargado == real(propio);
  if (cargado.empty() || cargado[0] != '/' || (dir_cargado == dir_actual && !desde_propio)) {
    dlclose(h);
    return nullptr;
  }
  return h;
}

PUNTO_ENTRADA plataforma_simbolo(MODULO modulo, const char* nombre) {
  if (!modulo || !nombre) return nullptr;
  void* p = dlsym(modulo, nombre);
  PUNTO_ENTRADA f;
  memcpy(&f, &p, sizeof f);
  return f;
}

void plataforma_liberar(MODULO modulo) {
  if (modulo) dlclose(modulo);
}

void plataforma_dormir(int32_t ms) {
  if (ms <= 0) {
    sched_yield();
    return;
  }
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&t, &t) != 0) {
  }
}

extern "C" int __cxa_atexit(void (*funcion)(void*), void* dato, void* modulo);
extern "C" void* __dso_handle;

namespace {

void llamar_al_salir(void* dato) {
  void (*funcion)(void);
  memcpy(&funcion, &dato, sizeof funcion);
  funcion();
}

}  // namespace

int plataforma_al_salir(void (*funcion)(void)) {
  // Tied to the module that holds this code (__dso_handle): it runs at dlclose of a shared
  // library, or at exit for the main program. Said explicitly rather than through atexit,
  // which a sanitizer runtime may take over without the module and run after dlclose.
  if (!funcion) return -1;
  void* dato;
  memcpy(&dato, &funcion, sizeof dato);
  return __cxa_atexit(llamar_al_salir, dato, &__dso_handle);
}

bool plataforma_proceso_terminando() { return false; }
