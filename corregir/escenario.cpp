// SPDX-License-Identifier: MIT
// Reading a scenario with toml++. Every problem is collected with its file, line and key, so
// that a teacher sees all of them at once and nothing runs until the file is right.
#include "escenario.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "tipos_espera.h"
#include "traduccion.h"

namespace {

// Turns the parsed TOML tables into the fields of an Escenario. The small readers check one value
// each, report a bad one through error() and return false without stopping the rest; the leer_
// methods go through one table each and call them. Nothing here throws or undoes work, so after a
// mistake the Escenario may be half filled: only an empty `errores` list makes it usable. The
// readers dereference their node, so callers test that a key exists before they pass it on.
struct Lector {
  std::string archivo;
  std::vector<std::string>* errores;

  // Builds "file:line: key: text". The node's own line is used when it has one; otherwise the
  // caller's default, which is how a missing key gets reported at the line of its table.
  void error(const toml::node* nodo, int32_t linea_defecto, const std::string& clave,
             const std::string& texto) {
    int32_t linea = linea_defecto;
    if (nodo && nodo->source().begin.line > 0) linea = int32_t(nodo->source().begin.line);
    errores->push_back(archivo + ":" + std::to_string(linea) + ": " + clave + ": " + texto);
  }

  int32_t linea(const toml::node* nodo) { return nodo ? int32_t(nodo->source().begin.line) : 0; }

  // Unknown keys are refused: a misspelt key would otherwise be ignored silently.
  void solo(const toml::table& t, const std::string& prefijo,
            const std::vector<const char*>& permitidas) {
    // Goes on after the first unknown key, so that each one gets its own message with the full
    // list of allowed names.
    for (auto&& [k, v] : t) {
      bool conocida = false;
      for (const char* p : permitidas)
        if (k.str() == p) conocida = true;
      if (!conocida) {
        std::string lista;
        for (const char* p : permitidas) lista += (lista.empty() ? "" : ", ") + std::string(p);
        error(&v, 0, prefijo + std::string(k.str()),
              std::string(_("unknown key (expected one of: ")) + lista + ")");
      }
    }
  }

  // Both limits are included. A value such as 3.0 is refused because TOML reads it as a
  // floating-point number, and *v is left as it was on failure, so a default set beforehand
  // survives.
  bool entero(const toml::node* n, const std::string& clave, int64_t minimo, int64_t maximo,
              int64_t* v) {
    if (!n->is_integer()) {
      error(n, 0, clave, _("expected a whole number"));
      return false;
    }
    int64_t x = n->as_integer()->get();
    if (x < minimo || x > maximo) {
      error(n, 0, clave,
            std::string(_("expected a number from ")) + std::to_string(minimo) + _(" to ") +
                std::to_string(maximo));
      return false;
    }
    *v = x;
    return true;
  }

  // Seconds, whole or not, as nanoseconds.
  bool segundos(const toml::node* n, const std::string& clave, double maximo, int64_t* ns) {
    double s;
    if (n->is_integer())
      s = double(n->as_integer()->get());
    else if (n->is_floating_point())
      s = n->as_floating_point()->get();
    else {
      error(n, 0, clave, _("expected a time in seconds (a number)"));
      return false;
    }
    // Written as a negated range so that NaN, which TOML allows and which fails each comparison,
    // is refused as well. Rounding below then turns 1.5 into 1500000000; the 3600 seconds that
    // callers allow fit easily in 64 bits.
    if (!(s >= 0 && s <= maximo)) {
      error(n, 0, clave,
            std::string(_("expected seconds from 0 to ")) + std::to_string(int64_t(maximo)));
      return false;
    }
    *ns = int64_t(std::llround(s * 1e9));
    return true;
  }

  bool real01(const toml::node* n, const std::string& clave, float* v) {
    double x;
    if (n->is_integer())
      x = double(n->as_integer()->get());
    else if (n->is_floating_point())
      x = n->as_floating_point()->get();
    else {
      error(n, 0, clave, _("expected a number from 0 to 1"));
      return false;
    }
    // Negated for the same reason as in segundos: NaN must not get through.
    if (!(x >= 0 && x <= 1)) {
      error(n, 0, clave, _("expected a number from 0 to 1"));
      return false;
    }
    *v = float(x);
    return true;
  }

  bool booleano(const toml::node* n, const std::string& clave, bool* v) {
    if (!n->is_boolean()) {
      error(n, 0, clave, _("expected true or false"));
      return false;
    }
    *v = n->as_boolean()->get();
    return true;
  }

  bool texto(const toml::node* n, const std::string& clave, std::string* v) {
    if (!n->is_string()) {
      error(n, 0, clave, _("expected a text in quotes"));
      return false;
    }
    *v = n->as_string()->get();
    return true;
  }

  // A list of line or input numbers 1..8 as a bit mask.
  bool lineas(const toml::node* n, const std::string& clave, uint8_t* mascara) {
    // Number N sets bit N - 1, so [1, 3] gives 1 + 4 = 5. A repeated number changes nothing and an
    // empty list gives 0. The mask is built apart and stored only when the whole list is good.
    const toml::array* a = n->as_array();
    if (!a) {
      error(n, 0, clave, _("expected a list of numbers from 1 to 8, such as [1, 2]"));
      return false;
    }
    uint8_t m = 0;
    for (auto&& e : *a) {
      int64_t x;
      if (!entero(&e, clave, 1, 8, &x)) return false;
      m = uint8_t(m | (1u << (x - 1)));
    }
    *mascara = m;
    return true;
  }

  // Writes each number as it is read, so a bad third one leaves the first two already changed;
  // callers must go by the result.
  bool ejes(const toml::node* n, const std::string& clave, float destino[3]) {
    const toml::array* a = n->as_array();
    if (!a || a->size() != 3) {
      error(n, 0, clave, _("expected three numbers from 0 to 1: [giro, cuerda, rail]"));
      return false;
    }
    for (int i = 0; i < 3; ++i)
      if (!real01(a->get(size_t(i)), clave, &destino[i])) return false;
    return true;
  }

  // Each limit is stored only when its key is present and in range; otherwise the value already in
  // `limites` stays. Sizes are written in MiB and kept in bytes by the shift of 20: memoria = 512
  // becomes 536870912.
  void leer_programa(const toml::table& t, Escenario* e) {
    solo(t, "programa.",
         {"comando", "duracion", "cpu", "memoria", "procesos", "archivo", "carpeta", "archivos",
          "tmp", "descriptores"});
    // Limits: seconds, MiB, counts.
    Limites& m = e->limites;
    int64_t x;
    if (auto n = t.get("cpu"); n && entero(n, "programa.cpu", 1, 3600, &x)) m.cpu_s = x;
    if (auto n = t.get("memoria"); n && entero(n, "programa.memoria", 16, 65536, &x))
      m.memoria = x << 20;
    if (auto n = t.get("procesos"); n && entero(n, "programa.procesos", 1, 4096, &x))
      m.procesos = int32_t(x);
    if (auto n = t.get("archivo"); n && entero(n, "programa.archivo", 1, 1024, &x))
      m.archivo = x << 20;
    if (auto n = t.get("carpeta"); n && entero(n, "programa.carpeta", 1, 16384, &x))
      m.carpeta = x << 20;
    if (auto n = t.get("archivos"); n && entero(n, "programa.archivos", 1, 100000, &x))
      m.archivos = int32_t(x);
    if (auto n = t.get("tmp"); n && entero(n, "programa.tmp", 1, 4096, &x)) m.tmp = x << 20;
    if (auto n = t.get("descriptores"); n && entero(n, "programa.descriptores", 16, 65536, &x))
      m.descriptores = int32_t(x);
    if (auto n = t.get("comando")) {
      const toml::array* a = n->as_array();
      if (!a || a->empty())
        error(n, 0, "programa.comando",
              _("expected a list of words, such as [\"python3\", \"grua.py\"]"));
      else
        for (auto&& w : *a) {
          std::string s;
          // Stops at the first word that is not text. The words before it stay in the command, but
          // the error already makes the whole reading fail.
          if (!texto(&w, "programa.comando", &s)) break;
          e->comando.push_back(s);
        }
    }
    if (auto n = t.get("duracion")) {
      int64_t ns;
      if (segundos(n, "programa.duracion", 3600, &ns)) {
        // segundos accepts 0, and a tiny value such as 1e-10 rounds to 0 ns, so the test is made
        // on the nanoseconds.
        if (ns <= 0)
          error(n, 0, "programa.duracion", _("expected more than 0 seconds"));
        else
          e->duracion_ns = ns;
      }
    }
  }

  void leer_tablero(const toml::table& t, Escenario* e) {
    solo(t, "tablero.", {"modelo", "ejes", "entradas", "forzadas", "analogica"});
    EstadoInicial& ini = e->inicio;
    if (auto n = t.get("modelo")) booleano(n, "tablero.modelo", &ini.modelo);
    // hay_ejes becomes true only when all three numbers were read, so partly written axes are not
    // taken as given.
    if (auto n = t.get("ejes")) ini.hay_ejes = ejes(n, "tablero.ejes", ini.ejes);
    if (auto n = t.get("entradas")) lineas(n, "tablero.entradas", &ini.entradas);
    if (auto n = t.get("forzadas")) {
      const toml::table* f = n->as_table();
      if (!f)
        error(n, 0, "tablero.forzadas",
              _("expected a table of input = true/false, such as { 1 = true }"));
      else
        for (auto&& [k, v] : *f) {
          std::string clave = "tablero.forzadas." + std::string(k.str());
          int32_t entrada = 0;
          // The key must be one digit from 1 to 8. `entrada` stays 0 for anything else, such as
          // "9" or "12", and that marks the key as bad.
          if (k.str().size() == 1 && k.str()[0] >= '1' && k.str()[0] <= '8')
            entrada = k.str()[0] - '0';
          bool valor;
          if (!entrada)
            error(&v, 0, clave, _("expected an input number from 1 to 8 as the key"));
          else if (booleano(&v, clave, &valor)) {
            // Two masks are needed because an input can be forced off: one says which inputs are
            // forced, the other to what level. { 1 = true, 3 = false } gives 5 in the first and 1
            // in the second.
            ini.forzadas_mascara = uint8_t(ini.forzadas_mascara | (1u << (entrada - 1)));
            if (valor) ini.forzadas_valor = uint8_t(ini.forzadas_valor | (1u << (entrada - 1)));
          }
        }
    }
    if (auto n = t.get("analogica")) {
      const toml::array* a = n->as_array();
      if (!a || a->size() != 4)
        error(n, 0, "tablero.analogica", _("expected four numbers from 0 to 255, channels 1 to 4"));
      else
        for (size_t i = 0; i < 4; ++i) {
          int64_t x;
          // Channels count from 1 in the file and from 0 in the array. Each value is checked by
          // itself, so one bad channel does not hide errors in the others.
          if (entero(a->get(i), "tablero.analogica", 0, 255, &x)) ini.analogica[i] = int32_t(x);
        }
    }
  }

  // Reads one [[evento]] in two parts, when it happens and what it does, and adds it only if both
  // are good. `bien` gathers the outcome; in most steps the reader is called before && bien,
  // because the other order would skip it after an earlier failure and lose its message.
  void leer_evento(const toml::table& t, size_t indice, Escenario* e) {
    std::string p = "evento[" + std::to_string(indice + 1) + "].";
    solo(t, p,
         {"t", "tras", "retardo", "veces", "entrada", "forzar", "soltar", "analogica", "modelo",
          "ejes", "valor", "pulsar"});
    Evento ev;
    ev.linea = linea(&t);
    bool bien = true;
    const toml::node* nt = t.get("t");
    const toml::node* ntras = t.get("tras");
    // True when both are given or neither is. Without a single kind of moment the rest cannot be
    // judged, so the event is dropped here.
    if ((nt != nullptr) == (ntras != nullptr)) {
      error(&t, ev.linea, p + "t",
            _("expected either a time t (seconds) or a condition tras, not both or none"));
      return;
    }
    if (nt) {
      // ev.ns holds the time itself for an event with t, and the delay after the condition for one
      // with tras.
      bien = segundos(nt, p + "t", 3600, &ev.ns);
      if (t.get("retardo")) error(t.get("retardo"), 0, p + "retardo", _("only with tras"));
      if (t.get("veces")) error(t.get("veces"), 0, p + "veces", _("only with tras"));
    } else {
      const toml::table* c = ntras->as_table();
      if (!c) {
        error(ntras, 0, p + "tras",
              _("expected a condition such as { salida = 1 } or { entrada = 3, activa = false }"));
        return;
      }
      solo(*c, p + "tras.", {"salida", "entrada", "encendida", "activa"});
      int64_t x = 0;
      // Without encendida or activa, the condition waits for the line to be on or active.
      bool nivel = true;
      // A mixture such as { salida = 1, activa = true } fits neither branch and is refused,
      // although solo accepts each of its keys.
      if (c->get("salida") && !c->get("entrada") && !c->get("activa")) {
        bien = entero(c->get("salida"), p + "tras.salida", 1, 8, &x);
        if (auto n = c->get("encendida")) bien = booleano(n, p + "tras.encendida", &nivel) && bien;
        ev.cuando = nivel ? Condicion::salida_encendida : Condicion::salida_apagada;
      } else if (c->get("entrada") && !c->get("salida") && !c->get("encendida")) {
        bien = entero(c->get("entrada"), p + "tras.entrada", 1, 8, &x);
        if (auto n = c->get("activa")) bien = booleano(n, p + "tras.activa", &nivel) && bien;
        ev.cuando = nivel ? Condicion::entrada_activa : Condicion::entrada_inactiva;
      } else {
        error(ntras, 0, p + "tras",
              _("expected one of salida (with encendida) or entrada (with activa)"));
        return;
      }
      ev.cual = int32_t(x);
      if (auto n = t.get("retardo")) bien = segundos(n, p + "retardo", 3600, &ev.ns) && bien;
      if (auto n = t.get("veces")) {
        int64_t v = 0;
        bien = entero(n, p + "veces", 1, 10000, &v) && bien;
        ev.veces = int32_t(v);
      }
    }
    int acciones = 0;
    const toml::node* nv = t.get("valor");
    // Reads `valor` as the on/off level for entrada and forzar, storing 1 or 0. It is false both
    // when the key is missing and when it is not a boolean, each with its own message.
    auto valor_bool = [&](const std::string& accion) {
      bool b = true;
      if (!nv)
        error(&t, ev.linea, p + "valor", _("expected valor = true or false with ") + accion);
      else if (booleano(nv, p + "valor", &b))
        ev.valor = b ? 1 : 0;
      else
        return false;
      return nv != nullptr;
    };
    int64_t x;
    // Each action present is read, even when there are several: a later one overwrites accion and
    // perhaps n, and the count refuses the event at the end. That way mistakes inside each of them
    // are still reported.
    if (auto n = t.get("entrada")) {
      ++acciones;
      ev.accion = Accion::entrada;
      if (entero(n, p + "entrada", 1, 8, &x))
        ev.n = int32_t(x);
      else
        bien = false;
      bien = valor_bool("entrada") && bien;
    }
    if (auto n = t.get("forzar")) {
      ++acciones;
      ev.accion = Accion::forzar;
      if (entero(n, p + "forzar", 1, 8, &x))
        ev.n = int32_t(x);
      else
        bien = false;
      bien = valor_bool("forzar") && bien;
    }
    if (auto n = t.get("soltar")) {
      ++acciones;
      ev.accion = Accion::soltar;
      if (entero(n, p + "soltar", 1, 8, &x))
        ev.n = int32_t(x);
      else
        bien = false;
    }
    if (auto n = t.get("analogica")) {
      ++acciones;
      ev.accion = Accion::analogica;
      if (entero(n, p + "analogica", 1, 4, &x))
        ev.n = int32_t(x);
      else
        bien = false;
      // Here `valor` is a level from 0 to 255 and not a boolean, so valor_bool cannot be used.
      if (!nv) {
        error(&t, ev.linea, p + "valor", _("expected valor = 0 to 255 with analogica"));
        bien = false;
      } else if (entero(nv, p + "valor", 0, 255, &x))
        ev.valor = int32_t(x);
      else
        bien = false;
    }
    if (auto n = t.get("modelo")) {
      ++acciones;
      ev.accion = Accion::modelo;
      bool b;
      if (booleano(n, p + "modelo", &b))
        ev.valor = b;
      else
        bien = false;
    }
    if (auto n = t.get("ejes")) {
      ++acciones;
      ev.accion = Accion::ejes;
      bien = ejes(n, p + "ejes", ev.ejes) && bien;
    }
    if (auto n = t.get("pulsar")) {
      ++acciones;
      ev.accion = Accion::pulsar;
      bien = texto(n, p + "pulsar", &ev.texto) && bien;
    }
    // Reported only when there is a single action, because with several of them `valor` may belong
    // to another one and the count below already gives an error.
    if (nv &&
        (ev.accion == Accion::soltar || ev.accion == Accion::modelo || ev.accion == Accion::ejes ||
         ev.accion == Accion::pulsar) &&
        acciones == 1)
      error(nv, 0, p + "valor", _("not used with this action"));
    if (acciones != 1) {
      error(&t, ev.linea, p + "entrada",
            _("expected exactly one action: entrada, forzar, soltar, analogica, modelo, ejes or "
              "pulsar"));
      return;
    }
    // A badly read event is left out, so the later check of the times does not compare values that
    // were never set.
    if (bien) e->eventos.push_back(ev);
  }

  // { salida = N, encendida = B } or { entrada = N, activa = B }
  void suceso(const toml::node* n, const std::string& clave, Suceso* s) {
    const toml::table* c = n->as_table();
    if (!c) {
      error(n, 0, clave,
            _("expected a moment such as { salida = 1 } or { entrada = 3, activa = false }"));
      return;
    }
    solo(*c, clave + ".", {"salida", "entrada", "encendida", "activa"});
    int64_t v = 0;
    if (c->get("salida") && !c->get("entrada") && !c->get("activa")) {
      s->es_salida = true;
      if (entero(c->get("salida"), clave + ".salida", 1, 8, &v)) s->cual = int32_t(v);
      if (auto b = c->get("encendida")) booleano(b, clave + ".encendida", &s->nivel);
    } else if (c->get("entrada") && !c->get("salida") && !c->get("encendida")) {
      s->es_salida = false;
      if (entero(c->get("entrada"), clave + ".entrada", 1, 8, &v)) s->cual = int32_t(v);
      if (auto b = c->get("activa")) booleano(b, clave + ".activa", &s->nivel);
    } else {
      error(n, 0, clave, _("expected one of salida (with encendida) or entrada (with activa)"));
    }
  }

  // One key of an expectation, read as its kind's table says.
  bool clave_espera(const toml::node* n, const std::string& clave, const ClaveEspera& k,
                    Expectativa* x) {
    void* destino = k.campo(x);
    int64_t v = 0;
    switch (k.forma) {
      case Forma::entero:
        if (!entero(n, clave, k.minimo, k.maximo, &v)) return false;
        *static_cast<int32_t*>(destino) = int32_t(v);
        return true;
      case Forma::segundos: return segundos(n, clave, 3600, static_cast<int64_t*>(destino));
      case Forma::si_no: return booleano(n, clave, static_cast<bool*>(destino));
      case Forma::lineas: return lineas(n, clave, static_cast<uint8_t*>(destino));
      case Forma::suceso: {
        // suceso has no result of its own, so success means that it added no error.
        size_t antes = errores->size();
        suceso(n, clave, static_cast<Suceso*>(destino));
        return errores->size() == antes;
      }
    }
    return false;
  }

  // Reads first the keys common to all expectations, then those of its kind, and last lets the
  // kind check them together. A missing name is reported and reading goes on, but without a known
  // kind there is no table of keys to go by, so the method returns.
  void leer_expectativa(const toml::table& t, size_t indice, Escenario* e) {
    std::string p = "espera[" + std::to_string(indice + 1) + "].";
    Expectativa x;
    x.linea = linea(&t);
    std::string tipo;
    if (auto n = t.get("nombre"))
      texto(n, p + "nombre", &x.nombre);
    else
      error(&t, x.linea, p + "nombre", _("missing: every expectation needs a name for the report"));
    const toml::node* nt = t.get("tipo");
    if (!nt) {
      error(&t, x.linea, p + "tipo",
            std::string(_("missing: expected ")) + tipos_espera_lista(_(" or ")));
      return;
    }
    if (!texto(nt, p + "tipo", &tipo)) return;
    if (auto n = t.get("puntos")) {
      // Whole and fractional points are both accepted. Any other type becomes -1, which the range
      // test refuses with the same message.
      double v = n->is_integer()          ? double(n->as_integer()->get())
                 : n->is_floating_point() ? n->as_floating_point()->get()
                                          : -1;
      if (!(v >= 0 && v <= 1000))
        error(n, 0, p + "puntos", _("expected a number of points from 0 to 1000"));
      else
        x.puntos = v;
    }
    if (auto n = t.get("visible")) booleano(n, p + "visible", &x.visible);
    x.tipo = tipo_espera(tipo);
    if (!x.tipo) {
      error(nt, 0, p + "tipo", std::string(_("expected ")) + tipos_espera_lista(_(" or ")));
      return;
    }
    // The allowed keys depend on the kind, so this check has to wait until x.tipo is known.
    std::vector<const char*> permitidas(std::begin(CLAVES_COMUNES), std::end(CLAVES_COMUNES));
    for (const ClaveEspera& k : x.tipo->claves)
      if (k.nombre) permitidas.push_back(k.nombre);
    solo(t, p, permitidas);
    // Counted after the check for unknown keys, so a misspelt extra key does not keep `ajustar`
    // from running.
    size_t antes = errores->size();
    uint32_t presentes = 0;
    // The kind's list ends at its first entry without a name. Bit i of `presentes` stands for
    // entry i, so with the first and third keys given it is 5; a 32-bit mask also limits the list
    // to 32 entries.
    for (int32_t i = 0; i < CLAVES_ESPERA_MAXIMO && x.tipo->claves[i].nombre; ++i) {
      const ClaveEspera& k = x.tipo->claves[i];
      const toml::node* n = t.get(k.nombre);
      if (n) {
        presentes |= 1u << i;
        clave_espera(n, p + k.nombre, k, &x);
      } else if (k.obligatoria) {
        error(&t, x.linea, p + k.nombre, _("missing for this type"));
      }
    }
    const char* clave = "";
    // The kind's own check runs only if its keys were all read without error, since it works on
    // their values. It returns the message, or null when all is well, and names the key at fault
    // in `clave`.
    const char* mal = errores->size() == antes && x.tipo->ajustar
                          ? x.tipo->ajustar(&x, presentes, &clave)
                          : nullptr;
    // Points at the key's own line when it is in the file, and otherwise at the expectation's.
    if (mal) error(t.get(clave) ? t.get(clave) : &t, x.linea, p + clave, mal);
    e->expectativas.push_back(x);
  }
};

}  // namespace

// Clears both outputs, parses the text, reads the tables and then makes the checks that need more
// than one of them. Each top-level table may be absent, but at least one expectation is required.
// `nombre` serves only for messages and as the scenario's file name; the text is not read from it.
bool escenario_leer_texto(const std::string& texto, const std::string& nombre, Escenario* e,
                          std::vector<std::string>* errores) {
  *e = Escenario();
  e->archivo = nombre;
  errores->clear();
  toml::table raiz;
  try {
    // The parser throws at the first syntax error, so a file that is not valid TOML gives just one
    // message and none of its keys are examined.
    raiz = toml::parse(texto, nombre);
  } catch (const toml::parse_error& err) {
    errores->push_back(nombre + ":" + std::to_string(err.source().begin.line) + ": " +
                       std::string(err.description()));
    return false;
  }
  Lector l{nombre, errores};
  l.solo(raiz, "", {"titulo", "programa", "tablero", "evento", "espera"});
  if (auto n = raiz.get("titulo")) l.texto(n, "titulo", &e->titulo);
  if (auto n = raiz.get("programa")) {
    if (auto t = n->as_table())
      l.leer_programa(*t, e);
    else
      l.error(n, 0, "programa", _("expected a table [programa]"));
  }
  if (auto n = raiz.get("tablero")) {
    if (auto t = n->as_table())
      l.leer_tablero(*t, e);
    else
      l.error(n, 0, "tablero", _("expected a table [tablero]"));
  }
  if (auto n = raiz.get("evento")) {
    const toml::array* a = n->as_array();
    // The test covers each element, which is what lets the loop dereference as_table() without
    // asking again.
    if (!a || !a->is_array_of_tables())
      l.error(n, 0, "evento", _("expected tables [[evento]]"));
    else
      for (size_t i = 0; i < a->size(); ++i) l.leer_evento(*a->get(i)->as_table(), i, e);
  }
  if (auto n = raiz.get("espera")) {
    const toml::array* a = n->as_array();
    if (!a || !a->is_array_of_tables())
      l.error(n, 0, "espera", _("expected tables [[espera]]"));
    else
      for (size_t i = 0; i < a->size(); ++i) l.leer_expectativa(*a->get(i)->as_table(), i, e);
  }
  // Timed events are written in the order they happen: a time out of order is most often a
  // typing slip, so it is refused rather than sorted.
  int64_t anterior = -1;
  // Works after all tables are read because it needs the final duration. Events with a condition
  // are skipped: their ns is a delay, not a moment in the run.
  for (size_t i = 0; i < e->eventos.size(); ++i) {
    const Evento& ev = e->eventos[i];
    if (ev.cuando != Condicion::tiempo) continue;
    if (ev.ns < anterior)
      errores->push_back(nombre + ":" + std::to_string(ev.linea) + ": evento.t: " +
                         _("times out of order (expected each t not below the one before)"));
    // Keeps the latest time so far and not just the previous one: for 5, 3, 4 both 3 and 4 are
    // reported. Equal times are accepted, and so is an event exactly at the end.
    anterior = std::max(anterior, ev.ns);
    if (ev.ns > e->duracion_ns)
      errores->push_back(nombre + ":" + std::to_string(ev.linea) +
                         ": evento.t: " + _("after the end of the scenario (programa.duracion)"));
  }
  // Said only when there is no other error, since an expectation may be missing because its table
  // was refused.
  if (e->expectativas.empty() && errores->empty())
    errores->push_back(nombre + ":1: espera: " + _("missing: expected at least one [[espera]]"));
  return errores->empty();
}

// Reads the file as bytes and passes its path on as the name shown in messages. When it cannot be
// opened, that becomes the only error and *e is left untouched.
bool escenario_leer(const std::string& ruta, Escenario* e, std::vector<std::string>* errores) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) {
    errores->assign(1, ruta + ": " + _("cannot read the scenario file"));
    return false;
  }
  std::stringstream s;
  s << f.rdbuf();
  return escenario_leer_texto(s.str(), ruta, e, errores);
}
