// SPDX-License-Identifier: MIT
// Tokens: random, checked by their hash only, roles kept apart; failures slowed per address.
#include <gtest/gtest.h>

#include <set>

#include "fichas_red.h"

namespace {

// Exercises the token functions from creation through lookup, removal and saving to the slowing of
// repeated failures. They take no handle, so the tests share one table within the process, and
// those that depend on its contents empty it with fichas_vaciar first. Lookups take bytes and a
// length: b only views the string's storage, so the string must outlive the call and its size has
// to go along separately.
const uint8_t* b(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Fichas, NuevasSonAlAzarConSuAlfabeto) {
  std::set<std::string> vistas;
  for (int i = 0; i < 200; ++i) {
    std::string f = fichas_nueva(24, false);
    ASSERT_EQ(f.size(), 24u);
    // The alphabet has 31 symbols: i, l, o, 0 and 1 are left out.
    EXPECT_EQ(f.find_first_not_of("abcdefghjkmnpqrstuvwxyz23456789"), std::string::npos) << f;
    vistas.insert(f);
  }
  // The set drops duplicates, so a single repeated token would leave fewer than 200.
  EXPECT_EQ(vistas.size(), 200u);
  // The length counts symbols without separators: 12 symbols in groups of four need 2 dashes,
  // hence 14.
  std::string codigo = fichas_nueva(12, true);
  EXPECT_EQ(codigo.size(), 14u) << codigo;  // xxxx-xxxx-xxxx
  EXPECT_EQ(codigo[4], '-');
  EXPECT_EQ(codigo[9], '-');
}

TEST(Fichas, CadaRolConSuFichaYNadaMas) {
  fichas_vaciar();
  std::string alumno = fichas_nueva(24, false), docente = fichas_nueva(24, false),
              mira = fichas_nueva(24, false);
  ASSERT_TRUE(fichas_anadir(alumno, FICHA_ALUMNO, "ana"));
  ASSERT_TRUE(fichas_anadir(docente, FICHA_DOCENTE, "teacher"));
  ASSERT_TRUE(fichas_anadir(mira, FICHA_ESPECTADOR, "projector"));
  std::string nombre;
  EXPECT_EQ(fichas_comprobar(b(alumno), alumno.size(), &nombre), FICHA_ALUMNO);
  EXPECT_EQ(nombre, "ana");
  EXPECT_EQ(fichas_comprobar(b(docente), docente.size(), &nombre), FICHA_DOCENTE);
  EXPECT_EQ(fichas_comprobar(b(mira), mira.size(), &nombre), FICHA_ESPECTADOR);
  // Near misses of a valid token: one character short, one extra, empty, overlong, a name in place
  // of a token, and a changed first character. The last picks "b" when the token already starts
  // with "a", so it differs whatever was drawn.
  struct {
    std::string ficha;
  } malas[] = {{alumno.substr(0, 23)},
               {alumno + "x"},
               {""},
               {std::string(48, 'a')},
               {"ANA"},
               {std::string(alumno).replace(0, 1, alumno[0] == 'a' ? "b" : "a")}};
  for (auto& m : malas)
    EXPECT_EQ(fichas_comprobar(b(m.ficha), m.ficha.size(), nullptr), FICHA_NINGUNA) << m.ficha;
  // More than the protocol carries is none of ours, whatever it starts with.
  std::string larga = alumno + std::string(40, 'z');
  EXPECT_EQ(fichas_comprobar(b(larga), larga.size(), nullptr), FICHA_NINGUNA);
}

TEST(Fichas, UnaListaNuevaDeAlumnosSustituyeALaAnteriorYNadaMas) {
  fichas_vaciar();
  std::string viejo = fichas_nueva(24, false), docente = fichas_nueva(24, false);
  ASSERT_TRUE(fichas_anadir(viejo, FICHA_ALUMNO, "old"));
  ASSERT_TRUE(fichas_anadir(docente, FICHA_DOCENTE, "teacher"));
  fichas_quitar_rol(FICHA_ALUMNO);
  EXPECT_EQ(fichas_comprobar(b(viejo), viejo.size(), nullptr), FICHA_NINGUNA);
  EXPECT_EQ(fichas_comprobar(b(docente), docente.size(), nullptr), FICHA_DOCENTE);
  // Room again for a whole class, run after run.
  for (int i = 0; i < FICHAS_MAXIMO - 1; ++i)
    ASSERT_TRUE(fichas_anadir(fichas_nueva(24, false), FICHA_ALUMNO, "s"));
  // The teacher's entry survived the removal, so it plus FICHAS_MAXIMO - 1 students fill the table
  // exactly and the next addition must fail.
  EXPECT_FALSE(fichas_anadir(fichas_nueva(24, false), FICHA_ALUMNO, "one too many"));
}

TEST(Fichas, GuardadasSinLaFichaEnClaro) {
  fichas_vaciar();
  std::string f = fichas_nueva(24, false);
  ASSERT_TRUE(fichas_anadir(f, FICHA_ALUMNO, "luis"));
  std::string texto = fichas_texto();
  EXPECT_EQ(texto.find(f), std::string::npos);
  // Emptied after taking the text, so the later match can only come from reading it back.
  fichas_vaciar();
  EXPECT_EQ(fichas_comprobar(b(f), f.size(), nullptr), FICHA_NINGUNA);
  // The junk goes before the good entry, which shows that reading continues past bad lines.
  fichas_leer_texto("basura\n9 " + std::string(64, 'a') + " x\n" + texto);  // junk lines skipped
  std::string nombre;
  EXPECT_EQ(fichas_comprobar(b(f), f.size(), &nombre), FICHA_ALUMNO);
  EXPECT_EQ(nombre, "luis");
}

TEST(Fichas, LosFallosSeguidosDeUnaDireccionSeFrenan) {
  fichas_vaciar();
  int32_t seguidos = 0;
  int32_t esperas[8];
  for (int i = 0; i < 8; ++i) esperas[i] = fichas_fallo("192.0.2.1", &seguidos);
  EXPECT_EQ(seguidos, 8);
  EXPECT_EQ(esperas[0], 0);  // one typo costs nothing
  for (int i = 2; i < 8; ++i) EXPECT_GE(esperas[i], esperas[i - 1]);
  // Never decreasing would also hold for equal waits, so this demands real growth.
  EXPECT_GT(esperas[3], esperas[1]);
  EXPECT_EQ(esperas[7], 8000);  // bounded
  // Another address is not slowed by the first one's failures.
  EXPECT_EQ(fichas_fallo("192.0.2.2", &seguidos), 0);
  EXPECT_EQ(seguidos, 1);
  // A success clears the address's count: after 8 failures the next one counts as 1 again and
  // costs no wait.
  fichas_acierto("192.0.2.1");
  EXPECT_EQ(fichas_fallo("192.0.2.1", &seguidos), 0);
  EXPECT_EQ(seguidos, 1);
}

}  // namespace
