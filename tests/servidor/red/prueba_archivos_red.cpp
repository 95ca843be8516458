// SPDX-License-Identifier: MIT
// The user's folder, secret files and the server's certificate.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "carpeta_red.h"
#include "certificado_red.h"

namespace {

// Checks how the network server's private folder, secret files and certificate are made, read back
// and refused. The fixture points XDG_CONFIG_HOME at a fresh temporary folder, so red_carpeta
// works there and not in the user's real configuration. The tests then loosen modes, plant a link
// or leave a foreign file, and look at the result, the message or what remains on disk.
class ArchivosRed : public ::testing::Test {
 protected:
  std::string raiz;
  void SetUp() override {
    char plantilla[] = "/tmp/prueba-red-XXXXXX";
    ASSERT_NE(mkdtemp(plantilla), nullptr);
    raiz = plantilla;
    setenv("XDG_CONFIG_HOME", raiz.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf '" + raiz + "'").c_str()); }
  // A file that cannot be examined gives 0, which matches none of the expected modes, so its check
  // fails.
  static mode_t modo(const std::string& r) {
    struct stat st;
    return stat(r.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
};

TEST_F(ArchivosRed, LaCarpetaEsNuestraYPrivada) {
  std::string e;
  std::string c = red_carpeta(&e);
  ASSERT_EQ(c, raiz + "/ruzi") << e;
  EXPECT_EQ(modo(c), 0700u);
  chmod(c.c_str(), 0777);
  EXPECT_EQ(red_carpeta(&e), "");  // others could put files in it
  EXPECT_NE(e.find("not a folder of ours"), std::string::npos) << e;
}

TEST_F(ArchivosRed, UnSecretoNuncaPisaNiSeLeeAbierto) {
  std::string e, texto;
  std::string r = raiz + "/s";
  ASSERT_TRUE(red_crear_secreto(r, "uno", &e)) << e;
  EXPECT_EQ(modo(r), 0600u);
  EXPECT_FALSE(red_crear_secreto(r, "dos", &e));
  ASSERT_TRUE(red_leer_secreto(r, texto, 100, &e));
  EXPECT_EQ(texto, "uno");
  chmod(r.c_str(), 0644);
  EXPECT_FALSE(red_leer_secreto(r, texto, 100, &e));
  ASSERT_EQ(symlink(r.c_str(), (raiz + "/enlace").c_str()), 0);
  // The mode is put back to 0600 first, so that only the link can be the reason for the refusal.
  chmod(r.c_str(), 0600);
  EXPECT_FALSE(red_leer_secreto(raiz + "/enlace", texto, 100, &e));
  EXPECT_FALSE(red_leer_secreto(r, texto, 2, &e));  // larger than allowed
  ASSERT_TRUE(red_reemplazar_secreto(r, "tres", &e)) << e;
  ASSERT_TRUE(red_leer_secreto(r, texto, 100, &e));
  EXPECT_EQ(texto, "tres");
  bool falta = false;
  EXPECT_FALSE(red_leer_secreto(raiz + "/no", texto, 100, &e, &falta));
  EXPECT_TRUE(falta);
}

TEST_F(ArchivosRed, ElCertificadoSeHaceUnaVezYSuHuellaSeMantiene) {
  std::string e;
  std::string c = red_carpeta(&e);
  CertificadoRed a, b;
  ASSERT_TRUE(red_certificado(c, a, &e)) << e;
  EXPECT_TRUE(a.nuevo);
  // 102 characters: 7 of "SHA256:", 64 hex digits for 32 bytes and 31 separators between them.
  EXPECT_EQ(a.huella.size(), 6u + 32 * 3) << a.huella;
  EXPECT_EQ(a.huella.rfind("SHA256:", 0), 0u);
  EXPECT_EQ(modo(a.ruta_clave), 0600u);
  EXPECT_EQ(modo(a.ruta_certificado), 0600u);
  ASSERT_TRUE(red_certificado(c, b, &e)) << e;
  EXPECT_FALSE(b.nuevo);
  EXPECT_EQ(a.huella, b.huella);
}

TEST_F(ArchivosRed, UnCertificadoAjenoSeRechazaYSeDejaComoEsta) {
  std::string e;
  std::string c = red_carpeta(&e);
  { std::ofstream(c + "/servidor.crt") << "not a certificate\n"; }
  // Private, as a real one would be, so the mode is not what gets it refused.
  chmod((c + "/servidor.crt").c_str(), 0600);
  CertificadoRed a;
  EXPECT_FALSE(red_certificado(c, a, &e));  // its key is missing: nothing is made over it
  std::ifstream in(c + "/servidor.crt");
  std::string linea;
  std::getline(in, linea);
  EXPECT_EQ(linea, "not a certificate");
  EXPECT_NE(access((c + "/servidor.key").c_str(), F_OK), 0);
}

}  // namespace
