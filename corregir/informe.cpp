// SPDX-License-Identifier: MIT
#include "informe.h"

#include <unistd.h>

#include <openssl/evp.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "convencion.h"

#include "traduccion.h"

// Renders one judged run as a full text report, a JUnit XML report and a shorter report for the
// student, and supplies the file writing, hashing and run record that go with them. The two text
// reports are assembled raw and passed through sin_control once at the end, while the XML report
// escapes values as it inserts them, since its own markup must stay intact. Score and verdict come
// from expectativas_puntos and expectativas_todas, and a cancelled run is marked as skipped or not
// judged instead of passed or failed.
std::string xml_escapar(const std::string& s) {
  std::string o;
  // Controls shown as the text reports show them (C1 ones too, which XML would keep raw).
  for (unsigned char c : sin_control(s)) {
    switch (c) {
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '&': o += "&amp;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      default:
        // Control bytes are not allowed in XML 1.0, even escaped.
        if (c < 0x20 && c != '\n' && c != '\t')
          o += '?';
        else
          o += char(c);
    }
  }
  return o;
}

std::string sin_control(const std::string& s) {
  std::string o;
  char t[8];
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = byte(i);
    // The lead byte gives the expected length. A sequence cut off by the end of the string is not
    // whole: a final e2 82 expects three bytes, so it comes out as \xe2\x82.
    size_t largo = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    bool entero = c >= 0xc0 && i + largo <= s.size();
    for (size_t k = 1; entero && k < largo; ++k) entero = (byte(i + k) & 0xc0) == 0x80;
    // Must precede the general copy below, because a C1 control is also a complete two-byte
    // sequence.
    if (entero && c == 0xc2 && byte(i + 1) <= 0x9f) {
      std::snprintf(t, sizeof t, "\\u%04x", byte(i + 1));  // a C1 control in UTF-8
      o += t;
      i += 2;
    } else if (entero) {
      o.append(s, i, largo);
      i += largo;
    } else if ((c < 0x20 && c != '\n') || c >= 0x7f) {
      // A control byte, or one that is no UTF-8 (a terminal may take 0x9b for CSI).
      std::snprintf(t, sizeof t, "\\x%02x", c);
      o += t;
      ++i;
    } else {
      o += char(c);
      ++i;
    }
  }
  return o;
}

std::string informe_texto(const std::string& alumno, const Escenario& e, const Registro& r,
                          const std::vector<Resultado>& v) {
  std::string t;
  t += std::string(_("scenario: ")) + e.archivo + (e.titulo.empty() ? "" : " (" + e.titulo + ")") +
       "\n";
  t += std::string(_("submission: ")) + alumno + "\n";
  t += std::string(_("run: ")) + texto_segundos(r.fin_ns) + ", " +
       std::to_string(r.cambios.size()) + _(" board changes, ") + std::to_string(r.accesos.size()) +
       _(" port access records") + "\n";
  // A cut stream with no bad frames gets its own wording, so this test has to come before the one
  // for flujo_cortado alone.
  if (r.flujo_cortado && r.tramas_malas == 0)
    t += std::string(_("board stream: ended by the board for bytes that make no frame; nothing "
                       "after them reached the board")) +
         "\n";
  else if (r.flujo_cortado)
    t += std::string(_("board stream: ended by the board for too many bad frames (")) +
         std::to_string(r.tramas_malas) + _(" bad frames); nothing after them reached the board") +
         "\n";
  else if (r.tramas_malas > 0)
    t += std::string(_("board stream: ")) + std::to_string(r.tramas_malas) +
         _(" bad frames, not acted on") + "\n";
  for (const EventoHecho& ev : r.eventos)
    t += std::string(_("event at ")) + texto_segundos(ev.ns) + ": " + ev.texto + "\n";
  // A run cut short judged nothing: none of its lines is a PASS or a FAIL.
  for (const Resultado& x : v)
    t += std::string(r.cancelada ? "NOT JUDGED "
                     : x.paso    ? "PASS "
                                 : "FAIL ") +
         x.nombre + " [" + x.tipo + "]" + (x.ns >= 0 ? " @ " + texto_segundos(x.ns) : "") + ": " +
         x.evidencia + "\n";
  t += std::string(r.cancelada             ? _("verdict: not judged (cut short by the teacher)")
                   : expectativas_todas(v) ? _("verdict: PASS")
                                           : _("verdict: FAIL")) +
       "\n";
  // Cleaning the finished text covers the submission name, captions and evidence together; line
  // feeds survive, so the layout holds.
  return sin_control(t);
}

std::string informe_junit(const std::string& alumno, const Escenario& e, const Registro& r,
                          const std::vector<Resultado>& v) {
  int32_t fallos = 0;
  // Counted ahead of the test cases because the totals are attributes of the opening tag. Five
  // results with two failed give failures 2 and skipped 0; if the run was cancelled, failures is 0
  // and skipped is 5.
  for (const Resultado& x : v) fallos += !x.paso && !r.cancelada;
  char tiempo[32];
  // Nanoseconds to seconds: 2500000000 is written as 2.500.
  std::snprintf(tiempo, sizeof tiempo, "%.3f", double(r.fin_ns) / 1e9);
  std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  t += "  <testsuite name=\"" + xml_escapar(alumno) + "\" tests=\"" + std::to_string(v.size()) +
       "\" failures=\"" + std::to_string(fallos) + "\" errors=\"0\" skipped=\"" +
       std::to_string(r.cancelada ? v.size() : 0) + "\" time=\"" + tiempo + "\">\n";
  // What judged it, as the verdict records it.
  double ganados, total;
  expectativas_puntos(v, &ganados, &total);
  char puntos[64];
  std::snprintf(puntos, sizeof puntos, "%g / %g", ganados, total);
  t += "    <properties>\n      <property name=\"registro\" value=\"" +
       xml_escapar(informe_registro(e)) + "\"/>\n      <property name=\"puntos\" value=\"" +
       puntos + "\"/>\n    </properties>\n";
  for (const Resultado& x : v) {
    t += "    <testcase classname=\"" + xml_escapar(e.titulo.empty() ? e.archivo : e.titulo) +
         "\" name=\"" + xml_escapar(x.nombre) + "\">\n";
    if (r.cancelada)
      t += "      <skipped message=\"" + xml_escapar(_("the run was cut short by the teacher")) +
           "\"/>\n";
    else if (!x.paso)
      t += "      <failure type=\"" + xml_escapar(x.tipo) + "\" message=\"" +
           xml_escapar(x.evidencia) + "\"/>\n";
    else
      t += "      <system-out>" + xml_escapar(x.evidencia) + "</system-out>\n";
    t += "    </testcase>\n";
  }
  t += "  </testsuite>\n</testsuites>\n";
  return t;
}

bool escribir_archivo(const std::string& ruta, const std::string& texto) {
  // Whole or not at all: written beside it, then put in its place in one step, so that a
  // checker killed halfway leaves the file as it was.
  // A hidden name: a student's folder never starts with a dot (those are skipped).
  size_t barra = ruta.rfind('/');
  // Keeping the same folder keeps the rename within one file system, and the process id keeps two
  // checkers apart. With process 42, out/nota.txt is first written as out/.nota.txt.tmp-42.
  std::string temporal = (barra == std::string::npos ? std::string() : ruta.substr(0, barra + 1)) +
                         "." + ruta.substr(barra == std::string::npos ? 0 : barra + 1) + ".tmp-" +
                         std::to_string(getpid());
  std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
  f << texto;
  // Closing flushes the buffer, so a late write error, such as a full disk, shows in the stream
  // state before the rename.
  f.close();
  if (!f || std::rename(temporal.c_str(), ruta.c_str()) != 0) {
    std::remove(temporal.c_str());
    std::fprintf(stderr, "corregir: %s%s\n", _("cannot write "), ruta.c_str());
    return false;
  }
  return true;
}

// Gives the SHA-256 as 64 lowercase hex digits, or an empty string when the file cannot be opened
// or the digest fails. The whole file is held in memory while hashing.
std::string informe_huella(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return "";
  std::stringstream ss;
  ss << f.rdbuf();
  std::string datos = ss.str();
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!EVP_Digest(datos.data(), datos.size(), h, &n, EVP_sha256(), nullptr)) return "";
  std::string o;
  char t[3];
  for (unsigned int i = 0; i < n; ++i) {
    // Two digits per byte keep leading zeros, so 0x0a gives 0a; the third char of t holds the
    // terminator.
    std::snprintf(t, sizeof t, "%02x", h[i]);
    o += t;
  }
  return o;
}

// The date and load are taken at the time of the call, so two reports of the same run can differ
// here. A failed time conversion leaves the date as a question mark, and an unreadable load file
// leaves zeros.
std::string informe_registro(const Escenario& e) {
  char fecha[32] = "?";
  std::time_t ahora = std::time(nullptr);
  std::tm tm{};
  // The literal Z is right because gmtime_r yields UTC.
  if (gmtime_r(&ahora, &tm)) std::strftime(fecha, sizeof fecha, "%Y-%m-%dT%H:%M:%SZ", &tm);
  double carga[3] = {0, 0, 0};
  std::ifstream f("/proc/loadavg");
  f >> carga[0] >> carga[1] >> carga[2];
  char t[256];
  std::snprintf(t, sizeof t, "corregir %s; %s sha256:%s; %s %s; %s %.2f %.2f %.2f", RUZI_VERSION,
                _("scenario"), e.huella.empty() ? "?" : e.huella.c_str(), _("date"), fecha,
                _("load"), carga[0], carga[1], carga[2]);
  return t;
}

// Unlike informe_texto, omits the scenario's file name, the events and the kind of each
// expectation, and only counts the results that are not visible.
std::string informe_alumno(const std::string& alumno, const Escenario& e, const Registro& r,
                           const std::vector<Resultado>& v,
                           const std::vector<std::string>& ocultar) {
  // Works on the raw text, before sin_control runs, so entries in ocultar must be spelled as they
  // occur there and not in escaped form. An empty entry is skipped because find would match it at
  // every pass.
  auto limpio = [&](std::string s) {
    for (const std::string& o : ocultar)
      for (size_t i; !o.empty() && (i = s.find(o)) != std::string::npos;)
        s.replace(i, o.size(), "...");
    return s;
  };
  std::string t = limpio(e.titulo.empty() ? std::string(_("exercise")) : e.titulo) + "\n";
  t += std::string(_("submission: ")) + alumno + "\n";
  int32_t ocultos = 0;
  for (const Resultado& x : v) {
    if (!x.visible) {
      ++ocultos;
      continue;
    }
    t += std::string(r.cancelada ? "NOT JUDGED "
                     : x.paso    ? "PASS "
                                 : "FAIL ") +
         x.nombre + (x.ns >= 0 ? " @ " + texto_segundos(x.ns) : "") + ": " + limpio(x.evidencia) +
         "\n";
  }
  if (ocultos) t += std::to_string(ocultos) + _(" more results the teacher keeps hidden") + "\n";
  double ganados, total;
  // Hidden results count too, so the points can be lower than the visible lines suggest: a visible
  // pass and a hidden failure of weight 1 each add 1 to the points earned and 2 to the total.
  expectativas_puntos(v, &ganados, &total);
  char p[96];
  std::snprintf(p, sizeof p, "%s %g / %g\n", _("points:"), ganados, total);
  // A cancelled run gets this sentence in place of the points line.
  if (r.cancelada)
    return sin_control(t + _("not judged: the run was cut short by the teacher") + "\n");
  return sin_control(t + p);
}
