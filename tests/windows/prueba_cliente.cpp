// SPDX-License-Identifier: MIT
// A Windows client of primitivas_talda.dll, as an outside program uses it: loads the DLL by
// name, looks every primitive up by name and by ordinal, calls each one through a plain
// __stdcall pointer with the stack pointer checked around the call, and compares what
// reached the port with the simulated board's trace (the board is compiled in here and
// attaches to the same mapping as io.dll, through IO_SIM_FILE).
//   cliente_prueba.exe             the whole run; exit code 0 when every check holds
//   cliente_prueba.exe hijo N      loads the DLL, CONECTA(N), exits with VS_INT
//   cliente_prueba.exe plantado    one primitive; fails when io.dll came from the cwd
//   cliente_prueba.exe cargar X    LoadLibraryA(X) with the default search; 0 when loaded
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tablero.h"

namespace {

int fallos = 0;
int comprobaciones = 0;

void comprobar(bool ok, const char* que, const std::string& detalle = std::string()) {
  ++comprobaciones;
  if (ok) return;
  ++fallos;
  printf("FALLO: %s%s%s\n", que, detalle.empty() ? "" : ": ", detalle.c_str());
  fflush(stdout);
}

struct Primitiva {
  const char* nombre;
  int ordinal;
  int argumentos;  // 0 or 1 (one 32-bit slot)
};

const Primitiva PRIMITIVAS[] = {
    {"APAGA", 1, 1},       {"CONECTA", 2, 1},     {"CONECTADO_INT", 3, 1}, {"CONECTAR", 4, 0},
    {"DESCONECTA", 5, 1},  {"DESCONECTAR", 6, 0}, {"EnviaOcteto", 7, 1},   {"EsperaOff", 8, 1},
    {"EsperaOn", 9, 1},    {"M", 10, 1},          {"M1", 11, 1},           {"M2", 12, 1},
    {"M3", 13, 1},         {"M4", 14, 1},         {"M_INT", 15, 1},        {"SALIDA", 16, 1},
    {"SALIDA_INT", 17, 1}, {"SAW", 18, 0},        {"SAX", 19, 0},          {"SAY", 20, 0},
    {"SAZ", 21, 0},        {"SA_INT", 22, 1},     {"SD", 23, 1},           {"SD_INT", 24, 1},
    {"VE_INT", 25, 0},     {"VS_INT", 26, 0},     {"entrada", 28, 1},      {"leeanalogica", 29, 1},
    {"segundos", 30, 1},
};
const int N_PRIMITIVAS = sizeof PRIMITIVAS / sizeof PRIMITIVAS[0];

HMODULE dll = nullptr;
FARPROC por_nombre[N_PRIMITIVAS];
int llamadas_equilibradas[N_PRIMITIVAS];

int indice(const char* nombre) {
  for (int i = 0; i < N_PRIMITIVAS; ++i)
    if (strcmp(PRIMITIVAS[i].nombre, nombre) == 0) return i;
  return -1;
}

// Calls f with 0, 1 or 2 32-bit arguments pushed right to left, as a __stdcall caller
// does, and measures ESP right before the pushes and right after the return. A callee that
// removes the wrong number of bytes leaves a difference (the stack is put back, so the run
// goes on).
uint32_t llamar_crudo(FARPROC f, int argumentos, uint32_t arg, int32_t* desvio, uint32_t arg2 = 0) {
  // ESI (kept by the callee) holds ESP from before the pushes; afterwards it becomes
  // before - after, and adding it back puts the stack where it was.
  uint32_t r, antes_menos_despues, basura_c, basura_d;
  if (argumentos == 0) {
    __asm__ __volatile__(
        "movl %%esp, %%esi\n\t"
        "call *%[f]\n\t"
        "subl %%esp, %%esi\n\t"
        "addl %%esi, %%esp\n\t"
        : "=a"(r), "=&S"(antes_menos_despues), "=c"(basura_c), "=d"(basura_d)
        : [f] "r"(f)
        : "memory", "cc");
  } else if (argumentos == 1) {
    __asm__ __volatile__(
        "movl %%esp, %%esi\n\t"
        "pushl %[a]\n\t"
        "call *%[f]\n\t"
        "subl %%esp, %%esi\n\t"
        "addl %%esi, %%esp\n\t"
        : "=a"(r), "=&S"(antes_menos_despues), "=c"(basura_c), "=d"(basura_d)
        : [f] "r"(f), [a] "r"(arg)
        : "memory", "cc");
  } else {
    __asm__ __volatile__(
        "movl %%esp, %%esi\n\t"
        "pushl %[b]\n\t"
        "pushl %[a]\n\t"
        "call *%[f]\n\t"
        "subl %%esp, %%esi\n\t"
        "addl %%esi, %%esp\n\t"
        : "=a"(r), "=&S"(antes_menos_despues), "=c"(basura_c), "=d"(basura_d)
        : [f] "r"(f), [a] "r"(arg), [b] "r"(arg2)
        : "memory", "cc");
  }
  (void)basura_c;
  (void)basura_d;
  *desvio = -static_cast<int32_t>(antes_menos_despues);
  return r;
}

uint32_t llamar(const char* nombre, uint32_t arg = 0) {
  int i = indice(nombre);
  if (i < 0 || !por_nombre[i]) {
    comprobar(false, "call of a primitive that was not found", nombre);
    return 0;
  }
  int32_t desvio = 0;
  uint32_t r = llamar_crudo(por_nombre[i], PRIMITIVAS[i].argumentos, arg, &desvio);
  char det[96];
  snprintf(det, sizeof det, "%s: ESP moved by %ld bytes", nombre, static_cast<long>(desvio));
  comprobar(desvio == 0, "stack balanced after the call", det);
  if (desvio == 0) ++llamadas_equilibradas[i];
  return r;
}

uint32_t bits_de(float x) {
  uint32_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}
uint32_t puntero(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The accesses since `desde`, as "W890=7 W888=90 R889=112".
std::string traza_desde(uint32_t desde) {
  static AccesoPuerto buf[4096];
  uint32_t n = tablero_traza(buf, 4096, desde);
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    char paso[24];
    snprintf(paso, sizeof paso, "%s%c%u=%u", s.empty() ? "" : " ", buf[i].escritura ? 'W' : 'R',
             static_cast<unsigned>(buf[i].puerto), static_cast<unsigned>(buf[i].valor));
    s += paso;
  }
  return s;
}

std::string modulo_io() {
  HMODULE h = GetModuleHandleA("io.dll");
  if (!h) return std::string();
  char ruta[MAX_PATH];
  DWORD n = GetModuleFileNameA(h, ruta, sizeof ruta);
  return n ? std::string(ruta, n) : std::string("?");
}

// The folder of a loaded module (the program's own for nullptr), with its trailing '\\'.
std::string directorio_de(HMODULE m) {
  char ruta[MAX_PATH];
  DWORD n = GetModuleFileNameA(m, ruta, sizeof ruta);
  std::string s(ruta, n);
  return s.substr(0, s.rfind('\\') + 1);
}

bool cargar_dll() {
  dll = LoadLibraryA("primitivas_talda.dll");
  if (!dll) return false;
  for (int i = 0; i < N_PRIMITIVAS; ++i) por_nombre[i] = GetProcAddress(dll, PRIMITIVAS[i].nombre);
  return true;
}

// io.dll's thirteen entry points, called as the board layer calls them: __stdcall, each
// removing its own arguments. Port 0x300 is no register of the board (an empty bus).
void entradas_io(HMODULE io) {
  struct Entrada {
    const char* nombre;
    int argumentos;
  };
  const Entrada ENTRADAS[] = {
      {"PortOut", 2},           {"PortWordOut", 2}, {"PortDWordOut", 2},   {"PortIn", 1},
      {"PortWordIn", 1},        {"PortDWordIn", 1}, {"SetPortBit", 2},     {"ClrPortBit", 2},
      {"NotPortBit", 2},        {"GetPortBit", 2},  {"RightPortShift", 2}, {"LeftPortShift", 2},
      {"IsDriverInstalled", 0},
  };
  for (const Entrada& e : ENTRADAS) {
    FARPROC f = GetProcAddress(io, e.nombre);
    comprobar(f != nullptr, "io.dll exports", e.nombre);
    if (!f) continue;
    int32_t desvio = 0;
    llamar_crudo(f, e.argumentos, 0x300, &desvio, 1);
    char det[96];
    snprintf(det, sizeof det, "io.dll %s: ESP moved by %ld bytes", e.nombre,
             static_cast<long>(desvio));
    comprobar(desvio == 0, "stack balanced after the call", det);
  }
  comprobar(GetProcAddress(io, "PortOut@8") == nullptr &&
                GetProcAddress(io, "_PortOut@8") == nullptr,
            "io.dll exports no decorated name");
  // PortOut takes the low 8 bits of its value; PortIn gives the register.
  int32_t desvio = 0;
  uint32_t desde = tablero_ultimo_orden();
  llamar_crudo(GetProcAddress(io, "PortOut"), 2, 890, &desvio, 7);
  llamar_crudo(GetProcAddress(io, "PortOut"), 2, 888, &desvio, 0x1A5);
  uint32_t leido = llamar_crudo(GetProcAddress(io, "PortIn"), 1, 888, &desvio) & 0xFF;
  std::string t = traza_desde(desde);
  comprobar(t == "W890=7 W888=165 R888=165", "io.dll PortOut/PortIn reach the board", t);
  comprobar(leido == 165 && tablero_salidas() == 165, "io.dll PortOut 0x1A5 latches 165",
            std::to_string(leido));
  comprobar(llamar_crudo(GetProcAddress(io, "IsDriverInstalled"), 0, 0, &desvio) == 1,
            "io.dll IsDriverInstalled with the board attached");
}

// ---- The table of board cases ----

enum Preparar { NADA, SALIDA_0, SALIDA_1, SALIDA_255, SALIDA_5 };

struct Caso {
  const char* titulo;
  Preparar antes;  // output byte written first (with SALIDA), or nothing
  int entradas;    // inputs set on the board (1 = active), -1 leaves them
  int analog[4];   // analog channels 1..4 set on the board, -1 leaves them
  const char* primitiva;
  uint32_t argumento;
  const char* traza;  // the accesses the call makes, in order
  int64_t resultado;  // -1: no result to check
  int salidas;        // the output latch afterwards, -1: not checked
  int sombra;         // VS_INT afterwards, -1: not checked
};

const int SIN = -1;
// Status bytes the board gives for a digital-input read (bits 3..6, active = 0).
// Inputs 1 and 8 active: 0x70 under control 3, 0x38 under control 1.
const Caso CASOS[] = {
    // Output writes: control 7, then the whole byte.
    {"SALIDA 90", SALIDA_0, SIN, {SIN, SIN, SIN, SIN}, "SALIDA", 90, "W890=7 W888=90", SIN, 90, 90},
    {"EnviaOcteto 255",
     SALIDA_0,
     SIN,
     {SIN, SIN, SIN, SIN},
     "EnviaOcteto",
     255,
     "W890=7 W888=255",
     SIN,
     255,
     255},
    {"SALIDA 256 refused", SALIDA_5, SIN, {SIN, SIN, SIN, SIN}, "SALIDA", 256, "", SIN, 5, 5},
    {"SALIDA -1 refused",
     SALIDA_5,
     SIN,
     {SIN, SIN, SIN, SIN},
     "SALIDA",
     0xFFFFFFFFu,
     "",
     SIN,
     5,
     5},
    {"CONECTAR",
     SALIDA_0,
     SIN,
     {SIN, SIN, SIN, SIN},
     "CONECTAR",
     0,
     "W890=7 W888=255",
     SIN,
     255,
     255},
    {"DESCONECTAR",
     SALIDA_255,
     SIN,
     {SIN, SIN, SIN, SIN},
     "DESCONECTAR",
     0,
     "W890=7 W888=0",
     SIN,
     0,
     0},
    {"CONECTA 3", SALIDA_0, SIN, {SIN, SIN, SIN, SIN}, "CONECTA", 3, "W890=7 W888=4", SIN, 4, 4},
    {"CONECTA 1 already on",
     SALIDA_1,
     SIN,
     {SIN, SIN, SIN, SIN},
     "CONECTA",
     1,
     "W890=7 W888=1",
     SIN,
     1,
     1},
    {"CONECTA 9 refused", SALIDA_1, SIN, {SIN, SIN, SIN, SIN}, "CONECTA", 9, "", SIN, 1, 1},
    {"CONECTA 0 refused", SALIDA_1, SIN, {SIN, SIN, SIN, SIN}, "CONECTA", 0, "", SIN, 1, 1},
    {"DESCONECTA 8",
     SALIDA_255,
     SIN,
     {SIN, SIN, SIN, SIN},
     "DESCONECTA",
     8,
     "W890=7 W888=127",
     SIN,
     127,
     127},
    {"APAGA 1",
     SALIDA_255,
     SIN,
     {SIN, SIN, SIN, SIN},
     "APAGA",
     1,
     "W890=7 W888=254",
     SIN,
     254,
     254},
    // Motor codes: the line that goes off is written first.
    {"M1 D from I",
     SALIDA_1,
     SIN,
     {SIN, SIN, SIN, SIN},
     "M1",
     'D',
     "W890=7 W888=0 W890=7 W888=2",
     SIN,
     2,
     2},
    {"M2 I",
     SALIDA_0,
     SIN,
     {SIN, SIN, SIN, SIN},
     "M2",
     'I',
     "W890=7 W888=0 W890=7 W888=4",
     SIN,
     4,
     4},
    {"M3 P",
     SALIDA_255,
     SIN,
     {SIN, SIN, SIN, SIN},
     "M3",
     'P',
     "W890=7 W888=239 W890=7 W888=207",
     SIN,
     207,
     207},
    {"M4 D",
     SALIDA_0,
     SIN,
     {SIN, SIN, SIN, SIN},
     "M4",
     'D',
     "W890=7 W888=0 W890=7 W888=128",
     SIN,
     128,
     128},
    {"M1 0x144 acts as D",
     SALIDA_0,
     SIN,
     {SIN, SIN, SIN, SIN},
     "M1",
     0x144,
     "W890=7 W888=0 W890=7 W888=2",
     SIN,
     2,
     2},
    {"M1 d refused", SALIDA_1, SIN, {SIN, SIN, SIN, SIN}, "M1", 'd', "", SIN, 1, 1},
    {"M D x I P",
     SALIDA_0,
     SIN,
     {SIN, SIN, SIN, SIN},
     "M",
     0 /* codes below */,
     "W890=7 W888=0 W890=7 W888=2 W890=7 W888=2 W890=7 W888=18 W890=7 W888=18 W890=7 W888=18",
     SIN,
     18,
     18},
    // Digital reads: control 3, status, control 1, status.
    {"VE_INT inputs 1 and 8",
     NADA,
     0x81,
     {SIN, SIN, SIN, SIN},
     "VE_INT",
     0,
     "W890=3 R889=112 W890=1 R889=56",
     129,
     SIN,
     SIN},
    {"VE_INT none active",
     NADA,
     0x00,
     {SIN, SIN, SIN, SIN},
     "VE_INT",
     0,
     "W890=3 R889=120 W890=1 R889=120",
     0,
     SIN,
     SIN},
    {"SD 8",
     NADA,
     0x81,
     {SIN, SIN, SIN, SIN},
     "SD",
     8,
     "W890=3 R889=112 W890=1 R889=56",
     1,
     SIN,
     SIN},
    {"SD 2",
     NADA,
     0x81,
     {SIN, SIN, SIN, SIN},
     "SD",
     2,
     "W890=3 R889=112 W890=1 R889=56",
     0,
     SIN,
     SIN},
    {"SD 0",
     NADA,
     0x00,
     {SIN, SIN, SIN, SIN},
     "SD",
     0,
     "W890=3 R889=120 W890=1 R889=120",
     1,
     SIN,
     SIN},
    {"SD 9", NADA, 0xFF, {SIN, SIN, SIN, SIN}, "SD", 9, "W890=3 R889=0 W890=1 R889=0", 0, SIN, SIN},
    {"entrada 1",
     NADA,
     0x81,
     {SIN, SIN, SIN, SIN},
     "entrada",
     1,
     "W890=3 R889=112 W890=1 R889=56",
     1,
     SIN,
     SIN},
    {"EsperaOn 1 already active",
     NADA,
     0x01,
     {SIN, SIN, SIN, SIN},
     "EsperaOn",
     1,
     "W890=3 R889=112 W890=1 R889=120",
     SIN,
     SIN,
     SIN},
    {"EsperaOff 2 already inactive",
     NADA,
     0x01,
     {SIN, SIN, SIN, SIN},
     "EsperaOff",
     2,
     "W890=3 R889=112 W890=1 R889=120",
     SIN,
     SIN,
     SIN},
    {"EsperaOn 9 returns at once",
     NADA,
     0x00,
     {SIN, SIN, SIN, SIN},
     "EsperaOn",
     9,
     "",
     SIN,
     SIN,
     SIN},
    {"EsperaOff 0 returns at once",
     NADA,
     0xFF,
     {SIN, SIN, SIN, SIN},
     "EsperaOff",
     0,
     "",
     SIN,
     SIN,
     SIN},
    // Analog reads: both halves select again; no bit inverted.
    {"leeanalogica 1 raw 165",
     NADA,
     SIN,
     {165, 0, 0, 0},
     "leeanalogica",
     1,
     "W890=5 W888=1 W890=8 W890=2 R889=40 W890=5 W888=1 W890=8 W890=0 R889=80",
     165,
     SIN,
     SIN},
    {"leeanalogica 3 sends mask 3",
     NADA,
     SIN,
     {165, 0, 0, 0},
     "leeanalogica",
     3,
     "W890=5 W888=3 W890=8 W890=2 R889=40 W890=5 W888=3 W890=8 W890=0 R889=80",
     165,
     SIN,
     SIN},
    {"leeanalogica 4 raw 255",
     NADA,
     SIN,
     {0, 0, 255, 0},
     "leeanalogica",
     4,
     "W890=5 W888=4 W890=8 W890=2 R889=120 W890=5 W888=4 W890=8 W890=0 R889=120",
     255,
     SIN,
     SIN},
    {"leeanalogica 0 refused", NADA, SIN, {165, 0, 0, 0}, "leeanalogica", 0, "", 0, SIN, SIN},
    {"leeanalogica 5 refused", NADA, SIN, {165, 0, 0, 0}, "leeanalogica", 5, "", 0, SIN, SIN},
    // Volts: (raw * 5) / 256.
    {"SAW 255 -> 4",
     NADA,
     SIN,
     {255, 52, 51, 154},
     "SAW",
     0,
     "W890=5 W888=1 W890=8 W890=2 R889=120 W890=5 W888=1 W890=8 W890=0 R889=120",
     4,
     SIN,
     SIN},
    {"SAX 52 -> 1",
     NADA,
     SIN,
     {255, 52, 51, 154},
     "SAX",
     0,
     "W890=5 W888=2 W890=8 W890=2 R889=32 W890=5 W888=2 W890=8 W890=0 R889=24",
     1,
     SIN,
     SIN},
    {"SAY 51 -> 0",
     NADA,
     SIN,
     {255, 52, 51, 154},
     "SAY",
     0,
     "W890=5 W888=4 W890=8 W890=2 R889=24 W890=5 W888=4 W890=8 W890=0 R889=24",
     0,
     SIN,
     SIN},
    {"SAZ 154 -> 3",
     NADA,
     SIN,
     {255, 52, 51, 154},
     "SAZ",
     0,
     "W890=5 W888=8 W890=8 W890=2 R889=80 W890=5 W888=8 W890=8 W890=0 R889=72",
     3,
     SIN,
     SIN},
};

void preparar(const Caso& c) {
  switch (c.antes) {
    case NADA: break;
    case SALIDA_0: llamar("SALIDA", 0); break;
    case SALIDA_1: llamar("SALIDA", 1); break;
    case SALIDA_255: llamar("SALIDA", 255); break;
    case SALIDA_5: llamar("SALIDA", 5); break;
  }
  if (c.entradas >= 0) tablero_poner_entradas(static_cast<uint8_t>(c.entradas));
  for (int k = 0; k < 4; ++k)
    if (c.analog[k] >= 0) tablero_poner_analogica(k + 1, static_cast<uint8_t>(c.analog[k]));
}

void caso(const Caso& c) {
  preparar(c);
  static const uint8_t codigos_m[4] = {'D', 'x', 'I', 'P'};
  uint32_t arg = strcmp(c.primitiva, "M") == 0 ? puntero(codigos_m) : c.argumento;
  uint32_t desde = tablero_ultimo_orden();
  int32_t r = static_cast<int32_t>(llamar(c.primitiva, arg));
  std::string t = traza_desde(desde);
  comprobar(t == c.traza, c.titulo, "trace \"" + t + "\", expected \"" + c.traza + "\"");
  char det[64];
  if (c.resultado != SIN) {
    snprintf(det, sizeof det, "result %ld, expected %ld", static_cast<long>(r),
             static_cast<long>(c.resultado));
    comprobar(r == c.resultado, c.titulo, det);
  }
  if (c.salidas != SIN) {
    snprintf(det, sizeof det, "board outputs %u, expected %d", tablero_salidas(), c.salidas);
    comprobar(tablero_salidas() == c.salidas, c.titulo, det);
  }
  if (c.sombra != SIN) {
    uint32_t antes = tablero_ultimo_orden();
    int32_t s = static_cast<int32_t>(llamar("VS_INT"));
    snprintf(det, sizeof det, "VS_INT %ld, expected %d", static_cast<long>(s), c.sombra);
    comprobar(s == c.sombra, c.titulo, det);
    comprobar(tablero_ultimo_orden() == antes, "VS_INT touches no port", c.titulo);
  }
}

std::string lista(const int32_t* v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}

// Reports read the shadow only.
void informes(const char* cuando, const char* m_int, const char* conectado,
              const char* salida_int) {
  uint32_t desde = tablero_ultimo_orden();
  uint8_t m[5] = {0, 0, 0, 0, 0};
  llamar("M_INT", puntero(m));
  comprobar(std::string(reinterpret_cast<char*>(m)) == m_int, "M_INT",
            std::string(cuando) + ": got " + reinterpret_cast<char*>(m));
  uint8_t c[4] = {9, 9, 9, 9};
  llamar("CONECTADO_INT", puntero(c));
  int32_t ci[4] = {c[0], c[1], c[2], c[3]};
  comprobar(lista(ci, 4) == conectado, "CONECTADO_INT",
            std::string(cuando) + ": got " + lista(ci, 4));
  int32_t s[8];
  for (int32_t& x : s) x = 9;
  llamar("SALIDA_INT", puntero(s));
  comprobar(lista(s, 8) == salida_int, "SALIDA_INT", std::string(cuando) + ": got " + lista(s, 8));
  comprobar(tablero_ultimo_orden() == desde, "reports touch no port", cuando);
}

DWORD WINAPI activar_entrada_3_tarde(LPVOID) {
  Sleep(300);
  tablero_poner_entrada(3, true);
  return 0;
}

int hijo(int linea) {
  if (!cargar_dll()) return 100;
  llamar("CONECTA", static_cast<uint32_t>(linea));
  return static_cast<int>(llamar("VS_INT"));
}

int ejecutar_hijo(int linea) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  char orden[MAX_PATH + 32];
  snprintf(orden, sizeof orden, "\"%s\" hijo %d", exe, linea);
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(nullptr, orden, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  WaitForSingleObject(pi.hProcess, 30000);
  DWORD codigo = 0;
  GetExitCodeProcess(pi.hProcess, &codigo);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(codigo);
}

// Run from a working directory that holds a planted io.dll: the binding must not take it.
int plantado() {
  if (!cargar_dll()) {
    printf("FALLO: primitivas_talda.dll not loaded\n");
    return 1;
  }
  llamar("SALIDA", 3);
  std::string io = modulo_io();
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  std::string dir_actual = std::string(cwd) + "\\";
  printf("io.dll: %s\n", io.empty() ? "(not loaded)" : io.c_str());
  bool del_cwd = !io.empty() && _strnicmp(io.c_str(), dir_actual.c_str(), dir_actual.size()) == 0 &&
                 io.find('\\', dir_actual.size()) == std::string::npos;
  if (del_cwd) {
    printf("FALLO: io.dll loaded from the current directory %s\n", cwd);
    return 1;
  }
  return fallos ? 1 : 0;
}

int prueba_completa() {
  if (!tablero_abrir(nullptr)) {
    printf("FALLO: simulated board not attached\n");
    return 1;
  }
  printf("board: %s\n", tablero_ruta());
  tablero_reiniciar();
  tablero_modelo(false);

  // Loading touches no port and does not bind io.
  uint32_t al_principio = tablero_ultimo_orden();
  comprobar(modulo_io().empty(), "io.dll not loaded before primitivas_talda.dll");
  comprobar(cargar_dll(), "LoadLibraryA(\"primitivas_talda.dll\")");
  if (!dll) return 1;
  comprobar(modulo_io().empty(), "loading primitivas_talda.dll does not load io.dll");
  comprobar(tablero_ultimo_orden() == al_principio, "loading touches no port");

  // Every primitive by name and by ordinal: the same address.
  for (int i = 0; i < N_PRIMITIVAS; ++i) {
    const Primitiva& p = PRIMITIVAS[i];
    FARPROC por_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(p.ordinal));
    char det[96];
    snprintf(det, sizeof det, "%s (ordinal %d)", p.nombre, p.ordinal);
    comprobar(por_nombre[i] != nullptr, "found by name", det);
    comprobar(por_ordinal != nullptr && por_ordinal == por_nombre[i], "same address by ordinal",
              det);
  }
  comprobar(GetProcAddress(dll, MAKEINTRESOURCEA(27)) == nullptr, "ordinal 27 belongs to nothing");
  comprobar(GetProcAddress(dll, MAKEINTRESOURCEA(31)) == nullptr, "no ordinal 31");
  const char* ausentes[] = {
      "m1",        "sa_int",      "SEGUNDOS",       "M1@4",          "_M1@4",        "SALIDA@4",
      "LoadIODLL", "UnloadIODLL", "SALIDA_DIGITAL", "ACTIVA_SALIDA", "estado_motor", "DllMain"};
  for (const char* n : ausentes) comprobar(GetProcAddress(dll, n) == nullptr, "not exported", n);

  // Right after load: the shadow is 0; the first primitive binds io, next to the DLL (the
  // program sits in a folder of its own and finds the DLL on PATH).
  comprobar(llamar("VS_INT") == 0, "VS_INT right after load is 0");
  comprobar(tablero_ultimo_orden() == al_principio, "VS_INT touches no port");
  std::string io = modulo_io();
  comprobar(!io.empty(), "the first primitive binds io.dll");
  comprobar(_stricmp(io.c_str(), (directorio_de(dll) + "io.dll").c_str()) == 0,
            "io.dll from the directory of primitivas_talda.dll", io);
  informes("after load", "PPPP", "0,0,0,0", "0,0,0,0,0,0,0,0");
  entradas_io(GetModuleHandleA("io.dll"));

  for (const Caso& c : CASOS) caso(c);

  llamar("SALIDA", 5);
  informes("after SALIDA 5", "IIPP", "1,1,0,0", "1,0,1,0,0,0,0,0");
  llamar("SALIDA", 10);
  informes("after SALIDA 10", "DDPP", "1,1,0,0", "0,1,0,1,0,0,0,0");
  llamar("SALIDA", 3);
  informes("after SALIDA 3", "PPPP", "0,0,0,0", "1,1,0,0,0,0,0,0");

  // All eight inputs, and four volts, from one read each / four reads in mask order.
  tablero_poner_entradas(0x81);
  int32_t marcas[8];
  uint32_t desde = tablero_ultimo_orden();
  llamar("SD_INT", puntero(marcas));
  comprobar(lista(marcas, 8) == "1,0,0,0,0,0,0,1", "SD_INT inputs 1 and 8", lista(marcas, 8));
  comprobar(traza_desde(desde) == "W890=3 R889=112 W890=1 R889=56", "SD_INT makes one read",
            traza_desde(desde));
  const uint8_t crudos[4] = {255, 52, 51, 154};
  for (int k = 0; k < 4; ++k) tablero_poner_analogica(k + 1, crudos[k]);
  int32_t voltios[4];
  desde = tablero_ultimo_orden();
  llamar("SA_INT", puntero(voltios));
  comprobar(lista(voltios, 4) == "4,1,0,3", "SA_INT", lista(voltios, 4));
  std::string t = traza_desde(desde), mascaras;
  for (size_t p = t.find("W888="); p != std::string::npos; p = t.find("W888=", p + 1))
    mascaras += t.substr(p + 5, t.find(' ', p) - p - 5) + " ";
  comprobar(mascaras == "1 1 2 2 4 4 8 8 ", "SA_INT masks in order 1, 2, 4, 8", mascaras);

  // EsperaOn waits until the input turns active (set from another thread).
  tablero_poner_entradas(0);
  HANDLE hilo = CreateThread(nullptr, 0, activar_entrada_3_tarde, nullptr, 0, nullptr);
  DWORD t0 = GetTickCount();
  llamar("EsperaOn", 3);
  DWORD esperado = GetTickCount() - t0;
  WaitForSingleObject(hilo, INFINITE);
  CloseHandle(hilo);
  comprobar(esperado >= 200, "EsperaOn waited for input 3", std::to_string(esperado) + " ms");
  comprobar(llamar("SD", 3) == 1, "input 3 active after EsperaOn");

  // segundos: whole seconds only, and no port access.
  desde = tablero_ultimo_orden();
  t0 = GetTickCount();
  llamar("segundos", bits_de(0.5f));
  DWORD medio = GetTickCount() - t0;
  t0 = GetTickCount();
  llamar("segundos", bits_de(1.9f));
  DWORD uno = GetTickCount() - t0;
  comprobar(medio < 500, "segundos 0.5 does not wait", std::to_string(medio) + " ms");
  comprobar(uno >= 950, "segundos 1.9 waits one second", std::to_string(uno) + " ms");
  comprobar(tablero_ultimo_orden() == desde, "segundos touches no port");

  // Two processes, one board, a shadow each.
  llamar("SALIDA", 0);
  llamar("CONECTA", 1);
  int sombra_hijo = ejecutar_hijo(2);
  comprobar(sombra_hijo == 2, "the other process's VS_INT after its CONECTA 2",
            std::to_string(sombra_hijo));
  comprobar(tablero_salidas() == 2, "board after the other process's CONECTA 2: line 2 only",
            std::to_string(tablero_salidas()));
  comprobar(llamar("VS_INT") == 1, "this process's VS_INT is still 1");

  // Every primitive was called at least once with a balanced stack.
  for (int i = 0; i < N_PRIMITIVAS; ++i)
    comprobar(llamadas_equilibradas[i] > 0, "called with a balanced stack", PRIMITIVAS[i].nombre);

  // Unload: io is given back, the board keeps its outputs; a new load starts at shadow 0.
  llamar("SALIDA", 77);
  uint32_t antes_de_descargar = tablero_ultimo_orden();
  comprobar(FreeLibrary(dll) != 0, "FreeLibrary(primitivas_talda.dll)");
  comprobar(modulo_io().empty(), "unloading primitivas_talda.dll releases io.dll", modulo_io());
  comprobar(tablero_salidas() == 77 && tablero_ultimo_orden() == antes_de_descargar,
            "unloading leaves the board as it was");
  comprobar(cargar_dll(), "loading primitivas_talda.dll again");
  comprobar(llamar("VS_INT") == 0, "VS_INT after a new load is 0");
  comprobar(tablero_salidas() == 77, "the board still shows 77");

  // The process ends with the DLL loaded: the release at exit must not call FreeLibrary
  // under the loader lock (a hang here is the fault).
  printf("%d checks, %d failed\n", comprobaciones, fallos);
  return fallos ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc >= 3 && strcmp(argv[1], "hijo") == 0) return hijo(atoi(argv[2]));
  if (argc >= 2 && strcmp(argv[1], "plantado") == 0) return plantado();
  if (argc >= 3 && strcmp(argv[1], "cargar") == 0) return LoadLibraryA(argv[2]) ? 0 : 1;
  return prueba_completa();
}
