/* SPDX-License-Identifier: MIT */
/* Starts a program and reports, in milliseconds, when its main window ("Ruzi") and its
 * 300 x 300 picture window have been mapped on the display; leaves it running and prints
 * its pid. Without a window manager the program's windows are children of the root.
 *   esperar_ventanas <program> [args...]   ->  "pid ms_main ms_picture" on stdout      */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

static double ahora_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window raiz = DefaultRootWindow(d);
  XSelectInput(d, raiz, SubstructureNotifyMask);
  XSync(d, False);
  double inicio = ahora_ms();
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  double t_principal = -1, t_imagen = -1;
  int fd = ConnectionNumber(d);
  while ((t_principal < 0 || t_imagen < 0) && ahora_ms() - inicio < 10000) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != MapNotify) continue;
      Window w = e.xmap.window;
      XWindowAttributes a;
      char* nombre = NULL;
      if (XFetchName(d, w, &nombre) && nombre && strcmp(nombre, "Ruzi") == 0 && t_principal < 0)
        t_principal = ahora_ms() - inicio;
      if (nombre) XFree(nombre);
      if (XGetWindowAttributes(d, w, &a) && a.width == 300 && a.height == 300 && t_imagen < 0)
        t_imagen = ahora_ms() - inicio;
    }
    fd_set s;
    FD_ZERO(&s);
    FD_SET(fd, &s);
    struct timeval tv = {0, 10000};
    select(fd + 1, &s, NULL, NULL, &tv);
  }
  printf("%d %.1f %.1f\n", (int)pid, t_principal, t_imagen);
  return t_principal < 0 || t_imagen < 0;
}
