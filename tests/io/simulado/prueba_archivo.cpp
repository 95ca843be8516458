// SPDX-License-Identifier: MIT
// The board file: where it lives, who may use it, and what a wrong one becomes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "apoyo_tablero.h"
#include "estado_tablero.h"

namespace {

mode_t permisos(const std::string& ruta) {
  struct stat st;
  return stat(ruta.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

off_t tamano(const std::string& ruta) {
  struct stat st;
  return stat(ruta.c_str(), &st) == 0 ? st.st_size : -1;
}

class Archivo : public testing::Test {
 protected:
  void TearDown() override { tablero_abrir(ruta_tablero_prueba()); }
};

TEST_F(Archivo, SeCreaConModo0600YConElModeloEnMarcha) {
  std::string ruta = carpeta_temporal() + "/nuevo";
  mode_t antes = umask(0);  // a careless umask changes nothing
  ASSERT_TRUE(tablero_abrir(ruta.c_str()));
  umask(antes);
  EXPECT_STREQ(tablero_ruta(), ruta.c_str());
  EXPECT_EQ(permisos(ruta), 0600u);
  EXPECT_TRUE(tablero_modelo_activo());
  EjesGrua g = tablero_ejes();
  EXPECT_FLOAT_EQ(g.giro, 0.5f);
  EXPECT_FLOAT_EQ(g.cuerda, 0.5f);
  EXPECT_FLOAT_EQ(g.rail, 0.5f);
  EXPECT_EQ(tablero_entradas(), 0);  // no limit active at mid-travel
  EXPECT_EQ(tablero_salidas(), 0);
}

TEST_F(Archivo, UnTableroBuenoSeConservaAlVolver) {
  std::string ruta = carpeta_temporal() + "/t";
  ASSERT_TRUE(tablero_abrir(ruta.c_str()));
  tablero_modelo(false);
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x66);
  tablero_cerrar();
  EXPECT_STREQ(tablero_ruta(), "");
  ASSERT_TRUE(tablero_abrir(ruta.c_str()));
  EXPECT_EQ(tablero_salidas(), 0x66);
  EXPECT_FALSE(tablero_modelo_activo());
}

// Only a file that carries our header is ever changed: anything else, whatever its size,
// is refused and stays byte for byte as it was, its mode too.
TEST_F(Archivo, UnArchivoAjenoSeRechazaYQuedaIgual) {
  std::string carpeta = carpeta_temporal();
  const size_t tam = sizeof(EstadoTablero);
  std::string cabecera_casi(reinterpret_cast<const char*>(&TABLERO_MAGIA), 3);  // our magic, cut
  struct Caso {
    const char* nombre;
    std::string bytes;
  } casos[] = {
      {"vacio", ""},
      {"un_byte", "x"},
      {"notas", "my notes\nline two\n"},
      {"magia_cortada", cabecera_casi},
      {"corto", std::string(1000, 'x')},
      {"nuestro_tamano_ceros", std::string(tam, '\0')},
      {"nuestro_tamano_basura", std::string(tam, static_cast<char>(0xAB))},
      {"mas_largo", std::string(tam + 4096, 'x')},
  };
  for (const Caso& c : casos) {
    std::string ruta = carpeta + "/" + c.nombre;
    {
      std::ofstream f(ruta, std::ios::binary);
      f << c.bytes;
    }
    chmod(ruta.c_str(), 0644);
    EXPECT_FALSE(tablero_abrir(ruta.c_str())) << c.nombre;
    EXPECT_STREQ(tablero_ruta(), "") << c.nombre;
    EXPECT_TRUE(contenido(ruta) == c.bytes) << c.nombre;
    EXPECT_EQ(permisos(ruta), 0644u) << c.nombre;
    // First use does not try again behind the caller's back.
    tablero_escribir(888, 1);
    EXPECT_TRUE(contenido(ruta) == c.bytes) << c.nombre;
  }
}

// A header line as a board of `version` makes it: from version 5 its layout word and
// checksum (`sellada` false leaves the checksum out, as a file made by hand would);
// `relleno` fills the rest of the line.
std::string cabecera_de(uint32_t version, uint32_t tamano, bool sellada = true,
                        char relleno = '\0') {
  std::string linea(64, relleno);
  uint32_t w[3] = {TABLERO_MAGIA, version, tamano};
  memcpy(&linea[0], w, sizeof w);
  if (version >= 5) {
    uint32_t d = cabecera_disposicion();
    memcpy(&linea[12], &d, 4);
    uint32_t suma = cabecera_suma(linea.data()) ^ (sellada ? 0u : 1u);
    memcpy(&linea[60], &suma, 4);
  }
  return linea;
}

// A file that carries our magic but not the rest of a header of ours is not ours either:
// a header without its checksum, or with one byte changed, or an old version's header
// whose size or padding is not that version's.
TEST_F(Archivo, UnArchivoQueSoloEmpiezaComoElNuestroSeRechaza) {
  std::string carpeta = carpeta_temporal();
  const uint32_t tam = sizeof(EstadoTablero);
  std::string sellada = cabecera_de(TABLERO_VERSION, tam);
  std::string un_byte_mas = sellada;
  un_byte_mas[20] ^= 0x10;
  struct Caso {
    const char* nombre;
    std::string cabecera;
    size_t bytes;
  } casos[] = {
      {"minutes", "IOTB minutes\n", 0},
      {"magia_y_basura", std::string("IOTB") + std::string(60, 'q'), tam},
      {"sin_suma", cabecera_de(TABLERO_VERSION, tam, false), tam},
      {"futura_sin_suma", cabecera_de(TABLERO_VERSION + 1, tam, false), tam},
      {"un_byte_cambiado", un_byte_mas, tam},
      {"version_4_otro_tamano", cabecera_de(4, tam), tam + 64},
      {"version_4_con_relleno", cabecera_de(4, tam, true, 'z'), tam},
      {"version_1_otro_tamano", cabecera_de(1, 4096), 8192},
      {"version_0", cabecera_de(0, 4096), 4096},
      {"version_2_diminuta", cabecera_de(2, 64), 64},
  };
  for (const Caso& c : casos) {
    std::string ruta = carpeta + "/" + c.nombre;
    std::string bytes = c.cabecera;
    if (bytes.size() < c.bytes) bytes += std::string(c.bytes - bytes.size(), '\0');
    {
      std::ofstream f(ruta, std::ios::binary);
      f << bytes;
    }
    chmod(ruta.c_str(), 0644);
    EXPECT_FALSE(tablero_abrir(ruta.c_str())) << c.nombre;
    EXPECT_TRUE(contenido(ruta) == bytes) << c.nombre;
    EXPECT_EQ(permisos(ruta), 0644u) << c.nombre;
  }
  EXPECT_EQ(system(("test $(ls '" + carpeta + "' | wc -l) -eq 10").c_str()), 0)
      << "a file was left";
}

// A board of ours that is not of this version or size is made anew, as a whole new
// file: at power-on, the crane model on. An old one's mode is left alone (a hard link
// to it keeps its mode); the new board is 0600.
TEST_F(Archivo, UnTableroNuestroDeOtraVersionOTamanoSeRehace) {
  std::string carpeta = carpeta_temporal();
  const uint32_t tam = sizeof(EstadoTablero);
  struct Caso {
    const char* nombre;
    std::string cabecera;
    size_t bytes;
  } casos[] = {
      {"version_1", cabecera_de(1, 200000, true, 'Z'), 200000},
      {"version_3", cabecera_de(3, 300000), 300000},
      {"version_4", cabecera_de(4, tam - 64), tam - 64},
      {"version_futura", cabecera_de(TABLERO_VERSION + 1, tam), tam},
      {"cortado", cabecera_de(TABLERO_VERSION, tam), 4096},
      {"alargado", cabecera_de(TABLERO_VERSION, tam), tam + 64},
      {"otro_tamano", cabecera_de(TABLERO_VERSION, tam + 64), tam + 64},
  };
  for (const Caso& c : casos) {
    std::string ruta = carpeta + "/" + c.nombre;
    std::string enlace = carpeta + "/enlace";
    std::string bytes = c.cabecera +
                        std::string(c.bytes - c.cabecera.size(), static_cast<char>(0x5A));
    {
      std::ofstream f(ruta, std::ios::binary);
      f << bytes;
    }
    chmod(ruta.c_str(), 0644);
    ASSERT_EQ(link(ruta.c_str(), enlace.c_str()), 0);
    ASSERT_TRUE(tablero_abrir(ruta.c_str())) << c.nombre;
    EXPECT_EQ(tamano(ruta), static_cast<off_t>(tam)) << c.nombre;
    EXPECT_EQ(permisos(ruta), 0600u) << c.nombre;
    EXPECT_EQ(permisos(enlace), 0644u) << c.nombre << ": the old file's mode was changed";
    EXPECT_TRUE(contenido(enlace) == bytes) << c.nombre;
    EXPECT_EQ(tablero_salidas(), 0) << c.nombre;
    EXPECT_TRUE(tablero_modelo_activo()) << c.nombre;
    EXPECT_EQ(tablero_ultimo_orden(), 0u) << c.nombre;
    EXPECT_EQ(tablero_registro(889), 0x00) << c.nombre;  // control 0, nothing converted
    tablero_escribir(888, 1);
    EXPECT_EQ(traza_texto(), "W888:1") << c.nombre;
    unlink(enlace.c_str());
  }
  // No temporary file is left beside them.
  EXPECT_EQ(system(("test $(ls '" + carpeta + "' | wc -l) -eq 7").c_str()), 0);
}

TEST_F(Archivo, UnTableroNuestroMasAbiertoVuelveA0600) {
  std::string ruta = carpeta_temporal() + "/abierto";
  ASSERT_TRUE(tablero_abrir(ruta.c_str()));
  tablero_cerrar();
  for (mode_t modo : {0644, 0666, 0640, 0700}) {
    chmod(ruta.c_str(), modo);
    ASSERT_TRUE(tablero_abrir(ruta.c_str())) << std::oct << modo;
    EXPECT_EQ(permisos(ruta), 0600u) << std::oct << modo;
    tablero_cerrar();
  }
}

// Another user's file, even a board of theirs, is not ours to change or to wait for.
TEST_F(Archivo, UnArchivoDeOtroUsuarioNoSeToca) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user (CI runs as root)";
  std::string carpeta = carpeta_temporal();
  std::string ruta = carpeta + "/ajeno";
  ASSERT_TRUE(tablero_abrir(ruta.c_str()));
  tablero_cerrar();
  std::string antes = contenido(ruta);
  ASSERT_EQ(chown(ruta.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(ruta.c_str(), 0666), 0);
  EXPECT_FALSE(tablero_abrir(ruta.c_str()));
  EXPECT_TRUE(contenido(ruta) == antes);
  EXPECT_EQ(permisos(ruta), 0666u);
}

// An old board of ours that another process keeps locked (an old version attaching, or
// anyone who opened it while its mode was wide): the attach gives up within its bound.
TEST_F(Archivo, UnTableroViejoRetenidoPorOtroNoCuelga) {
  std::string ruta = carpeta_temporal() + "/viejo";
  std::string bytes(4096, '\0');
  uint32_t cabecera[3] = {TABLERO_MAGIA, 1, 4096};
  memcpy(&bytes[0], cabecera, sizeof cabecera);
  {
    std::ofstream f(ruta, std::ios::binary);
    f << bytes;
  }
  chmod(ruta.c_str(), 0600);
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t p = fork();
  if (p == 0) {
    int fd = open(ruta.c_str(), O_RDWR);
    flock(fd, LOCK_EX);
    if (write(tubo[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(tubo[0], &c, 1), 1);
  EXPECT_FALSE(tablero_abrir(ruta.c_str()));  // returns; used to wait for ever
  EXPECT_TRUE(contenido(ruta) == bytes);
  kill(p, SIGKILL);
  waitpid(p, nullptr, 0);
  close(tubo[0]);
  close(tubo[1]);
  EXPECT_TRUE(tablero_abrir(ruta.c_str()));  // and once it lets go, it is made anew
  EXPECT_EQ(tamano(ruta), static_cast<off_t>(sizeof(EstadoTablero)));
}

TEST_F(Archivo, RechazaLoQueNoEsUnArchivoPropio) {
  std::string carpeta = carpeta_temporal();
  std::string destino = carpeta + "/destino";
  ASSERT_TRUE(tablero_abrir(destino.c_str()));
  ASSERT_EQ(symlink(destino.c_str(), (carpeta + "/enlace").c_str()), 0);
  EXPECT_FALSE(tablero_abrir((carpeta + "/enlace").c_str()));
  EXPECT_FALSE(tablero_abrir(carpeta.c_str()));
  EXPECT_FALSE(tablero_abrir((carpeta + "/no/existe").c_str()));
  // A fifo would block whoever opens it: it is not even opened.
  ASSERT_EQ(mkfifo((carpeta + "/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(tablero_abrir((carpeta + "/fifo").c_str()));
  EXPECT_STREQ(tablero_ruta(), "");
}

TEST(RutaDelTablero, IO_SIM_FILEManda) {
  std::string ruta = carpeta_temporal() + "/elegido";
  Resultado r = correr({HERRAMIENTA, "get", "file"}, {"IO_SIM_FILE=" + ruta});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, ruta + "\n");
  EXPECT_EQ(permisos(ruta), 0600u);
}

TEST(RutaDelTablero, PorDefectoEnXDG_RUNTIME_DIR) {
  std::string xdg = carpeta_temporal();
  Resultado r = correr({HERRAMIENTA, "get", "file"}, {"IO_SIM_FILE", "XDG_RUNTIME_DIR=" + xdg});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, xdg + "/io-tablero\n");
  EXPECT_EQ(permisos(xdg + "/io-tablero"), 0600u);
}

TEST(RutaDelTablero, SinXDGUnaCarpetaPrivadaPorUsuario) {
  std::string tmp = carpeta_temporal();
  std::string carpeta = tmp + "/io-tablero-" + std::to_string(geteuid());
  Resultado r = correr({HERRAMIENTA, "get", "file"},
                       {"IO_SIM_FILE", "XDG_RUNTIME_DIR", "TMPDIR=" + tmp});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, carpeta + "/io-tablero\n");
  EXPECT_EQ(permisos(carpeta), 0700u);
  EXPECT_EQ(permisos(carpeta + "/io-tablero"), 0600u);

  chmod(carpeta.c_str(), 0755);  // our own folder, too open: closed again
  r = correr({HERRAMIENTA, "get", "file"}, {"IO_SIM_FILE", "XDG_RUNTIME_DIR", "TMPDIR=" + tmp});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(permisos(carpeta), 0700u);
}

TEST(RutaDelTablero, UnaCarpetaQueEsUnEnlaceNoSeUsa) {
  std::string tmp = carpeta_temporal();
  std::string otra = carpeta_temporal();
  std::string carpeta = tmp + "/io-tablero-" + std::to_string(geteuid());
  ASSERT_EQ(symlink(otra.c_str(), carpeta.c_str()), 0);
  Resultado r = correr({HERRAMIENTA, "get", "file"},
                       {"IO_SIM_FILE", "XDG_RUNTIME_DIR", "TMPDIR=" + tmp});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(access((otra + "/io-tablero").c_str(), F_OK), -1);
}

}  // namespace
