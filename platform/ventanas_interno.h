// SPDX-License-Identifier: MIT
// What the files of the FLTK window layer share: the record behind each HWND, the registry
// that turns handles into records, the message queue's entry and the text conversion.
// Internal to the layer; the program sees only ventanas.h (and tests ventanas_prueba.h).
#pragma once

#include <string>

#include "ventanas.h"

class Fl_Window;
class Fl_Button;

// One live window: a top-level window (ventana set) or a push button (boton set).
struct Ventana {
  HWND h;
  WNDPROC proc;      // the class's procedure; null for a button
  HWND propietario;  // top level: its owner, or null
  HWND padre;        // button: the window that holds it
  Fl_Window* ventana;
  Fl_Button* boton;
  int id;  // button: the control id (the hMenu value)
  DWORD estilo;
  std::string clase;   // class name as registered
  std::string titulo;  // the program's bytes
  std::string titulo_utf8;
  bool visible;      // as IsWindowVisible: shown by ShowWindow and not hidden since
  bool destruyendo;  // DestroyWindow has begun
  bool por_defecto;  // CW_USEDEFAULT: the layer places it at its first show
  bool colocada;     // shown at least once: its place is taken
};

// The live record for `h`, or null for null or a stale handle. GUI thread only.
Ventana* ventana_de(HWND h);
// True when `h` names a live window. Any thread.
bool ventana_viva(HWND h);
// The live top-level windows, oldest first (copied: safe while windows come and go).
int ventanas_lista(HWND* destino, int max);

// Makes the layer ready on the calling thread (the GUI thread): Fl::lock() once.
void ventanas_iniciar();
// Also opens the X display (FLTK's fatal error ends the program when there is none).
void ventanas_iniciar_pantalla();

// Queues a message and wakes a GetMessageA blocked in Fl::wait(). Any thread.
void encolar_mensaje(HWND h, UINT mensaje, WPARAM wParam, LPARAM lParam);
// The number of messages waiting (the quit request not counted).
int mensajes_en_cola();
// Forgets every queued message and the quit request (test reset).
void vaciar_cola();

// Windows-1252 bytes to UTF-8 (null gives "").
std::string texto_utf8(const char* cp1252);
// The same, with '@' doubled so that FLTK draws it as itself in a widget label.
std::string etiqueta_utf8(const char* cp1252);

// True when a window manager runs on the display: the EWMH check window names itself (a
// manager that died leaves a stale one behind).
bool hay_gestor();
// The frame that the window manager puts around a top-level window (0s without one).
// May ask the window manager once (a short round trip); cached afterwards.
void marco_ventana(int* izq, int* der, int* arr, int* aba);
// The frame extents that the window manager reported for one mapped window, if it did.
bool marco_de_xid(unsigned long xid, int* izq, int* der, int* arr, int* aba);
// The rectangles of the mapped top-level windows on the screen (any client's).
int rectangulos_mapeados(RECT* destino, int max);
// Keeps a mapped window above its owner's mapped window (WM_TRANSIENT_FOR).
void mantener_encima(unsigned long xid, unsigned long xid_propietario);

// Test seams, kept by ventanas_prueba.cpp.
bool prueba_registro_falla(const char* clase);
int prueba_respuesta_caja(const char* texto, const char* titulo);
void olvidar_clases();
