// SPDX-License-Identifier: MIT
// Start-up and its failure paths. Each case runs WinMain in a child process of its own
// (fresh windows, SDL and board binding), with a seam of the window layer or of `enlace`
// in place; the child reports what it saw, the parent checks it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "enlace.h"
#include "sdl_falso.h"
#include "tablero_prueba.h"
#include "ventanas_prueba.h"
#include "ventanas_ruzi.h"
#include "vigilante.h"

namespace {

std::string informe;  // the child's "clave=valor" lines
int32_t hilos_pedidos = 0;

void anotar(const std::string& clave, const std::string& valor) {
  informe += clave + "=" + valor + "\n";
}

HANDLE WINAPI sin_hilo(void*, size_t, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
  ++hilos_pedidos;
  return nullptr;
}

HANDLE WINAPI contar_hilo(void* s, size_t p, LPTHREAD_START_ROUTINE f, LPVOID a, DWORD i,
                          LPDWORD id) {
  ++hilos_pedidos;
  return enlace_real.CreateThread(s, p, f, a, i, id);
}

std::function<void()> antes_del_bucle;  // runs on the GUI thread when the watcher starts

HANDLE WINAPI hilo_y_guion(void* s, size_t p, LPTHREAD_START_ROUTINE f, LPVOID a, DWORD i,
                           LPDWORD id) {
  HANDLE h = contar_hilo(s, p, f, a, i, id);
  if (antes_del_bucle) antes_del_bucle();
  return h;
}

struct Resultado {
  int32_t estado = -1;  // exit status of the child
  std::string salida;   // its standard output
  std::map<std::string, std::string> informe;
};

std::string leer_todo(int fd) {
  std::string r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) r.append(buf, static_cast<size_t>(n));
  return r;
}

// Runs `preparar` then WinMain in a child; the child's report includes rc, the live
// windows, message boxes, threads asked for and the data-register writes.
Resultado arrancar(const std::function<void()>& preparar) {
  int salida[2], canal[2];
  EXPECT_EQ(pipe(salida), 0);
  EXPECT_EQ(pipe(canal), 0);
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(salida[0]);
    close(canal[0]);
    dup2(salida[1], 1);
    tablero_limpio("arranque");
    enlace = enlace_real;
    enlace.CreateThread = contar_hilo;
    preparar();
    int rc = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    fflush(stdout);
    anotar("rc", std::to_string(rc));
    anotar("vivas", std::to_string(ventanas_prueba_vivas()));
    anotar("cajas", std::to_string(ventanas_prueba_cajas()));
    anotar("texto_caja", ventanas_prueba_texto_caja());
    anotar("titulo_caja", ventanas_prueba_titulo_caja());
    anotar("hilos", std::to_string(hilos_pedidos));
    anotar("vigilante_parado", hilo_vigilante == nullptr ? "1" : "0");
    std::string d;
    for (int32_t b : datos_escritos(0)) d += std::to_string(b) + " ";
    anotar("datos", d);
    std::string imgs;
    for (const ImagenMostrada& m : sdl_falso_imagenes) imgs += m.archivo + " ";
    anotar("imagenes", imgs);
    anotar("quits", std::to_string(sdl_falso_quits));
    if (write(canal[1], informe.data(), informe.size()) < 0) _exit(99);
    _exit(0);
  }
  close(salida[1]);
  close(canal[1]);
  Resultado r;
  r.salida = leer_todo(salida[0]);
  std::istringstream lineas(leer_todo(canal[0]));
  close(salida[0]);
  close(canal[0]);
  for (std::string l; std::getline(lineas, l);) {
    size_t igual = l.find('=');
    if (igual != std::string::npos) r.informe[l.substr(0, igual)] = l.substr(igual + 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // The child ends with _exit: its board file is removed here.
  unlink(("/tmp/ruzi_arranque_" + std::to_string(pid) + ".tablero").c_str());
  r.estado = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Arranque, UnaClaseQueNoSeRegistraDevuelveCero) {
  struct Caso {
    const char* clase;
    const char* vivas;     // windows made before the failure
    const char* imagenes;  // the main window's picture, once it exists
  } casos[] = {
      {"Ruzi", "0", ""}, {"RuziManual", "1", "ruzi.bmp "}, {"RuziAutomatico", "2", "ruzi.bmp "}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.clase);
    Resultado r = arrancar([&] {
      sdl_falso_instalar();
      enlace.CreateThread = contar_hilo;
      ventanas_prueba_fallar_registro(c.clase);
    });
    ASSERT_EQ(r.estado, 0);
    EXPECT_EQ(r.informe["rc"], "0");
    EXPECT_EQ(r.informe["vivas"], c.vivas);
    EXPECT_EQ(r.informe["imagenes"], c.imagenes);
    EXPECT_EQ(r.informe["hilos"], "0");
    EXPECT_EQ(r.informe["datos"], "");
    EXPECT_EQ(r.salida, "");
  }
}

// The main window is refused; start-up goes on, starts (and at the end stops) the
// watcher, and the quit request its destruction posted ends the loop at once.
TEST(Arranque, SinVentanaDeImagenLaPrincipalSeRechazaYSaleConCero) {
  Resultado r = arrancar([] {
    sdl_falso_instalar();
    enlace.CreateThread = contar_hilo;
    sdl_falso_sin_modo = true;
  });
  ASSERT_EQ(r.estado, 0);
  EXPECT_EQ(r.informe["rc"], "0");
  EXPECT_EQ(r.salida, "Error al entrar a modo grafico: fallo simulado\n");
  EXPECT_EQ(r.informe["vivas"], "2");  // the control windows, made without an owner
  EXPECT_EQ(r.informe["hilos"], "1");
  EXPECT_EQ(r.informe["vigilante_parado"], "1");
  EXPECT_EQ(r.informe["quits"], "2");  // the picture sequence's, and the end's
  EXPECT_EQ(r.informe["datos"], "");
}

TEST(Arranque, SiSDLNoSeIniciaAvisaYSaleConUno) {
  Resultado r = arrancar([] {
    sdl_falso_instalar();
    enlace.CreateThread = contar_hilo;
    sdl_falso_sin_init = true;
  });
  ASSERT_EQ(r.estado, 0);
  EXPECT_EQ(r.informe["rc"], "1");
  EXPECT_EQ(r.salida, "No se pudo inicializar SDL: fallo simulado\n");
  EXPECT_EQ(r.informe["hilos"], "0");
  EXPECT_EQ(r.informe["cajas"], "0");
}

TEST(Arranque, SinHiloUnaCajaYSaleConCero) {
  for (int respuesta : {IDOK, IDCANCEL}) {
    Resultado r = arrancar([&] {
      sdl_falso_instalar();
      enlace.CreateThread = sin_hilo;
      ventanas_prueba_responder_cajas(respuesta);
    });
    ASSERT_EQ(r.estado, 0);
    EXPECT_EQ(r.informe["rc"], "0") << respuesta;
    EXPECT_EQ(r.informe["cajas"], "1");
    EXPECT_EQ(r.informe["texto_caja"], "Error al crear el hilo");
    EXPECT_EQ(r.informe["titulo_caja"], "Welcome Message");
    EXPECT_EQ(r.informe["hilos"], "1");
    EXPECT_EQ(r.salida, "");
  }
}

// With the real picture library, from a directory without pictures: the picture window
// opens empty and the program works as usual.
TEST(Arranque, SinRuziBmpLaVentanaDeImagenQuedaVaciaYTodoFunciona) {
  char plantilla[] = "/tmp/ruzi_sin_imagenes_XXXXXX";
  ASSERT_NE(mkdtemp(plantilla), nullptr);
  std::string dir = plantilla;
  Resultado r = arrancar([&] {
    if (chdir(dir.c_str()) != 0) _exit(98);
    enlace.CreateThread = hilo_y_guion;
    antes_del_bucle = [] {
      SDL_Surface* s = SDL_GetVideoSurface();
      bool vacia = s && s->w == 300 && s->h == 300;
      if (s && SDL_LockSurface(s) == 0) {
        for (int y = 0; y < s->h && vacia; ++y) {
          const uint8_t* fila = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
          for (int x = 0; x < s->w * s->format->BytesPerPixel; ++x)
            if (fila[x] != 0) vacia = false;
        }
        SDL_UnlockSurface(s);
      }
      anotar("vacia", vacia ? "1" : "0");
      HWND principal = FindWindowA("Ruzi", "Ruzi");
      PostMessageA(principal, WM_COMMAND, 1, 0);  // "Manual"
      PostMessageA(hwnd2, WM_COMMAND, 1, 0);      // "Girar Izquierda": no picture either
      PostMessageA(hwnd2, WM_COMMAND, 10, 0);     // "Volver"
      PostMessageA(principal, WM_COMMAND, 3, 0);  // "Salir"
    };
  });
  rmdir(dir.c_str());
  ASSERT_EQ(r.estado, 0);
  EXPECT_EQ(r.informe["vacia"], "1");
  EXPECT_EQ(r.informe["rc"], "0");
  EXPECT_EQ(r.informe["datos"], "1 0 0 ");
  EXPECT_EQ(r.informe["vivas"], "0");
  EXPECT_EQ(r.informe["vigilante_parado"], "1");
  EXPECT_EQ(r.salida, "");
}

}  // namespace
