// SPDX-License-Identifier: MIT
// Linux side of plataforma_cargar: where "io" comes from, decided before anything is loaded
// (loading alone runs a library's constructors), then dlopen by the full path chosen.
//
// Order: the folder of the module that holds this code (found from the kernel's record of
// its mapping, so it is absolute whatever name or working directory it was loaded by), then
// the loader's own search list for that module (LD_LIBRARY_PATH, its RUNPATH, the system
// folders). A candidate in the working directory is refused, however the entry names it
// (".", "", "x/..", $PWD, /proc/self/cwd, a symlink), unless that folder is the module's
// own or one its $ORIGIN RUNPATH names; so are files that are not ours (another user's, or
// writable by anyone), not a regular file, not a shared library, or of another
// architecture. Each refusal is said once on standard error, and the search goes on.
#include "plataforma.h"

#include "aviso.h"
#include "texto_io.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Modulo {
  std::string archivo;  // absolute, symlinks resolved
  std::string carpeta;
  ElfW(Ehdr) cabecera;  // what a library it loads must match
  uid_t dueno;
  bool principal;                    // the program itself, not a shared library
  std::string nombre_cargador;       // its name in the loader's list (for a NOLOAD dlopen)
  std::vector<std::string> propias;  // real folders of its $ORIGIN RUNPATH entries
};

std::string real(const std::string& ruta) {
  char buf[PATH_MAX];
  return realpath(ruta.c_str(), buf) ? std::string(buf) : std::string();
}

std::string carpeta_de(const std::string& ruta) {
  std::string::size_type barra = ruta.rfind('/');
  if (barra == std::string::npos) return std::string();
  return barra == 0 ? std::string("/") : ruta.substr(0, barra);
}

// The file mapped at `direccion`, from the kernel's record: /proc/self/map_files names it
// exactly; the path column of /proc/self/maps is the fallback.
std::string archivo_mapeado(uintptr_t direccion) {
  FILE* f = fopen("/proc/self/maps", "re");
  if (!f) return std::string();
  char linea[PATH_MAX + 256];
  std::string hallado;
  while (fgets(linea, sizeof linea, f)) {
    unsigned long desde = 0, hasta = 0;
    int fin_rango = 0;
    if (sscanf(linea, "%lx-%lx%n", &desde, &hasta, &fin_rango) != 2) continue;
    if (direccion < desde || direccion >= hasta) continue;
    char enlace[64], destino[PATH_MAX];
    snprintf(enlace, sizeof enlace, "/proc/self/map_files/%.*s", fin_rango, linea);
    ssize_t n = readlink(enlace, destino, sizeof destino - 1);
    if (n > 0 && destino[0] == '/') {
      destino[n] = '\0';
      hallado = destino;
    } else if (const char* barra = strchr(linea, '/')) {
      hallado = barra;
      while (!hallado.empty() && (hallado.back() == '\n')) hallado.pop_back();
      const std::string borrado = " (deleted)";
      if (hallado.size() > borrado.size() &&
          hallado.compare(hallado.size() - borrado.size(), borrado.size(), borrado) == 0)
        hallado.resize(hallado.size() - borrado.size());
    }
    break;
  }
  fclose(f);
  return hallado;
}

struct Busqueda {
  uintptr_t direccion;
  int indice;
  int hallado;
  std::string nombre;
};

int por_objeto(struct dl_phdr_info* info, size_t, void* dato) {
  Busqueda* b = static_cast<Busqueda*>(dato);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type != PT_LOAD) continue;
    uintptr_t inicio = info->dlpi_addr + p.p_vaddr;
    if (b->direccion >= inicio && b->direccion < inicio + p.p_memsz) {
      b->hallado = b->indice;
      b->nombre = info->dlpi_name ? info->dlpi_name : "";
      return 1;
    }
  }
  ++b->indice;
  return 0;
}

bool leer_en(int fd, off_t donde, void* destino, size_t tam) {
  return pread(fd, destino, tam, donde) == static_cast<ssize_t>(tam);
}

// The RUNPATH (or, without one, the RPATH) string of an ELF file of our own class.
std::string ruta_ejecucion(int fd, const ElfW(Ehdr) & e) {
  if (e.e_phentsize != sizeof(ElfW(Phdr)) || e.e_phnum == 0 || e.e_phnum > 512)
    return std::string();
  std::vector<ElfW(Phdr)> ph(e.e_phnum);
  if (!leer_en(fd, static_cast<off_t>(e.e_phoff), ph.data(), ph.size() * sizeof(ElfW(Phdr))))
    return std::string();
  const ElfW(Phdr)* dinamico = nullptr;
  for (const ElfW(Phdr) & p : ph)
    if (p.p_type == PT_DYNAMIC) dinamico = &p;
  if (!dinamico || dinamico->p_filesz > (1u << 20)) return std::string();
  std::vector<ElfW(Dyn)> d(dinamico->p_filesz / sizeof(ElfW(Dyn)));
  if (d.empty() ||
      !leer_en(fd, static_cast<off_t>(dinamico->p_offset), d.data(), d.size() * sizeof(ElfW(Dyn))))
    return std::string();
  ElfW(Addr) tabla = 0;
  long runpath = -1, rpath = -1;
  for (const ElfW(Dyn) & x : d) {
    if (x.d_tag == DT_NULL) break;
    if (x.d_tag == DT_STRTAB) tabla = x.d_un.d_ptr;
    if (x.d_tag == DT_RUNPATH) runpath = static_cast<long>(x.d_un.d_val);
    if (x.d_tag == DT_RPATH) rpath = static_cast<long>(x.d_un.d_val);
  }
  long cual = runpath >= 0 ? runpath : rpath;
  if (cual < 0 || tabla == 0) return std::string();
  for (const ElfW(Phdr) & p : ph) {
    if (p.p_type != PT_LOAD || tabla < p.p_vaddr || tabla >= p.p_vaddr + p.p_filesz) continue;
    char texto[4096] = {};
    off_t donde = static_cast<off_t>(p.p_offset + (tabla - p.p_vaddr)) + cual;
    ssize_t n = pread(fd, texto, sizeof texto - 1, donde);
    if (n <= 0) return std::string();
    texto[n] = '\0';
    return texto;
  }
  return std::string();
}

// The real folders that the module's own $ORIGIN entries name.
std::vector<std::string> carpetas_propias(const std::string& ruta, const std::string& origen) {
  std::vector<std::string> r;
  std::string::size_type inicio = 0;
  for (;;) {
    std::string::size_type fin = ruta.find(':', inicio);
    std::string e = ruta.substr(inicio,
                                fin == std::string::npos ? std::string::npos : fin - inicio);
    std::string x;
    if (e.compare(0, 7, "$ORIGIN") == 0)
      x = origen + e.substr(7);
    else if (e.compare(0, 9, "${ORIGIN}") == 0)
      x = origen + e.substr(9);
    if (!x.empty() && x.find('$') == std::string::npos) {
      std::string c = real(x);
      if (!c.empty()) r.push_back(c);
    }
    if (fin == std::string::npos) return r;
    inicio = fin + 1;
  }
}

bool cabecera_elf(int fd, ElfW(Ehdr) * e) {
  return leer_en(fd, 0, e, sizeof *e) && memcmp(e->e_ident, ELFMAG, SELFMAG) == 0;
}

// The module that holds this code, from the loader's and the kernel's records.
bool modulo_propio(Modulo* m) {
  uintptr_t direccion = reinterpret_cast<uintptr_t>(&modulo_propio);
  Busqueda b{direccion, 0, -1, std::string()};
  dl_iterate_phdr(por_objeto, &b);
  if (b.hallado < 0) return false;
  m->principal = b.hallado == 0;  // the loader reports the program first
  m->nombre_cargador = b.nombre;
  std::string archivo = archivo_mapeado(direccion);
  if (archivo.empty() && !b.nombre.empty() && b.nombre[0] == '/') archivo = b.nombre;
  m->archivo = real(archivo);
  if (m->archivo.empty()) return false;
  m->carpeta = carpeta_de(m->archivo);
  int fd = open(m->archivo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && cabecera_elf(fd, &m->cabecera);
  if (ok) {
    m->dueno = st.st_uid;
    m->propias = carpetas_propias(ruta_ejecucion(fd, m->cabecera), m->carpeta);
  }
  close(fd);
  return ok;
}

// The loader's search list for the module, in its order (LD_LIBRARY_PATH, RPATH/RUNPATH
// with $ORIGIN expanded, the system folders); ld.so.cache is not part of it.
std::vector<std::string> lista_del_cargador(const Modulo& m) {
  std::vector<std::string> r;
  void* h = m.principal ? dlopen(nullptr, RTLD_LAZY)
                        : dlopen(m.nombre_cargador.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!h) return r;
  Dl_serinfo tam;
  if (dlinfo(h, RTLD_DI_SERINFOSIZE, &tam) == 0 && tam.dls_size >= sizeof(Dl_serinfo)) {
    Dl_serinfo* si = static_cast<Dl_serinfo*>(malloc(tam.dls_size));
    if (si) {
      *si = tam;
      if (dlinfo(h, RTLD_DI_SERINFOSIZE, si) == 0 && dlinfo(h, RTLD_DI_SERINFO, si) == 0)
        for (unsigned i = 0; i < si->dls_cnt; ++i)
          if (si->dls_serpath[i].dls_name) r.push_back(si->dls_serpath[i].dls_name);
      free(si);
    }
  }
  dlclose(h);
  return r;
}

const char* arquitectura(const ElfW(Ehdr) & e, char* buf, size_t tam) {
  const char* clase = e.e_ident[EI_CLASS] == ELFCLASS64   ? "64-bit"
                      : e.e_ident[EI_CLASS] == ELFCLASS32 ? "32-bit"
                                                          : _("unknown class");
  const char* maquina = nullptr;
  switch (e.e_machine) {
    case EM_X86_64: maquina = "x86-64"; break;
    case EM_386: maquina = "i386"; break;
    case EM_AARCH64: maquina = "AArch64"; break;
    case EM_ARM: maquina = "ARM"; break;
    case EM_RISCV: maquina = "RISC-V"; break;
    case EM_PPC64: maquina = "PowerPC64"; break;
    default: break;
  }
  if (maquina)
    snprintf(buf, tam, "%s %s", clase, maquina);
  else
    snprintf(buf, tam, _("%s machine %u"), clase, static_cast<unsigned>(e.e_machine));
  return buf;
}

bool misma_carpeta(const struct stat& a, const std::string& carpeta) {
  struct stat b;
  return stat(carpeta.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool es_propia(const Modulo& m, const std::string& carpeta_real) {
  if (carpeta_real == m.carpeta) return true;
  for (const std::string& p : m.propias)
    if (p == carpeta_real) return true;
  return false;
}

// Why `ruta` (an existing name) must not be loaded, or empty when it may. `real_` gets its
// real path.
std::string objecion(const Modulo& m, const std::string& ruta, std::string* real_) {
  struct stat st;
  if (stat(ruta.c_str(), &st) != 0) return _("it cannot be read");
  if (!S_ISREG(st.st_mode)) return _("not a regular file");
  *real_ = real(ruta);
  if (real_->empty()) return _("it cannot be read");
  struct stat actual;
  if (stat(".", &actual) == 0) {
    std::string entrada = real(carpeta_de(ruta));
    std::string destino = carpeta_de(*real_);
    bool en_actual = misma_carpeta(actual, entrada) || misma_carpeta(actual, destino);
    if (en_actual && !(es_propia(m, entrada) && es_propia(m, destino)))
      return _("found in the working directory");
  }
  uid_t yo = geteuid();
  if (st.st_uid != yo && st.st_uid != 0 && st.st_uid != m.dueno) {
    char b[96];
    snprintf(b, sizeof b, _("not ours (owned by user %u, neither you nor root)"),
             static_cast<unsigned>(st.st_uid));
    return b;
  }
  if (st.st_mode & S_IWOTH) return _("not ours (anyone may change it)");
  struct stat c;
  std::string carpeta = carpeta_de(*real_);
  if (stat(carpeta.c_str(), &c) == 0 && (c.st_mode & S_IWOTH) && !(c.st_mode & S_ISVTX))
    return _("not ours (anyone may replace it: its folder is writable by all)");
  int fd = open(real_->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return _("it cannot be read");
  // e_type and e_machine follow the 16 identification bytes in both ELF classes.
  unsigned char id[EI_NIDENT + 4];
  struct stat abierto;
  bool regular = fstat(fd, &abierto) == 0 && S_ISREG(abierto.st_mode);
  bool elf = regular && leer_en(fd, 0, id, sizeof id) && memcmp(id, ELFMAG, SELFMAG) == 0;
  close(fd);
  if (!regular) return _("not a regular file");
  if (!elf) return _("not a shared library (no ELF header)");
  bool grande = id[EI_DATA] == ELFDATA2MSB;
  ElfW(Ehdr) e;
  memcpy(e.e_ident, id, EI_NIDENT);
  e.e_type = static_cast<uint16_t>(grande ? id[16] << 8 | id[17] : id[17] << 8 | id[16]);
  e.e_machine = static_cast<uint16_t>(grande ? id[18] << 8 | id[19] : id[19] << 8 | id[18]);
  if (e.e_ident[EI_CLASS] != m.cabecera.e_ident[EI_CLASS] ||
      e.e_ident[EI_DATA] != m.cabecera.e_ident[EI_DATA] || e.e_machine != m.cabecera.e_machine) {
    char suya[48], nuestra[48];
    char b[160];
    snprintf(b, sizeof b, _("wrong architecture (%s; this program is %s)"),
             arquitectura(e, suya, sizeof suya), arquitectura(m.cabecera, nuestra, sizeof nuestra));
    return b;
  }
  if (e.e_type != ET_DYN) return _("not a shared library");
  return std::string();
}

// Each refused file is named once per process, not at every retry of the binding.
std::mutex cerrojo_avisos;
struct Aviso {
  dev_t dev;
  ino_t ino;
};
Aviso avisados[16];
int n_avisados = 0;

void avisar(const std::string& ruta, const std::string& motivo) {
  struct stat st;
  if (stat(ruta.c_str(), &st) != 0) st.st_dev = 0, st.st_ino = 0;
  std::lock_guard<std::mutex> g(cerrojo_avisos);
  for (int i = 0; i < n_avisados; ++i)
    if (avisados[i].dev == st.st_dev && avisados[i].ino == st.st_ino) return;
  if (n_avisados == 16) return;
  avisados[n_avisados++] = Aviso{st.st_dev, st.st_ino};
  aviso_problema(nullptr, _("io: %s not loaded: %s"), ruta.c_str(), motivo.c_str());
}

}  // namespace

bool plataforma_directorio_modulo(char* destino, int32_t tam) {
  Modulo m;
  if (!destino || tam <= 0 || !modulo_propio(&m) || m.carpeta.size() >= static_cast<size_t>(tam))
    return false;
  memcpy(destino, m.carpeta.c_str(), m.carpeta.size() + 1);
  return true;
}

MODULO plataforma_cargar(const char* nombre) {
  char archivo[256];
  if (!plataforma_nombre_archivo(nombre, archivo, sizeof archivo)) return nullptr;
  Modulo m;
  if (!modulo_propio(&m)) return nullptr;

  std::vector<std::string> carpetas;
  carpetas.push_back(m.carpeta);
  for (const std::string& c : lista_del_cargador(m)) carpetas.push_back(c);

  std::vector<std::string> rechazadas;  // real paths refused, each named once
  std::vector<std::string> motivos, nombres;
  for (const std::string& c : carpetas) {
    std::string ruta = (c.empty() ? std::string(".") : c) + "/" + archivo;
    struct stat st;
    if (stat(ruta.c_str(), &st) != 0 && lstat(ruta.c_str(), &st) != 0) continue;
    std::string elegida;
    std::string motivo = objecion(m, ruta, &elegida);
    if (motivo.empty()) {
      void* h = dlopen(elegida.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (h) {
        // A refusal of this very file through another entry (the working directory that is
        // also the program's own folder) is no refusal.
        for (size_t i = 0; i < nombres.size(); ++i)
          if (rechazadas[i] != elegida) avisar(nombres[i], motivos[i]);
        return h;
      }
      const char* e = dlerror();
      motivo = e ? e : _("the loader refused it");
    }
    rechazadas.push_back(elegida);
    motivos.push_back(motivo);
    nombres.push_back(ruta);
  }
  for (size_t i = 0; i < nombres.size(); ++i) avisar(nombres[i], motivos[i]);
  // None there at all: said once too, as on Windows (a refused one was named above).
  static std::atomic<bool> dicho_falta{false};
  if (nombres.empty() && !dicho_falta.exchange(true))
    aviso_problema(nullptr, _("io: %s not found in %s nor in the loader's folders: no board"),
                   archivo, m.carpeta.c_str());
  return nullptr;
}

void plataforma_avisar_faltas(MODULO modulo, const char* faltan, bool rechazada) {
  static std::mutex cerrojo;
  static std::vector<std::string> dichos;
  struct link_map* lm = nullptr;
  std::string ruta = dlinfo(modulo, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name ? lm->l_name
                                                                                   : "libio.so";
  {
    std::lock_guard<std::mutex> g(cerrojo);
    for (const std::string& d : dichos)
      if (d == ruta) return;
    dichos.push_back(ruta);
  }
  if (rechazada)
    aviso_problema(nullptr, _("io: %s is not a port library: it lacks %s"), ruta.c_str(), faltan);
  else
    aviso_problema(nullptr, _("io: %s lacks %s"), ruta.c_str(), faltan);
}
