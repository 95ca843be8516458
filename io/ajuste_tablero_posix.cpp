// SPDX-License-Identifier: MIT
#include "ajuste_tablero_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "texto_io.h"

#ifndef RUZI_AJUSTE_TABLERO
#error "RUZI_AJUSTE_TABLERO (io/CMakeLists.txt) names the machine's setting"
#endif

namespace {

// A setting is a few lines; more is not one of ours.
constexpr int32_t AJUSTE_MAXIMO = 4096;
// As the stream client takes a board's name (FLUJO_RUTA_MAXIMA, less its end).
constexpr size_t VALOR_MAXIMO = 255;

std::string con_linea(int32_t linea, const char* que) {
  char t[256];
  std::snprintf(t, sizeof t, _("line %d: %s"), static_cast<int>(linea), que);
  return t;
}

bool blanco(char c) { return c == ' ' || c == '\t'; }

std::string recortar(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && blanco(s[a])) ++a;
  while (b > a && blanco(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// The file's bytes into *texto; "" when read, else why not. A missing file is no setting.
std::string leer(const char* archivo, std::string* texto, bool* falta) {
  *falta = false;
  // Not blocking: a FIFO or a device put there must not hold a program's start.
  int fd = open(archivo, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *falta = true;
      return "";
    }
    char t[256];
    std::snprintf(t, sizeof t, _("it cannot be read (%s)"), std::strerror(errno));
    return t;
  }
  struct stat st;
  std::string problema;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problema = _("it is not a regular file");
  } else if (st.st_mode & S_IWOTH) {
    problema = _("anyone may change it (chmod o-w)");
  } else if (st.st_size > AJUSTE_MAXIMO) {
    problema = _("it is longer than 4096 bytes");
  } else {
    char buf[AJUSTE_MAXIMO + 1];
    ssize_t n = 0, r;
    while (n < AJUSTE_MAXIMO + 1 && (r = read(fd, buf + n, sizeof buf - n)) != 0) {
      if (r < 0) {
        if (errno == EINTR) continue;
        char t[256];
        std::snprintf(t, sizeof t, _("it cannot be read (%s)"), std::strerror(errno));
        problema = t;
        break;
      }
      n += r;
    }
    if (problema.empty() && n > AJUSTE_MAXIMO) problema = _("it is longer than 4096 bytes");
    if (problema.empty()) texto->assign(buf, static_cast<size_t>(n));
  }
  close(fd);
  return problema;
}

// The value of the one board line into *valor ("" when the file names none); "" when the
// text is a setting, else what is wrong with it.
std::string entender(const std::string& texto, std::string* valor) {
  if (texto.find('\0') != std::string::npos) return _("it holds a NUL byte: not a text file");
  bool visto = false;
  int32_t numero = 0;
  size_t desde = 0;
  while (desde < texto.size()) {
    size_t fin = texto.find('\n', desde);
    if (fin == std::string::npos) fin = texto.size();
    std::string linea = texto.substr(desde, fin - desde);
    desde = fin + 1;
    ++numero;
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    linea = recortar(linea);
    if (linea.empty() || linea[0] == '#') continue;
    size_t igual = linea.find('=');
    if (igual == std::string::npos)
      return con_linea(numero, _("not a setting (write: board = VALUE, as IO_BOARD takes it)"));
    std::string clave = recortar(linea.substr(0, igual));
    std::string v = recortar(linea.substr(igual + 1));
    if (clave != "board") {
      char t[192];
      std::snprintf(t, sizeof t, _("'%.64s' is not a setting (the one setting is board)"),
                    clave.c_str());
      return con_linea(numero, t);
    }
    if (visto) return con_linea(numero, _("board is set a second time"));
    if (v.empty()) return con_linea(numero, _("board names nothing"));
    if (v.size() > VALOR_MAXIMO)
      return con_linea(numero, _("the board's name is longer than 255 characters"));
    for (unsigned char c : v)
      if (c < 0x20 || c == 0x7f)
        return con_linea(numero, _("the board's name holds a control character"));
    visto = true;
    *valor = v;
  }
  return "";
}

}  // namespace

const char* ajuste_tablero_archivo() { return RUZI_AJUSTE_TABLERO; }

AjusteTablero ajuste_tablero_de(const char* archivo) {
  AjusteTablero a{"", ORIGEN_DEFECTO, "", ""};
  const char* entorno = std::getenv("IO_BOARD");
  if (entorno && entorno[0]) {
    a.valor = entorno;
    a.origen = ORIGEN_ENTORNO;
    a.donde = "IO_BOARD";
    return a;
  }
  a.donde = archivo;
  std::string texto, valor;
  bool falta = false;
  std::string problema = leer(archivo, &texto, &falta);
  if (falta) return a;
  if (problema.empty()) problema = entender(texto, &valor);
  if (!problema.empty()) {
    a.problema = problema;  // the default stands: the simulated board
    return a;
  }
  if (valor.empty()) return a;  // comments only: nothing set
  a.valor = valor;
  a.origen = ORIGEN_MAQUINA;
  return a;
}

AjusteTablero ajuste_tablero() { return ajuste_tablero_de(ajuste_tablero_archivo()); }
