#include "informe.h"

#include <cstdio>
#include <fstream>

#include "traduccion.h"

std::string xml_escapar(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    switch (c) {
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '&': o += "&amp;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      default:
        // Control bytes are not allowed in XML 1.0, even escaped.
        if (c < 0x20 && c != '\n' && c != '\t') o += '?';
        else o += char(c);
    }
  }
  return o;
}

std::string informe_texto(const std::string& alumno, const Escenario& e, const Registro& r,
                          const std::vector<Resultado>& v) {
  std::string t;
  t += std::string(_("scenario: ")) + e.archivo + (e.titulo.empty() ? "" : " (" + e.titulo + ")") + "\n";
  t += std::string(_("submission: ")) + alumno + "\n";
  t += std::string(_("run: ")) + texto_segundos(r.fin_ns) + ", " + std::to_string(r.cambios.size()) +
       _(" board changes, ") + std::to_string(r.accesos.size()) + _(" port access records") + "\n";
  for (const EventoHecho& ev : r.eventos)
    t += std::string(_("event at ")) + texto_segundos(ev.ns) + ": " + ev.texto + "\n";
  for (const Resultado& x : v)
    t += std::string(x.paso ? "PASS " : "FAIL ") + x.nombre + " [" + x.tipo + "]" +
         (x.ns >= 0 ? " @ " + texto_segundos(x.ns) : "") + ": " + x.evidencia + "\n";
  t += std::string(expectativas_todas(v) ? _("verdict: PASS") : _("verdict: FAIL")) + "\n";
  return t;
}

std::string informe_junit(const std::string& alumno, const Escenario& e, const Registro& r,
                          const std::vector<Resultado>& v) {
  int32_t fallos = 0;
  for (const Resultado& x : v) fallos += !x.paso;
  char tiempo[32];
  std::snprintf(tiempo, sizeof tiempo, "%.3f", double(r.fin_ns) / 1e9);
  std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  t += "  <testsuite name=\"" + xml_escapar(alumno) + "\" tests=\"" + std::to_string(v.size()) + "\" failures=\"" +
       std::to_string(fallos) + "\" errors=\"0\" time=\"" + tiempo + "\">\n";
  for (const Resultado& x : v) {
    t += "    <testcase classname=\"" + xml_escapar(e.titulo.empty() ? e.archivo : e.titulo) + "\" name=\"" +
         xml_escapar(x.nombre) + "\">\n";
    if (!x.paso)
      t += "      <failure type=\"" + xml_escapar(x.tipo) + "\" message=\"" + xml_escapar(x.evidencia) + "\"/>\n";
    else
      t += "      <system-out>" + xml_escapar(x.evidencia) + "</system-out>\n";
    t += "    </testcase>\n";
  }
  t += "  </testsuite>\n</testsuites>\n";
  return t;
}

bool escribir_archivo(const std::string& ruta, const std::string& texto) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f << texto;
  f.close();
  if (!f) {
    std::fprintf(stderr, "corregir: %s%s\n", _("cannot write "), ruta.c_str());
    return false;
  }
  return true;
}
