// SPDX-License-Identifier: MIT
// Test seams of the FLTK window layer (Linux only). Tests drive the windows through these
// and the Win32 calls of ventanas.h (FindWindowA, GetDlgItem, PeekMessageA, ...). All run
// on the GUI thread. Nothing here is used by the program itself.
#pragma once

#include "ventanas.h"

// Registrations of class `clase` (case-insensitive) fail with 0 from now on; null stops it.
void ventanas_prueba_fallar_registro(const char* clase);
// The n-th registration from now (1 = the next) fails with 0; 0 stops it.
void ventanas_prueba_fallar_registro_n(int n);

// Message boxes are answered at once with `respuesta` (IDOK or IDCANCEL; IDOK for a box
// without Cancel) instead of waiting for the user; 0 shows them again (the default).
void ventanas_prueba_responder_cajas(int respuesta);
// Message boxes asked for since the last reset, and the text and caption (program bytes)
// of the last one ("" before any). The texts stay valid until the next box or reset.
int ventanas_prueba_cajas();
const char* ventanas_prueba_texto_caja();
const char* ventanas_prueba_titulo_caja();

// A click on the button with control id `id` of `ventana`, delivered as a real click is:
// the button's callback queues WM_COMMAND for `ventana`; a later GetMessageA/PeekMessageA
// returns it. Returns 0 when there is no such button.
int ventanas_prueba_pulsar(HWND ventana, int id);
// The close box of `ventana`: WM_CLOSE is queued as a real close is. 0 for a stale handle.
int ventanas_prueba_cerrar(HWND ventana);

// Runs FLTK's pending work (X events, redraws, mapping) without blocking, for about `ms`
// milliseconds (0: once). Returns the number of messages then waiting in the queue.
int ventanas_prueba_bombear(int ms);
// Dispatches every queued message (as the loop would) without blocking; the quit
// request stays pending. Returns how many were dispatched.
int ventanas_prueba_despachar();

struct ventanas_prueba_info {
  int boton;        // 1 for a push button
  int visible;      // as IsWindowVisible
  int mostrada;     // its X window exists (FLTK shown())
  int x, y;         // client area's corner: a window's on the screen, a button's in its parent
  int ancho, alto;  // client area
  int marco_izq, marco_der, marco_arr, marco_aba;  // window manager's frame (0 without one)
  unsigned long xid;        // X window id, 0 when not shown (a button: its window's)
  int id;                   // a button's control id
  HWND padre;               // a button's window
  HWND propietario;         // a window's owner
  const char* titulo;       // program bytes
  const char* titulo_utf8;  // as given to FLTK (a button's label with '@' doubled aside)
};
// Fills `info` for a live handle and returns 1; 0 for a stale one. The texts stay valid
// while the window lives.
int ventanas_prueba_consultar(HWND h, ventanas_prueba_info* info);

// Live top-level windows (oldest first): their number, and up to `max` handles.
int ventanas_prueba_vivas();
int ventanas_prueba_ventanas(HWND* destino, int max);

// A fresh start: destroys every live window (owned ones first, WM_DESTROY to each),
// forgets every class, every queued message and the quit request, and resets the seams.
void ventanas_prueba_reiniciar();
