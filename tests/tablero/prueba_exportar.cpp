// SPDX-License-Identifier: MIT
// The trace as the board tool tells it: the decoded sequences, the VCD and CSV exports
// read back against the board's own record, and export paths that cannot be written.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "apoyo_tablero.h"
#include "traza_decodificar.h"

namespace {

// Builds one trace record by hand for the decoder tests. Value-initialisation leaves the order,
// times and repeats at zero, so these tests rest only on process, direction, port and value. A
// letter other than 'W' makes a read.
AccesoPuerto acceso(uint32_t pid, char rw, uint16_t puerto, uint8_t valor) {
  AccesoPuerto a{};
  a.pid = pid;
  a.escritura = rw == 'W';
  a.puerto = puerto;
  a.valor = valor;
  return a;
}

// Sequences as a program makes them: "W890:7" etc., with the process before a '/'.
std::vector<AccesoPuerto> accesos(const std::vector<std::string>& pasos) {
  std::vector<AccesoPuerto> v;
  for (const std::string& p : pasos) {
    // Steps without a '/' prefix all belong to process 1, so a plain list reads as one program's
    // sequence.
    uint32_t pid = 1;
    std::string s = p;
    if (s.find('/') != std::string::npos) {
      pid = static_cast<uint32_t>(std::stoul(s.substr(0, s.find('/'))));
      s = s.substr(s.find('/') + 1);
    }
    // Positions are fixed: the port is exactly three digits and the colon at index 4 is skipped
    // unchecked. "1/R889:0x70" gives pid 1, then 'R', port 889 and value 0x70. Base 0 lets the
    // value be decimal or 0x hexadecimal.
    v.push_back(acceso(pid, s[0], static_cast<uint16_t>(std::stoul(s.substr(1, 3))),
                       static_cast<uint8_t>(std::stoul(s.substr(5), nullptr, 0))));
  }
  return v;
}

TEST(Decodificar, CadaSecuenciaConSuSignificado) {
  // Against the idle reading 0x78, 0x70 has bit 3 cleared and 0x68 has bit 4 cleared. A cleared
  // bit is an active input: input 1 in the half read under control 3, input 6 in the half read
  // under control 1.
  const std::vector<std::string> ENTRADAS = {"W890:3", "R889:0x70", "W890:1", "R889:0x68"};
  // Each read carries four bits in bits 3 to 6: 0x20 >> 3 is 4, the low half, and 0x58 >> 3 is 11,
  // the high half, so the value is 11 * 16 + 4 = 180. Both halves must be read with the same byte
  // on 888; a case below changes it between them and expects no meaning.
  const std::vector<std::string> ANALOGICA = {"W890:5", "W888:2", "W890:8", "W890:2", "R889:0x20",
                                              "W890:5", "W888:2", "W890:8", "W890:0", "R889:0x58"};
  struct Caso {
    const char* que;
    std::vector<std::string> pasos;
    std::string ultimo;  // the meaning on the last access; every other access has none
  } casos[] = {
      {"output-latch write", {"W890:7", "W888:0x05"}, "output byte 0x05 (lines 1,3)"},
      {"control 7 with high bits", {"W890:0x17", "W888:0x80"}, "output byte 0x80 (lines 8)"},
      {"all off", {"W890:7", "W888:0"}, "output byte 0x00 (none)"},
      {"inputs 1 and 6 active", ENTRADAS, "inputs 1,6 active"},
      {"no input active", {"W890:3", "R889:0x78", "W890:1", "R889:0x78"}, "no input active"},
      {"every input active",
       {"W890:3", "R889:0", "W890:1", "R889:0x80"},
       "inputs 1,2,3,4,5,6,7,8 active"},
      {"analog channel 2: low 4, high 11", ANALOGICA, "analog channel 2 = 180"},
      {"data under another control is no output", {"W890:5", "W888:0x05"}, ""},
      {"a read without its control", {"W890:1", "R889:0x78"}, ""},
      {"the second half with another mask",
       {"W890:5", "W888:2", "W890:8", "W890:2", "R889:0x20", "W890:5", "W888:4", "W890:8", "W890:0",
        "R889:0x58"},
       ""},
      {"two processes interleaved: each its own",
       {"1/W890:3", "2/W890:7", "1/R889:0x70", "2/W888:0x03", "1/W890:1", "1/R889:0x78"},
       "inputs 1 active"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    std::vector<AccesoPuerto> a = accesos(c.pasos);
    std::vector<std::string> s = traza_significados(a.data(), a.size());
    ASSERT_EQ(s.size(), a.size());
    // In the interleaved case an access before the last also has a meaning, so the check that the
    // earlier ones are empty is skipped there and index 3 is checked after the loop.
    bool uno_solo = std::string(c.que).find("interleaved") == std::string::npos;
    for (size_t i = 0; uno_solo && i + 1 < s.size(); ++i) EXPECT_EQ(s[i], "") << i;
    EXPECT_EQ(s.back(), c.ultimo);
  }
  // Process 2's output write must be decoded from its own control 7, although process 1 reads
  // between the two.
  std::vector<AccesoPuerto> a = accesos({"1/W890:3", "2/W890:7", "1/R889:0x70", "2/W888:0x03",
                                         "1/W890:1", "1/R889:0x78"});
  EXPECT_EQ(traza_significados(a.data(), a.size())[3], "output byte 0x03 (lines 1,2)");
}

// ---- Exports read back ----

class Exportar : public testing::Test {
 protected:
  // Runs are switched on so that the repeated polls in historia() are stored compressed; the VCD
  // test requires at least one such access.
  void SetUp() override {
    tablero_para_prueba();
    tablero_rachas(true);
    carpeta = carpeta_temporal();
  }
  std::string carpeta;
  // Some history: outputs, inputs and analog changed, a compressed poll between.
  void historia() {
    // Control 7 has to come first: only under it is a write to 888 an output byte.
    tablero_escribir(890, 7);
    tablero_escribir(888, 0x05);
    tablero_poner_entrada(3, true);
    for (int i = 0; i < 50; ++i) {
      tablero_escribir(890, 3);
      tablero_leer(889);
      tablero_escribir(890, 1);
      tablero_leer(889);
    }
    tablero_poner_analogica(4, 200);
    tablero_modelo(true);
    tablero_modelo(false);
    // The polls left control at 1, so 7 is written again before the data. The final output byte
    // 0xA0 is what the unwritable-path test later looks for on the board.
    tablero_escribir(890, 7);
    tablero_escribir(888, 0xA0);
  }
  // Names starting with a dot are left out, which drops "." and ".." but would also hide a
  // dot-named leftover. The order is whatever readdir gives, so the tests compare against a single
  // name. A folder that cannot be opened gives an empty list.
  std::vector<std::string> archivos() const {
    std::vector<std::string> v;
    DIR* d = opendir(carpeta.c_str());
    if (!d) return v;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') v.push_back(e->d_name);
    closedir(d);
    return v;
  }
};

// A file that cannot be opened reads as an empty string, so a missing export shows up in the
// checks on its contents.
std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A small reader of what traza_vcd writes: each signal's value after every time.
struct Vcd {
  std::map<std::string, std::string> nombre;  // id -> name
  std::map<std::string, std::vector<std::pair<int64_t, int>>>
      cambios;  // name -> (t, value; -1 = x)
  std::string escala;
  bool fin_definiciones = false;
  // Goes through all the changes without stopping, so of several at the same time the last one
  // written wins. With (0, x), (0, 5) and (10, 7), time 9 gives 5. A declared signal with no
  // change up to t also gives -2, which no real value equals.
  int valor_en(const std::string& senal, int64_t t) const {
    int v = -2;  // never declared
    auto it = cambios.find(senal);
    if (it == cambios.end()) return v;
    for (const auto& c : it->second)
      if (c.first <= t) v = c.second;
    return v;
  }
};

// Works word by word, so line breaks do not matter, and words it does not know are passed over.
// Value changes count only after $enddefinitions, which keeps header text from being taken for
// values.
Vcd leer_vcd(const std::string& texto) {
  Vcd v;
  std::istringstream in(texto);
  std::string palabra;
  int64_t t = 0;
  while (in >> palabra) {
    if (palabra == "$timescale") {
      std::string a, b;
      in >> a >> b;
      // Accepts the unit apart or joined: "1 ns $end" gives "1 ns", while "1ns $end" gives "1ns".
      v.escala = a + (b == "$end" ? "" : " " + b);
    } else if (palabra == "$var") {
      std::string tipo, ancho, id, nombre;
      in >> tipo >> ancho >> id >> nombre;
      v.nombre[id] = nombre;
      // Creates the entry even if the signal never changes, so the size of cambios is the number
      // of distinct names declared.
      v.cambios[nombre];
    } else if (palabra == "$enddefinitions") {
      v.fin_definiciones = true;
    } else if (palabra[0] == '#') {
      t = std::stoll(palabra.substr(1));
    } else if (v.fin_definiciones && palabra[0] == 'b') {
      std::string id;
      in >> id;
      // A vector change is two words, such as "b101 !" for the value 5. One x among the bits makes
      // the whole value unknown.
      std::string bits = palabra.substr(1);
      int valor = bits.find('x') != std::string::npos
                      ? -1
                      : static_cast<int>(std::stoul(bits, nullptr, 2));
      // at() throws on an identifier that was never declared, which fails the test instead of
      // adding a nameless signal.
      v.cambios[v.nombre.at(id)].push_back({t, valor});
    } else if (v.fin_definiciones &&
               (palabra[0] == '0' || palabra[0] == '1' || palabra[0] == 'x')) {
      // A one-bit change is a single word, value first and identifier after it: "1!" or "x!".
      v.cambios[v.nombre.at(palabra.substr(1))].push_back({t, palabra[0] == 'x'
                                                                  ? -1
                                                                  : palabra[0] - '0'});
    }
  }
  return v;
}

TEST_F(Exportar, ElVcdDiceLoMismoQueElRegistroYLaTraza) {
  historia();
  std::string ruta = carpeta + "/tablero.vcd";
  Resultado r = correr_todo({HERRAMIENTA, "trace", "--vcd", ruta});
  ASSERT_EQ(r.codigo, 0) << r.salida;
  // The export must be the only visible file in the folder. This is checked here because the
  // converter step below adds files of its own.
  EXPECT_EQ(archivos(), std::vector<std::string>{"tablero.vcd"});
  Vcd v = leer_vcd(leer(ruta));
  EXPECT_EQ(v.escala, "1 ns");
  // Eight outputs, eight inputs, the model, the three port registers and four analog channels: 24
  // signals.
  ASSERT_EQ(v.cambios.size(), 8u + 8u + 1u + 3u + 4u);

  std::vector<AccesoPuerto> t = traza_desde(0);
  std::vector<CambioTablero> c(TABLERO_CAMBIOS_CAPACIDAD);
  // The buffer is made at full capacity for the call and then cut to the number of records
  // returned.
  c.resize(tablero_cambios(c.data(), TABLERO_CAMBIOS_CAPACIDAD, 0));
  ASSERT_GE(c.size(), 6u);
  // Time zero of the export is the earlier of the first access and the first change, so record
  // times are shifted by it before being looked up.
  int64_t origen = std::min(t.front().ns, c.front().ns);
  for (const CambioTablero& k : c) {
    int64_t en = k.ns - origen;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(v.valor_en("out" + std::to_string(i + 1), en), (k.salidas >> i) & 1) << k.numero;
      EXPECT_EQ(v.valor_en("in" + std::to_string(i + 1), en), (k.entradas >> i) & 1) << k.numero;
    }
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(v.valor_en("analog" + std::to_string(i + 1), en), k.analogica[i]);
    EXPECT_EQ(v.valor_en("model", en), k.modelo_activo);
    EXPECT_EQ(v.valor_en("control", en), k.control);
    EXPECT_EQ(v.valor_en("data", en), k.datos);
  }
  bool compresion = false;
  for (const AccesoPuerto& a : t) {
    const char* senal = a.puerto == 890 ? "control" : a.puerto == 888 ? "data" : "status";
    EXPECT_EQ(v.valor_en(senal, a.ns - origen), a.valor) << a.orden;
    // A compressed access stands for a span of time, so its value must hold at the last repeat as
    // well as at the first.
    if (a.repeticiones) {
      compresion = true;
      EXPECT_EQ(v.valor_en(senal, a.ns_ultimo - origen), a.valor) << a.orden;
    }
  }
  EXPECT_TRUE(compresion);
  EXPECT_NE(leer(ruta).find("$dumpvars\nx!\n"), std::string::npos);  // unknown until known

  // GTKWave's own reader takes it and finds the same: through its FST converter and back.
  if (access("/usr/bin/vcd2fst", X_OK) == 0 && access("/usr/bin/fst2vcd", X_OK) == 0) {
    std::string orden = "/usr/bin/vcd2fst '" + ruta + "' '" + carpeta +
                        "/t.fst' >/dev/null 2>&1 && /usr/bin/fst2vcd '" + carpeta + "/t.fst' > '" +
                        carpeta + "/vuelta.vcd' 2>/dev/null";
    // The && makes this status cover both converters. Where either is not installed, the whole
    // round trip is skipped and the test can still pass.
    ASSERT_EQ(system(orden.c_str()), 0);
    Vcd vuelta = leer_vcd(leer(carpeta + "/vuelta.vcd"));
    ASSERT_EQ(vuelta.cambios.size(), v.cambios.size());
    for (const auto& senal : v.cambios)
      for (const auto& c : senal.second)
        ASSERT_EQ(vuelta.valor_en(senal.first, c.first), v.valor_en(senal.first, c.first))
            << senal.first << " " << c.first;
  }
}

// Rows and change records are matched by position, in the same order, with the board's own record
// as the reference.
TEST_F(Exportar, ElCsvTieneUnaFilaPorCambio) {
  historia();
  std::string ruta = carpeta + "/cambios.csv";
  ASSERT_EQ(correr({HERRAMIENTA, "trace", "--csv", ruta}).codigo, 0);
  std::vector<CambioTablero> c(TABLERO_CAMBIOS_CAPACIDAD);
  c.resize(tablero_cambios(c.data(), TABLERO_CAMBIOS_CAPACIDAD, 0));
  std::istringstream in(leer(ruta));
  std::string linea;
  std::getline(in, linea);
  EXPECT_EQ(linea,
            "number,time,clock_ns,pid,process,outputs,inputs,data,control,status,analog1,analog2,"
            "analog3,analog4,"
            "model,turn,rope,rail");
  size_t i = 0;
  for (; std::getline(in, linea); ++i) {
    // Stops before c[i] would go past the end if the file has more rows than there are changes.
    ASSERT_LT(i, c.size());
    std::vector<std::string> f;
    std::stringstream s(linea);
    for (std::string x; std::getline(s, x, ',');) f.push_back(x);
    // The split knows nothing of quoting, so a comma inside a field would show here as a wrong
    // count.
    ASSERT_EQ(f.size(), 18u) << linea;
    EXPECT_EQ(std::stoul(f[0]), c[i].numero);
    EXPECT_EQ(std::stoll(f[2]), c[i].ns);
    EXPECT_EQ(std::stoul(f[5], nullptr, 16), c[i].salidas);
    EXPECT_EQ(std::stoul(f[6], nullptr, 16), c[i].entradas);
    // Column 13 is analog4, the channel that historia() sets to 200; index 3 is the same channel
    // counted from zero.
    EXPECT_EQ(std::stoul(f[13]), c[i].analogica[3]);
    EXPECT_EQ(f[14], c[i].modelo_activo ? "on" : "off");
  }
  // The loop ends with the file, so this is what catches missing rows.
  EXPECT_EQ(i, c.size());
}

// A path that cannot be written: a clear message, exit 1, nothing left behind; an
// existing file named is replaced whole.
TEST_F(Exportar, UnaRutaQueNoSePuedeEscribir) {
  historia();
  // A directory as the target: it exists, yet cannot be replaced by a file.
  mkdir((carpeta + "/carpeta").c_str(), 0700);
  struct Caso {
    std::string ruta;
    const char* dice;
  } casos[] = {
      {carpeta + "/no/existe.vcd", "No such file"},
      {carpeta + "/carpeta", "Is a directory"},
      {ruta_tablero_prueba(), "the board file itself"},
  };
  for (const Caso& c : casos) {
    for (const char* formato : {"--vcd", "--csv"}) {
      Resultado r = correr_todo({HERRAMIENTA, "trace", formato, c.ruta});
      EXPECT_EQ(r.codigo, 1) << c.ruta;
      EXPECT_NE(r.salida.find(c.dice), std::string::npos) << r.salida;
      EXPECT_NE(r.salida.find(c.ruta), std::string::npos) << r.salida;
    }
  }
  EXPECT_EQ(archivos(), std::vector<std::string>{"carpeta"});
  // The board's own file was one of the refused targets, so it must still open as a board and hold
  // the last output byte of historia().
  EXPECT_TRUE(tablero_abrir(ruta_tablero_prueba()));
  EXPECT_EQ(tablero_salidas(), 0xA0);  // the board survived

  std::string viejo = carpeta + "/viejo.vcd";
  FILE* f = fopen(viejo.c_str(), "w");
  ASSERT_TRUE(f);
  // One mebibyte of a letter the export must not contain: if the new text were written over the
  // old without replacing it, a tail of z would remain.
  fputs(std::string(1 << 20, 'z').c_str(), f);
  fclose(f);
  ASSERT_EQ(correr({HERRAMIENTA, "trace", "--vcd", viejo}).codigo, 0);
  std::string nuevo = leer(viejo);
  EXPECT_EQ(nuevo.find('z'), std::string::npos);
  EXPECT_EQ(nuevo.compare(0, 8, "$version"), 0);
}

}  // namespace
