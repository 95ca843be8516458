// SPDX-License-Identifier: MIT
#include "presupuesto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "sesion.h"
#include "traduccion.h"

namespace {

const char* const ARCHIVO_RESERVA = "/.reserva";

}  // namespace

Presupuesto presupuesto_clase(const std::string& salida, const Limites& m,
                              const std::vector<int64_t>& entregas, int32_t trabajos) {
  Presupuesto p;
  struct statvfs sv;
  if (statvfs(salida.c_str(), &sv) != 0) return p;  // no figure: no bound of ours
  int64_t libre = int64_t(sv.f_bavail) * int64_t(sv.f_frsize);
  // The reserve may be there already (a run before, killed): it is ours to count.
  struct stat st;
  if (stat((salida + ARCHIVO_RESERVA).c_str(), &st) == 0) libre += int64_t(st.st_blocks) * 512;
  int64_t n = int64_t(entregas.size());
  int64_t copias = 0;
  for (int64_t b : entregas) copias += b;
  // Each run in flight writes its outputs whole (up to `archivo` each) before they are cut.
  const int64_t vuelo = 4 * m.archivo;
  int64_t queda = libre - RESERVA - n * QUEDA_POR_CORRIDA - copias;
  p.a_la_vez = std::max<int32_t>(1, trabajos);
  // Fewer at once until each run's folder keeps at least 1 MiB (or all of it, if less).
  const int64_t minimo = std::min<int64_t>(m.carpeta, 1LL << 20);
  while (p.a_la_vez > 1 && (queda - p.a_la_vez * vuelo) / std::max<int64_t>(n, 1) < minimo)
    --p.a_la_vez;
  int64_t por_corrida = (queda - p.a_la_vez * vuelo) / std::max<int64_t>(n, 1);
  if (por_corrida < 0) {
    int64_t hace_falta = libre - por_corrida * std::max<int64_t>(n, 1);
    p.problema = std::string(_("not enough room for the class's results: ")) + sesion_bytes(libre) +
                 _(" free, ") + sesion_bytes(hace_falta) +
                 _(" needed (each run's outputs up to programa.archivo, its reports and board, "
                   "the copies of the submissions)");
    return p;
  }
  p.carpeta_guardada = por_corrida >= m.carpeta ? -1 : por_corrida / (64 << 10) * (64 << 10);
  return p;
}

bool presupuesto_reservar(const std::string& salida) {
  std::string ruta = salida + ARCHIVO_RESERVA;
  int fd = open(ruta.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Blocks of its own, not a hole: the space is really kept.
  bool bien = posix_fallocate(fd, 0, RESERVA) == 0;
  close(fd);
  if (!bien) unlink(ruta.c_str());
  return bien;
}

void presupuesto_liberar(const std::string& salida) { unlink((salida + ARCHIVO_RESERVA).c_str()); }

void presupuesto_recortar(const std::string& ruta) {
  struct stat st;
  if (stat(ruta.c_str(), &st) != 0 || st.st_size <= RECORTE) return;
  if (truncate(ruta.c_str(), RECORTE) != 0) return;
  if (FILE* f = std::fopen(ruta.c_str(), "ae")) {
    std::fprintf(f, "\n[corregir: %s %lld %s]\n", _("cut here: it was"),
                 static_cast<long long>(st.st_size), _("bytes"));
    std::fclose(f);
  }
}
