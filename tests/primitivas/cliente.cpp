// SPDX-License-Identifier: MIT
#include "cliente.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

// Loads the primitives library into a table of function pointers, turns the simulated board's
// trace into short texts and joins both in a test fixture. SetUp prepares a board file of the
// test's own before it loads the library; TearDown unloads the library before it closes and
// removes that board. A test takes a mark, calls through the table and compares the accesses after
// the mark with the sequences spelled out here.
bool cliente_cargar(Cliente& c, std::string& error) {
  c = Cliente();
  c.h = dlopen(RUTA_PRIMITIVAS, RTLD_NOW | RTLD_LOCAL);
  if (!c.h) {
    const char* e = dlerror();
    error = e ? e : "dlopen";
    return false;
  }
  // The lookup goes on past a missing name, so `error` gathers them all, each after a space. The
  // library stays open on this failure until cliente_descargar closes it.
  bool bien = true;
#define PRIMITIVA(nombre) \
  { \
    void* p = dlsym(c.h, #nombre); \
    if (!p) { \
      error += " " #nombre; \
      bien = false; \
    } \
    std::memcpy(&c.nombre, &p, sizeof p); \
  }
#include "lista_primitivas.inc"
#undef PRIMITIVA
  return bien;
}

void cliente_descargar(Cliente& c) {
  if (c.h) dlclose(c.h);
  // With the handle null again, a second call closes nothing, as when TearDown follows a test that
  // unloaded the library itself.
  c = Cliente();
}

namespace {

int buscar(struct dl_phdr_info* info, size_t, void* dato) {
  const char* fragmento = static_cast<const char*>(dato);
  // A non-zero result stops dl_iterate_phdr and becomes its return value, which mapeada tests.
  return info->dlpi_name && std::strstr(info->dlpi_name, fragmento) ? 1 : 0;
}

}  // namespace

bool mapeada(const char* fragmento) {
  return dl_iterate_phdr(buscar, const_cast<char*>(fragmento)) != 0;
}

std::vector<std::string> accesos_desde(uint32_t desde) {
  std::vector<AccesoPuerto> crudo(1 << 16);
  uint32_t n = tablero_traza(crudo.data(), static_cast<uint32_t>(crudo.size()), desde);
  std::vector<std::string> texto;
  for (uint32_t i = 0; i < n; ++i) {
    const AccesoPuerto& a = crudo[i];
    if (a.escritura)
      texto.push_back("W" + std::to_string(a.puerto) + ":" + std::to_string(a.valor));
    else
      texto.push_back("R" + std::to_string(a.puerto));
  }
  return texto;
}

std::vector<std::string> escritura_salida(int32_t octeto) {
  return {"W890:7", "W888:" + std::to_string(octeto)};
}

std::vector<std::string> lectura_digital() { return {"W890:3", "R889", "W890:1", "R889"}; }

std::vector<std::string> lectura_analogica(int32_t mascara) {
  std::string m = "W888:" + std::to_string(mascara);
  return {"W890:5", m, "W890:8", "W890:2", "R889", "W890:5", m, "W890:8", "W890:0", "R889"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

#include <unistd.h>

void PruebaCliente::SetUp() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string nombre = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised names carry slashes, which a path would take for directories:
  // Primitivas/Rechazos becomes Primitivas_Rechazos.
  for (char& ch : nombre)
    if (ch == '/') ch = '_';
  ruta_tablero = std::string(DIR_TABLEROS) + "/" + nombre + "." + std::to_string(getpid()) +
                 ".tablero";
  unlink(ruta_tablero.c_str());
  // Both copies of the board code, ours and libio.so's, attach to this file.
  setenv("IO_SIM_FILE", ruta_tablero.c_str(), 1);
  ASSERT_TRUE(tablero_abrir(ruta_tablero.c_str()));
  tablero_modelo(false);
  tablero_rachas(false);  // the tests count every access
  tablero_reiniciar();
  ASSERT_FALSE(mapeada("/libio.so")) << "io is still mapped from an earlier test";
  std::string error;
  ASSERT_TRUE(cliente_cargar(p, error)) << error;
}

void PruebaCliente::TearDown() {
  cliente_descargar(p);
  tablero_cerrar();
  unlink(ruta_tablero.c_str());
}

void PruebaCliente::recargar() {
  cliente_descargar(p);
  std::string error;
  ASSERT_TRUE(cliente_cargar(p, error)) << error;
}
