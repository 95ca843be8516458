// SPDX-License-Identifier: MIT
#include "fichas_red.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>

namespace {

// Keeps the table of tokens that the server accepts and a second table of recent failures per peer
// address. A token is hashed when it is added and again when it is presented, and only the two
// digests are compared. The tokens in use fill the first cuantas slots of fichas with no gaps,
// which the loops and the text form rely on. One mutex, cerrojo, guards both tables and the count,
// and it is not recursive, so a function that holds it must not call another one that takes it.
struct Ficha {
  unsigned char hash[32];
  RolFicha rol;
  std::string nombre;
};
Ficha fichas[FICHAS_MAXIMO];
int cuantas = 0;

struct Fallos {
  std::string direccion;
  int32_t seguidos;
  int64_t ultimo_ms;
};
constexpr int FALLOS_MAXIMO = 256;
// A slot not yet used has ultimo_ms 0, so it counts as the oldest and is taken before any address
// is forgotten.
Fallos fallos[FALLOS_MAXIMO];

std::mutex cerrojo;

void sha256(const void* datos, size_t n, unsigned char out[32]) {
  unsigned int largo = 0;
  EVP_Digest(datos, n, out, &largo, EVP_sha256(), nullptr);
}

std::string hex(const unsigned char* b, size_t n) {
  static const char digitos[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digitos[b[i] >> 4];
    s += digitos[b[i] & 15];
  }
  return s;
}

// The steady clock does not follow changes to the system time, so setting the clock neither
// forgives nor prolongs a run of failures.
int64_t ahora_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// i counts the signs and not the dashes: largo 8 with grupos gives nine characters, as in
// "abcd-efgh". The dashes count towards the 48 bytes that fichas_comprobar takes, so a grouped
// largo of 40, which makes 49 characters, would be refused there.
std::string fichas_nueva(int largo, bool grupos) {
  static const char alfabeto[] = "abcdefghjkmnpqrstuvwxyz23456789";  // 31 signs, no 0/o, 1/l/i
  std::string s;
  unsigned char b;
  for (int i = 0; i < largo;) {
    if (RAND_bytes(&b, 1) != 1) return "";
    if (b >= 248) continue;  // 248 = 8 * 31: keeps the choice uniform
    if (grupos && i > 0 && i % 4 == 0 && s.back() != '-') s += '-';
    s += alfabeto[b % 31];
    ++i;
  }
  return s;
}

// An empty token gives false too and uses no slot. Duplicates are not looked for: when the same
// token is added twice, the earlier entry decides its role and name.
bool fichas_anadir(const std::string& ficha, RolFicha rol, const std::string& nombre) {
  std::lock_guard<std::mutex> l(cerrojo);
  if (cuantas >= FICHAS_MAXIMO || ficha.empty()) return false;
  Ficha& f = fichas[cuantas++];
  sha256(ficha.data(), ficha.size(), f.hash);
  f.rol = rol;
  f.nombre = nombre;
  return true;
}

// Forgets the failures as well as the tokens, so each address starts again with no wait.
void fichas_vaciar() {
  std::lock_guard<std::mutex> l(cerrojo);
  cuantas = 0;
  for (Fallos& f : fallos) f = Fallos{};
}

void fichas_quitar_rol(RolFicha rol) {
  std::lock_guard<std::mutex> l(cerrojo);
  int k = 0;
  // Packs the kept entries towards the front in their old order. k never passes i, so no entry is
  // overwritten before it is read: roles 1, 2, 1, 3 without role 1 become 2, 3 and cuantas is 2.
  for (int i = 0; i < cuantas; ++i)
    if (fichas[i].rol != rol) fichas[k++] = fichas[i];
  cuantas = k;
}

RolFicha fichas_comprobar(const uint8_t* ficha, size_t n, std::string* nombre) {
  // The length is bounded before any hashing, so an oversized token costs nothing. *nombre is left
  // as it was whenever the result is FICHA_NINGUNA.
  if (n == 0 || n > 48) return FICHA_NINGUNA;
  unsigned char h[32];
  sha256(ficha, n, h);
  std::lock_guard<std::mutex> l(cerrojo);
  RolFicha rol = FICHA_NINGUNA;
  // CRYPTO_memcmp must stay on the left of the &&: with the role test first, the comparisons after
  // a match would be skipped.
  for (int i = 0; i < cuantas; ++i)  // every entry is compared: the time says nothing
    if (CRYPTO_memcmp(h, fichas[i].hash, 32) == 0 && rol == FICHA_NINGUNA) {
      rol = fichas[i].rol;
      if (nombre) *nombre = fichas[i].nombre;
    }
  return rol;
}

std::string fichas_texto() {
  std::lock_guard<std::mutex> l(cerrojo);
  std::string s;
  for (int i = 0; i < cuantas; ++i)
    s += std::to_string(fichas[i].rol) + " " + hex(fichas[i].hash, 32) + " " + fichas[i].nombre +
         "\n";
  return s;
}

// Adds to the tokens already there and does not empty the table first, so reading the same text
// twice fills two slots per token. The lock is taken for one line at a time, after parsing, and
// lines beyond FICHAS_MAXIMO are dropped.
void fichas_leer_texto(const std::string& texto) {
  std::istringstream in(texto);
  std::string linea;
  while (std::getline(in, linea)) {
    std::istringstream l(linea);
    int rol = 0;
    std::string h, nombre;
    if (!(l >> rol >> h >> nombre) || rol < FICHA_ALUMNO || rol > FICHA_ESPECTADOR ||
        h.size() != 64)
      continue;
    Ficha f;
    bool ok = true;
    for (int i = 0; i < 32 && ok; ++i) {
      char par[3] = {h[2 * i], h[2 * i + 1], 0};
      char* fin = nullptr;
      long v = std::strtol(par, &fin, 16);
      // strtol must have used both characters: "3f" gives 63, while "3g" stops after one and
      // rejects the whole line.
      ok = fin == par + 2;
      f.hash[i] = static_cast<unsigned char>(v);
    }
    if (!ok) continue;
    f.rol = static_cast<RolFicha>(rol);
    f.nombre = nombre.substr(0, 32);
    std::lock_guard<std::mutex> g(cerrojo);
    if (cuantas < FICHAS_MAXIMO) fichas[cuantas++] = f;
  }
}

// Only works out the wait; the caller has to do the waiting. One pass finds both the slot of this
// address and the oldest slot, in case the address is new.
int32_t fichas_fallo(const std::string& direccion, int32_t* seguidos) {
  std::lock_guard<std::mutex> l(cerrojo);
  int64_t t = ahora_ms();
  Fallos* f = nullptr;
  Fallos* viejo = &fallos[0];
  for (Fallos& x : fallos) {
    if (!x.direccion.empty() && x.direccion == direccion) f = &x;
    if (x.ultimo_ms < viejo->ultimo_ms) viejo = &x;
  }
  if (!f) {  // a new address takes the oldest slot
    f = viejo;
    *f = Fallos{direccion, 0, t};
  }
  if (t - f->ultimo_ms > 10 * 60 * 1000) f->seguidos = 0;  // forgotten after ten quiet minutes
  f->ultimo_ms = t;
  ++f->seguidos;
  if (seguidos) *seguidos = f->seguidos;
  if (f->seguidos <= 1) return 0;
  int32_t ms = 250;
  // The second failure in a row gives 250 ms, the third 500, the fourth 1000, and the seventh
  // reaches 8000. The test on ms ends the doubling there, so a long run cannot overflow it.
  for (int i = 2; i < f->seguidos && ms < 8000; ++i) ms *= 2;
  return ms > 8000 ? 8000 : ms;
}

// The slot keeps its address and time and only the run is cleared, so the next failure counts as
// the first and waits 0 ms.
void fichas_acierto(const std::string& direccion) {
  std::lock_guard<std::mutex> l(cerrojo);
  for (Fallos& x : fallos)
    if (x.direccion == direccion) x.seguidos = 0;
}
