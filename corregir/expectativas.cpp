// SPDX-License-Identifier: MIT
#include "expectativas.h"

#include "tipos_espera.h"
#include "traduccion.h"

namespace {

// Builds the result about the process itself, which passes unless a test below fails it. After the
// launch error the tests form one chain where the first match decides, so their order picks the
// cause reported: a limit that was hit outranks a nonzero exit or a crash.
Resultado programa(const Registro& r) {
  Resultado x;
  x.nombre = _("the program runs");
  x.tipo = "programa";
  x.paso = true;
  if (!r.error_lanzar.empty()) {
    // Nothing ran, so this result returns without an end time or a judging window.
    x.paso = false;
    x.evidencia = r.error_lanzar;
    return x;
  }
  std::string fin = proceso_describir_fin(r.fin);
  if (r.parado)
    fin = std::string(_("still running at the end of the scenario, stopped")) + " (" + fin + ")";
  if (r.cancelada)
    fin = std::string(_("cut short by the teacher (interrupted), stopped")) + " (" +
          proceso_describir_fin(r.fin) + ")";
  // Default evidence: a pass, a cancelled run and an unknown end keep it, the other branches
  // replace it.
  x.evidencia = fin;
  if (!r.limite.empty()) {
    x.paso = false;
    x.evidencia = r.limite + "; " + fin;
  } else if (r.cancelada) {
    x.paso = false;
  } else if (r.fin.termino && (!r.fin.sabido || r.fin.no_arranco)) {
    x.paso = false;
  } else if (r.fin.termino && r.fin.salio && r.fin.estado == 127 && !r.parado) {
    x.paso = false;
    x.evidencia = std::string(_("did not start: exit status 127 (command not found)")) + "; " + fin;
  } else if (r.fin.termino && r.fin.salio && r.fin.estado != 0 && !r.parado &&
             r.cambios.size() <= 1 && r.accesos.empty()) {
    // One recorded change still counts as an untouched board. A nonzero exit after two changes, or
    // after one port access, does not fail here.
    x.paso = false;
    x.evidencia = fin + _(" before it touched the board (an error at its start)");
  } else if (r.inundado) {
    x.paso = false;
    x.evidencia =
        std::string(_("changed the board faster than it can be recorded (flood), stopped; ")) +
        std::to_string(r.cambios.size()) + _(" changes kept, ") +
        std::to_string(r.cambios_perdidos) + _(" lost");
  } else if (!r.parado && r.fin.termino && !r.fin.salio) {
    // Testing parado first keeps a program that was stopped at the end of the scenario from being
    // reported as crashed.
    x.paso = false;
    x.evidencia = std::string(_("crashed: ")) + fin;
  } else if (r.accesos_perdidos > 0) {
    x.paso = false;
    x.evidencia = std::to_string(r.accesos_perdidos) +
                  _(" port accesses were too fast to record (flood)");
  }
  // Outside the chain, so it can fail a run that passed every test above, and it extends the
  // evidence instead of replacing it.
  if (r.restos > 0) {
    x.paso = false;
    x.evidencia += "; " + std::to_string(r.restos) +
                   _(" processes it started outside its group were still running, killed");
  }
  for (const std::string& a : r.avisos) x.evidencia += "; " + a;
  x.ns = r.fin_ns;
  // Comes after the last change to paso, because the window is given the final outcome.
  juicio_ventana(&x, 0, r.fin_ns, x.paso);
  return x;
}

}  // namespace

// Overwrites both totals. Weights 1, 2 and 1 with the second one failed give 2 of 4; an empty list
// gives 0 of 0.
void expectativas_puntos(const std::vector<Resultado>& v, double* ganados, double* total) {
  *ganados = 0;
  *total = 0;
  for (const Resultado& x : v) {
    *total += x.puntos;
    if (x.paso) *ganados += x.puntos;
  }
}

// The first reason found wins. A limit, a flood or a crash is no reason by itself: programa fails
// the run for those, while the expectations are still judged on what was recorded.
std::string expectativas_no_corrio(const Registro& r) {
  if (!r.error_lanzar.empty()) return r.error_lanzar;
  if (r.cancelada) return _("the run was cut short by the teacher");
  const FinProceso& f = r.fin;
  // Without a recorded end nothing more is concluded, not even from an untouched board.
  if (!f.termino) return "";
  if (!f.sabido || f.no_arranco || (f.salio && f.estado == 127 && !r.parado))
    return proceso_describir_fin(f);
  if (f.salio && f.estado != 0 && !r.parado && r.cambios.size() <= 1 && r.accesos.empty())
    return proceso_describir_fin(f) + _(" before it touched the board");
  // Nothing read, nothing written: never both lines on, all off at the end and no busy
  // polling would hold of an empty program, which did not do the exercise at all.
  if (r.cambios.size() <= 1 && r.accesos.empty()) return _("it never touched the board");
  return "";
}

std::vector<Resultado> expectativas_evaluar(const Escenario& e, const Registro& r) {
  std::vector<Resultado> v;
  v.push_back(programa(r));
  // A program that never did its work passes nothing on the strength of doing nothing
  // (never both lines on, all off at the end, no busy polling).
  std::string no_corrio = expectativas_no_corrio(r);
  for (const Expectativa& x : e.expectativas) {
    Resultado res;
    res.nombre = x.nombre;
    // tipo defaults to null and is dereferenced here, so it must be set before judging.
    res.tipo = x.tipo->nombre;
    res.puntos = x.puntos;
    res.visible = x.visible;
    // With no recorded change there is no board history to judge, so this stops even the kinds
    // marked sin_correr, which the next test would let through.
    if (r.cambios.empty()) {
      res.evidencia = _("the program did not run");
      v.push_back(res);
      continue;
    }
    if (!no_corrio.empty() && !x.tipo->sin_correr) {
      res.evidencia = std::string(_("not run: ")) + no_corrio;
      v.push_back(res);
      continue;
    }
    x.tipo->juzgar(x, r, &res);
    v.push_back(res);
  }
  return v;
}

// True for an empty list, though expectativas_evaluar always puts the program's own result first.
bool expectativas_todas(const std::vector<Resultado>& v) {
  for (const Resultado& x : v)
    if (!x.paso) return false;
  return true;
}
