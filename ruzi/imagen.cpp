// SPDX-License-Identifier: MIT
// The picture sequence. Nothing is kept between runs: every picture is loaded anew and the
// video mode is set again each time.
//
// A picture file is whatever lies in the working directory under that name, so it is
// looked at before the picture library reads it: only a regular file is opened (a FIFO
// would block the GUI thread for good, a device never ends, a folder is no picture), and a
// BMP whose header declares an absurd size (zero, negative, INT32_MIN, larger than any
// picture this window could show part of) is not handed to the loader, which would
// compute its rows from that size. Either is said in one line on standard error and the
// window is left empty, as for a missing picture.
#include "imagen.h"

#include <cstdint>
#include <cstdio>

#include "enlace.h"
#include "traduccion.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Sides beyond this are no picture for a 300 x 300 window (and SDL 1.2 keeps a row's
// length in 16 bits).
const int64_t LADO_MAXIMO = 4096;

void no_dibujada(const char* archivo, const char* motivo) {
  std::fprintf(stderr, _("Ruzi: %s: %s; not drawn\n"), archivo, motivo);
  std::fflush(stderr);
}

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool lados_razonables(int64_t ancho, int64_t alto) {
  if (alto < 0) alto = -alto;  // a negative height is a top-down picture
  return ancho > 0 && alto > 0 && ancho <= LADO_MAXIMO && alto <= LADO_MAXIMO;
}

// The size a BMP header declares is one this window can show: true also for what is no BMP
// at all, which the loader refuses by itself.
bool cabecera_razonable(FILE* f, const char* archivo) {
  unsigned char c[26];
  size_t n = std::fread(c, 1, sizeof c, f);
  std::rewind(f);
  if (n < sizeof c || c[0] != 'B' || c[1] != 'M') return true;
  int64_t ancho, alto;
  if (le32(c + 14) == 12) {  // OS/2 header: 16-bit sides
    ancho = static_cast<int64_t>(c[18] | c[19] << 8);
    alto = static_cast<int64_t>(static_cast<int16_t>(c[20] | c[21] << 8));
  } else {
    ancho = static_cast<int32_t>(le32(c + 18));
    alto = static_cast<int32_t>(le32(c + 22));
  }
  if (lados_razonables(ancho, alto)) return true;
  char motivo[160];
  std::snprintf(motivo, sizeof motivo, _("declared size %lld x %lld is no picture for this window"),
                static_cast<long long>(ancho), static_cast<long long>(alto));
  no_dibujada(archivo, motivo);
  return false;
}

// The picture's source, or null (nothing to draw). A file that cannot be opened here goes
// to the picture library by name, which finds it missing just the same.
SDL_RWops* abrir(const char* archivo) {
#ifdef _WIN32
  DWORD a = GetFileAttributesA(archivo);
  if (a == INVALID_FILE_ATTRIBUTES) return enlace.SDL_RWFromFile(archivo, "rb");
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    no_dibujada(archivo, _("not a regular file"));
    return nullptr;
  }
  FILE* f = std::fopen(archivo, "rb");
  if (!f) return enlace.SDL_RWFromFile(archivo, "rb");
#else
  // Without blocking: opening a FIFO for reading would wait for a writer.
  int fd = open(archivo, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return enlace.SDL_RWFromFile(archivo, "rb");
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    no_dibujada(archivo, _("not a regular file"));
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return nullptr;
  }
#endif
  if (!cabecera_razonable(f, archivo)) {
    std::fclose(f);
    return nullptr;
  }
  SDL_RWops* fuente = enlace.SDL_RWFromFP(f, 1);
  if (!fuente) std::fclose(f);
  return fuente;
}

}  // namespace

bool mostrar_imagen(const char* archivo) {
  SDL_Surface* imagen = enlace.SDL_LoadBMP_RW(abrir(archivo), 1);
  if (imagen && (imagen->w <= 0 || imagen->h <= 0 || !lados_razonables(imagen->w, imagen->h))) {
    no_dibujada(archivo, _("the loaded picture has no size this window can show"));
    enlace.SDL_FreeSurface(imagen);
    imagen = nullptr;
  }
  SDL_Surface* pantalla = enlace.SDL_SetVideoMode(300, 300, 0, SDL_NOFRAME);
  if (!pantalla) {
    if (imagen) enlace.SDL_FreeSurface(imagen);
    std::printf("Error al entrar a modo grafico: %s\n", enlace.SDL_GetError());
    std::fflush(stdout);
    enlace.SDL_Quit();
    return false;
  }
  // The window's title ("SDL_app" by default), set once, from the first picture: that is
  // WM_CREATE's, on the window thread. Not through `enlace`, whose calls tests count;
  // it does nothing while the video side is a test's own.
  static bool titulada = false;
  if (!titulada) {
    titulada = true;
    SDL_WM_SetCaption("Ruzi - Imagen", "Ruzi");
  }
  if (imagen) {
    SDL_Rect destino = {0, 0, 0, 0};
    enlace.SDL_UpperBlit(imagen, nullptr, pantalla, &destino);
  }
  enlace.SDL_Flip(pantalla);
  if (imagen) enlace.SDL_FreeSurface(imagen);
  return true;
}
