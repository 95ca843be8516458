// SPDX-License-Identifier: MIT
#include "traza_exportar.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "traza_decodificar.h"

namespace {

// A process name as one field: no tab, newline or other control character in it.
std::string nombre_limpio(const char* proceso) {
  std::string s;
  // Reading ends at a zero byte or after 16 bytes, so a name of 16 bytes needs no terminator.
  for (int i = 0; i < 16 && proceso[i]; ++i) {
    // Unsigned, so that bytes from 0x80 up do not compare as negative and turn into '?': they pass
    // through unchanged.
    unsigned char c = static_cast<unsigned char>(proceso[i]);
    s += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  return s.empty() ? "?" : s;
}

std::string segundos(int64_t ns) {
  // Rounded to the microsecond: 1500000 ns gives "0.001500". The exact instant is in the clock_ns
  // column of the table and of the CSV.
  char t[40];
  snprintf(t, sizeof t, "%.6f", static_cast<double>(ns) / 1e9);
  return t;
}

std::string hex(uint8_t b) {
  char t[8];
  snprintf(t, sizeof t, "0x%02X", b);
  return t;
}

// ---- VCD ----

enum Senal {
  // These numbers are at once the index into actual[], the offset that makes the VCD identifier
  // and, from S_DATOS on, the index into NOMBRES_VECTOR. The one-bit signals must stay below
  // S_DATOS, because es_vector() tells the two kinds apart by that limit alone.
  S_SALIDA = 0,   // out1..out8: 0..7
  S_ENTRADA = 8,  // in1..in8: 8..15
  S_MODELO = 16,
  S_DATOS,
  S_CONTROL,
  S_ESTADO,
  S_ANALOGICA,  // analog1..4: 20..23
  S_TOTAL = S_ANALOGICA + 4
};

bool es_vector(int s) { return s >= S_DATOS; }

// VCD identifiers are printable characters: the 24 signals take '!' (33) to '8' (56), one
// character each.
std::string id_de(int s) { return std::string(1, static_cast<char>('!' + s)); }

struct Suceso {
  int64_t ns;
  uint32_t orden;  // keeps the order of the sources for one instant
  uint8_t senal;
  uint8_t valor;
};

void sucesos_de_cambio(const CambioTablero& c, uint32_t& k, std::vector<Suceso>& v) {
  // A change yields all 24 signals, whether they moved or not (8 outputs, 8 inputs, the model, 3
  // registers, 4 analog channels); traza_vcd drops the values that repeat.
  for (int i = 0; i < 8; ++i) {
    v.push_back(Suceso{c.ns, k++, static_cast<uint8_t>(S_SALIDA + i),
                       static_cast<uint8_t>((c.salidas >> i) & 1)});
    v.push_back(Suceso{c.ns, k++, static_cast<uint8_t>(S_ENTRADA + i),
                       static_cast<uint8_t>((c.entradas >> i) & 1)});
  }
  v.push_back(Suceso{c.ns, k++, S_MODELO, c.modelo_activo ? uint8_t(1) : uint8_t(0)});
  v.push_back(Suceso{c.ns, k++, S_DATOS, c.datos});
  v.push_back(Suceso{c.ns, k++, S_CONTROL, c.control});
  v.push_back(Suceso{c.ns, k++, S_ESTADO, c.estado});
  for (int i = 0; i < 4; ++i)
    v.push_back(Suceso{c.ns, k++, static_cast<uint8_t>(S_ANALOGICA + i), c.analogica[i]});
}

void sucesos_de_acceso(const AccesoPuerto& a, uint32_t& k, std::vector<Suceso>& v) {
  // Stays -1 for an access that is not a write to 888 or 890 or a read of 889; such an access
  // leaves no event.
  int s = -1;
  if (a.escritura && a.puerto == 888) s = S_DATOS;
  if (a.escritura && a.puerto == 890) s = S_CONTROL;
  if (!a.escritura && a.puerto == 889) s = S_ESTADO;
  if (s < 0) return;
  v.push_back(Suceso{a.ns, k++, static_cast<uint8_t>(s), a.valor});
  // A run gives a second event at its last repetition. If another event changed the signal in
  // between, this one puts the run's value back; otherwise it repeats the current value and is
  // dropped.
  if (a.repeticiones) v.push_back(Suceso{a.ns_ultimo, k++, static_cast<uint8_t>(s), a.valor});
}

std::string valor_vcd(int s, uint8_t valor) {
  // VCD writes a one-bit value right against its identifier ("1!") and a vector with a space
  // between: 0x05 on S_DATOS is "b00000101 2".
  if (!es_vector(s)) return std::string(1, valor ? '1' : '0') + id_de(s);
  std::string b = "b";
  for (int i = 7; i >= 0; --i) b += (valor >> i) & 1 ? '1' : '0';
  return b + " " + id_de(s);
}

}  // namespace

std::string traza_tabla(const AccesoPuerto* accesos, size_t n, size_t desde) {
  std::string s =
      "time\tclock_ns\tpid\tprocess\torder\taccess\tport\tvalue\trepeats\tlast\tmeaning\n";
  // Also covers an empty trace, so that accesos[desde] below exists.
  if (desde >= n) return s;
  std::vector<std::string> significados = traza_significados(accesos, n);
  const int64_t origen = accesos[desde].ns;
  char linea[160];
  // Starts at desde, but significados has one entry for each access from 0, so both arrays take
  // the same index.
  for (size_t i = desde; i < n; ++i) {
    const AccesoPuerto& a = accesos[i];
    // The fixed buffer takes only the numeric fields; the process name and the meaning are
    // appended straight to the string.
    snprintf(linea, sizeof linea, "%s\t%" PRId64 "\t%" PRIu32 "\t", segundos(a.ns - origen).c_str(),
             a.ns, a.pid);
    s += linea;
    s += nombre_limpio(a.proceso);
    snprintf(linea, sizeof linea, "\t%" PRIu32 "\t%s\t%u\t0x%02X\t%" PRIu32 "\t", a.orden,
             a.escritura ? "W" : "R", static_cast<unsigned>(a.puerto), a.valor, a.repeticiones);
    s += linea;
    s += a.repeticiones ? segundos(a.ns_ultimo - origen) : std::string("-");
    s += "\t" + significados[i] + "\n";
  }
  return s;
}

std::string traza_vcd(const AccesoPuerto* accesos, size_t na, const CambioTablero* cambios,
                      size_t nc) {
  std::vector<Suceso> v;
  // Upper bound: 24 events for each change, and at most 2 for each access.
  v.reserve(nc * 24 + na * 2);
  uint32_t k = 0;
  // Merged by time; at one instant an access comes before the change it made.
  for (size_t i = 0; i < na; ++i) sucesos_de_acceso(accesos[i], k, v);
  // Pushed after the accesses on purpose: the stable sort below compares only ns and keeps this
  // order for equal times.
  for (size_t i = 0; i < nc; ++i) sucesos_de_cambio(cambios[i], k, v);
  std::stable_sort(v.begin(), v.end(),
                   [](const Suceso& a, const Suceso& b) { return a.ns < b.ns; });
  // Taken after the sort, so it is the oldest instant of both sources and no time below comes out
  // negative.
  const int64_t origen = v.empty() ? 0 : v.front().ns;

  static const char* const NOMBRES_VECTOR[] = {"data",    "control", "status", "analog1",
                                               "analog2", "analog3", "analog4"};
  std::string s;
  s += "$version tablero (simulated controller board) $end\n";
  s += "$timescale 1 ns $end\n";
  s += "$scope module tablero $end\n";
  for (int i = 0; i < 8; ++i)
    s += "$var wire 1 " + id_de(S_SALIDA + i) + " out" + std::to_string(i + 1) + " $end\n";
  for (int i = 0; i < 8; ++i)
    s += "$var wire 1 " + id_de(S_ENTRADA + i) + " in" + std::to_string(i + 1) + " $end\n";
  s += "$var wire 1 " + id_de(S_MODELO) + " model $end\n";
  for (int i = S_DATOS; i < S_TOTAL; ++i)
    s += "$var wire 8 " + id_de(i) + " " + NOMBRES_VECTOR[i - S_DATOS] + " [7:0] $end\n";
  s += "$upscope $end\n$enddefinitions $end\n";
  s += "#0\n$dumpvars\n";
  for (int i = 0; i < S_TOTAL; ++i)
    s += es_vector(i) ? "bxxxxxxxx " + id_de(i) + "\n" : "x" + id_de(i) + "\n";
  s += "$end\n";

  int actual[S_TOTAL];
  // No byte equals -1, so the first value of each signal is written even when it is 0, replacing
  // the x of the initial dump.
  for (int& a : actual) a = -1;
  // Time 0 already has its "#0" mark above, so events at the origin are written without a second
  // one.
  int64_t escrito = 0;
  char marca[32];
  for (const Suceso& x : v) {
    // Checked before the time mark, so an instant at which nothing moved leaves no mark either.
    if (actual[x.senal] == x.valor) continue;
    actual[x.senal] = x.valor;
    int64_t t = x.ns - origen;
    if (t != escrito) {
      snprintf(marca, sizeof marca, "#%" PRId64 "\n", t);
      s += marca;
      escrito = t;
    }
    s += valor_vcd(x.senal, x.valor) + "\n";
  }
  return s;
}

std::string traza_csv(const CambioTablero* cambios, size_t nc) {
  std::string s =
      "number,time,clock_ns,pid,process,outputs,inputs,data,control,status,analog1,analog2,analog3,"
      "analog4,"
      "model,turn,rope,rail\n";
  if (nc == 0) return s;
  const int64_t origen = cambios[0].ns;
  char linea[256];
  for (size_t i = 0; i < nc; ++i) {
    const CambioTablero& c = cambios[i];
    std::string nombre = nombre_limpio(c.proceso);
    // CSV quoting: a name with a comma or a quote is enclosed in quotes and its own quotes are
    // doubled, so a"b becomes "a""b". Line breaks need no care here, as nombre_limpio has already
    // replaced them.
    if (nombre.find_first_of(",\"") != std::string::npos) {
      std::string q = "\"";
      for (char ch : nombre) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      nombre = q + "\"";
    }
    snprintf(linea, sizeof linea, "%" PRIu32 ",%s,%" PRId64 ",%" PRIu32 ",", c.numero,
             segundos(c.ns - origen).c_str(), c.ns, c.pid);
    s += linea;
    s += nombre;
    // The strings hex() returns live until the end of this whole statement, so their c_str()
    // pointers are good for the call.
    snprintf(linea, sizeof linea, ",%s,%s,%s,%s,%s,%u,%u,%u,%u,%s,%.4f,%.4f,%.4f\n",
             hex(c.salidas).c_str(), hex(c.entradas).c_str(), hex(c.datos).c_str(),
             hex(c.control).c_str(), hex(c.estado).c_str(), c.analogica[0], c.analogica[1],
             c.analogica[2], c.analogica[3], c.modelo_activo ? "on" : "off", c.ejes[0], c.ejes[1],
             c.ejes[2]);
    s += linea;
  }
  return s;
}
