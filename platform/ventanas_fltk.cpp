// SPDX-License-Identifier: MIT
// Window classes, top-level windows and push buttons of the Win32 subset, on FLTK 1.3.
// Every handle is a token looked up in one registry, so a stale handle is never followed.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "pantalla_x11.h"
#include "ventanas_interno.h"

namespace {

struct Clase {
  std::string nombre;
  WNDPROC proc;
  HBRUSH fondo;
};

std::vector<Clase> clases;  // GUI thread only

// Handles are serial numbers, never reused; the map keeps creation order. Never destroyed:
// other threads (a signal's PostMessageA) may look a handle up while the exit list runs.
std::mutex cerrojo_registro;
std::map<uintptr_t, Ventana*>& registro = *new std::map<uintptr_t, Ventana*>;
uintptr_t ultimo_serial = 0;

std::atomic<bool> iniciado{false};
bool pantalla_abierta = false;

// Windows' default size for CW_USEDEFAULT in the size arguments.
const int ANCHO_POR_DEFECTO = 640;
const int ALTO_POR_DEFECTO = 480;

// Without a window manager nobody places windows: a CW_USEDEFAULT window is placed at its
// first show, at the first free spot (top to bottom, left to right) where it covers no
// other mapped window (ours or another toolkit's, such as a picture window) nor one of ours
// placed before, so that a test on that display can see and click every window. FLTK keeps
// a window's corner at (1, 20) or beyond even then. With a manager, the manager places it.
const int PRIMERA_X = 1, PRIMERA_Y = 20, SEPARACION = 10;

bool se_tocan(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void colocar(Ventana* v) {
  RECT ocupados[300];
  int n = rectangulos_mapeados(ocupados, 256);
  HWND lista[256];
  int m = ventanas_lista(lista, 256);
  for (int i = 0; i < m && n < 300; ++i) {
    Ventana* o = ventana_de(lista[i]);
    if (o && o != v && o->colocada) {
      Fl_Window* w = o->ventana;
      ocupados[n++] = RECT{w->x(), w->y(), w->x() + w->w(), w->y() + w->h()};
    }
  }
  // Candidate corners: the first one, and just right of / below every occupied rectangle.
  std::vector<int> xs = {PRIMERA_X}, ys = {PRIMERA_Y};
  for (int i = 0; i < n; ++i) {
    xs.push_back(static_cast<int>(ocupados[i].right) + SEPARACION);
    ys.push_back(static_cast<int>(ocupados[i].bottom) + SEPARACION);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  int ancho = v->ventana->w(), alto = v->ventana->h();
  for (int y : ys) {
    if (y < PRIMERA_Y || y + alto > Fl::h()) continue;
    for (int x : xs) {
      if (x < PRIMERA_X || x + ancho > Fl::w()) continue;
      RECT r{x, y, x + ancho, y + alto};
      bool libre = true;
      for (int i = 0; i < n && libre; ++i) libre = !se_tocan(r, ocupados[i]);
      if (libre) {
        v->ventana->position(x, y);
        return;
      }
    }
  }
  v->ventana->position(PRIMERA_X, PRIMERA_Y);  // no room: the first corner
}

// BS_DEFPUSHBUTTON: Windows' default button, a dark line around the raised face.
const Fl_Boxtype CAJA_DEFECTO = FL_FREE_BOXTYPE;
const Fl_Boxtype CAJA_DEFECTO_PULSADA = static_cast<Fl_Boxtype>(FL_FREE_BOXTYPE + 1);

void dibujar_defecto(int x, int y, int w, int h, Fl_Color c, Fl_Boxtype cara) {
  fl_draw_box(cara, x + 1, y + 1, w - 2, h - 2, c);
  fl_color(FL_FOREGROUND_COLOR);
  fl_rect(x, y, w, h);
}
void caja_defecto(int x, int y, int w, int h, Fl_Color c) {
  dibujar_defecto(x, y, w, h, c, FL_UP_BOX);
}
void caja_defecto_pulsada(int x, int y, int w, int h, Fl_Color c) {
  dibujar_defecto(x, y, w, h, c, FL_DOWN_BOX);
}

uintptr_t clave(HWND h) { return reinterpret_cast<uintptr_t>(h); }

HWND registrar(Ventana* v) {
  std::lock_guard<std::mutex> g(cerrojo_registro);
  ++ultimo_serial;
  HWND h = reinterpret_cast<HWND>(ultimo_serial << 4);
  v->h = h;
  registro[clave(h)] = v;
  return h;
}

void olvidar(HWND h) {
  std::lock_guard<std::mutex> g(cerrojo_registro);
  registro.erase(clave(h));
}

const Clase* buscar_clase(const char* nombre) {
  if (!nombre) return nullptr;
  for (const Clase& c : clases)
    if (strcasecmp(c.nombre.c_str(), nombre) == 0) return &c;
  return nullptr;
}

// The system colour that a class brush of value (index + 1) stands for; only the ones a
// program of ours is likely to give.
bool color_de_pincel(HBRUSH pincel, Fl_Color* color) {
  switch (reinterpret_cast<uintptr_t>(pincel)) {
    case 1:  // COLOR_SCROLLBAR
      *color = fl_rgb_color(200, 200, 200);
      return true;
    case 6:  // COLOR_WINDOW
      *color = FL_WHITE;
      return true;
    case 16:  // COLOR_BTNFACE
      *color = fl_rgb_color(240, 240, 240);
      return true;
    default: return false;
  }
}

// The close box (and the window manager's close request) is a WM_CLOSE for the
// procedure, which decides; FLTK's own Escape-closes-the-window is not Windows' way.
void al_cerrar(Fl_Widget*, void* dato) {
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  HWND h = static_cast<HWND>(dato);
  if (ventana_de(h)) encolar_mensaje(h, WM_CLOSE, 0, 0);
}

// A click is queued as the parent's WM_COMMAND and reaches its procedure through the
// message loop, never inside an FLTK callback (where a procedure could not safely
// destroy the widget that called it).
void al_pulsar(Fl_Widget*, void* dato) {
  HWND h = static_cast<HWND>(dato);
  Ventana* v = ventana_de(h);
  if (!v || !v->boton) return;
  encolar_mensaje(v->padre, WM_COMMAND, MAKEWPARAM(v->id, BN_CLICKED), reinterpret_cast<LPARAM>(h));
}

HWND crear_boton(const char* clase, const char* titulo, DWORD estilo, int x, int y, int ancho,
                 int alto, HWND padre, HMENU menu) {
  if (!clase || strcasecmp(clase, "button") != 0) return nullptr;
  Ventana* p = ventana_de(padre);
  if (!p || !p->ventana || p->destruyendo) return nullptr;
  Ventana* v = new Ventana{};
  v->padre = padre;
  v->id = static_cast<int>(reinterpret_cast<uintptr_t>(menu));
  v->estilo = estilo;
  v->clase = "Button";
  v->titulo = titulo ? titulo : "";
  v->titulo_utf8 = texto_utf8(titulo);
  HWND h = registrar(v);

  Fl_Group* antes = Fl_Group::current();
  Fl_Group::current(nullptr);
  Fl_Button* b = new Fl_Button(x, y, ancho, alto);
  Fl_Group::current(antes);
  b->copy_label(etiqueta_utf8(titulo).c_str());
  b->callback(al_pulsar, h);
  if (estilo & BS_DEFPUSHBUTTON) {
    b->box(CAJA_DEFECTO);
    b->down_box(CAJA_DEFECTO_PULSADA);
  }
  v->boton = b;
  p->ventana->add(b);
  if (estilo & WS_VISIBLE) {
    v->visible = true;
  } else {
    b->hide();
  }
  p->ventana->redraw();
  return h;
}

void mostrar(Ventana* v) {
  ventanas_iniciar_pantalla();
  if (v->por_defecto && !v->colocada && !hay_gestor()) colocar(v);
  v->colocada = true;
  v->visible = true;
  v->ventana->show();  // shown already: raised, and restored when iconic
  Fl::flush();
  Ventana* dueno = ventana_de(v->propietario);
  if (dueno && dueno->ventana->shown()) mantener_encima(fl_xid(v->ventana), fl_xid(dueno->ventana));
  // The owner's X window is new after each show: its owned windows follow it again.
  HWND lista[256];
  int n = ventanas_lista(lista, 256);
  for (int i = 0; i < n; ++i) {
    Ventana* o = ventana_de(lista[i]);
    if (o && o->propietario == v->h && o->ventana->shown())
      mantener_encima(fl_xid(o->ventana), fl_xid(v->ventana));
  }
}

}  // namespace

Ventana* ventana_de(HWND h) {
  if (!h) return nullptr;
  std::lock_guard<std::mutex> g(cerrojo_registro);
  auto i = registro.find(clave(h));
  return i == registro.end() ? nullptr : i->second;
}

bool ventana_viva(HWND h) { return ventana_de(h) != nullptr; }

int ventanas_lista(HWND* destino, int max) {
  std::lock_guard<std::mutex> g(cerrojo_registro);
  int n = 0;
  for (auto& e : registro)
    if (e.second->ventana && n < max) destino[n++] = e.second->h;
  return n;
}

void ventanas_iniciar() {
  if (iniciado.load()) return;
  // From here on FLTK belongs to this thread; other threads only post (Fl::awake).
  Fl::lock();
  Fl::set_boxtype(CAJA_DEFECTO, caja_defecto, 3, 3, 6, 6);
  Fl::set_boxtype(CAJA_DEFECTO_PULSADA, caja_defecto_pulsada, 3, 3, 6, 6);
  iniciado.store(true);
}

bool ventanas_iniciadas() { return iniciado.load(); }

void ventanas_iniciar_pantalla() {
  ventanas_iniciar();
  if (pantalla_abierta) return;
  fl_open_display();
  pantalla_vigilar();  // in place of FLTK's, which calls exit()
  pantalla_abierta = true;
}

void olvidar_clases() { clases.clear(); }

ATOM RegisterClassExA(const WNDCLASSEXA* clase) {
  ventanas_iniciar();
  if (!clase || clase->cbSize != sizeof(WNDCLASSEXA) || !clase->lpfnWndProc) return 0;
  const char* nombre = clase->lpszClassName;
  if (!nombre || !*nombre || buscar_clase(nombre)) return 0;
  if (strcasecmp(nombre, "button") == 0) return 0;  // the system's own class
  if (prueba_registro_falla(nombre)) return 0;
  clases.push_back(Clase{nombre, clase->lpfnWndProc, clase->hbrBackground});
  return static_cast<ATOM>(0xC000 + clases.size());
}

HICON LoadIconA(HINSTANCE, LPCSTR) {
  static int icono;
  return reinterpret_cast<HICON>(&icono);
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) {
  static int cursor;
  return reinterpret_cast<HCURSOR>(&cursor);
}

HINSTANCE GetModuleHandleA(LPCSTR) {
  static int instancia;
  return reinterpret_cast<HINSTANCE>(&instancia);
}

HWND CreateWindowExA(DWORD estilo_ext, LPCSTR clase, LPCSTR titulo, DWORD estilo, int x, int y,
                     int ancho, int alto, HWND padre, HMENU menu, HINSTANCE instancia,
                     LPVOID parametro) {
  ventanas_iniciar_pantalla();
  if (estilo & WS_CHILD) return crear_boton(clase, titulo, estilo, x, y, ancho, alto, padre, menu);
  const Clase* c = buscar_clase(clase);
  if (!c) return nullptr;
  Ventana* dueno = nullptr;
  if (padre) {
    dueno = ventana_de(padre);
    if (!dueno) return nullptr;
    if (dueno->boton) dueno = ventana_de(dueno->padre);  // owned by the button's top level
  }
  if (ancho == CW_USEDEFAULT) ancho = ANCHO_POR_DEFECTO;
  if (alto == CW_USEDEFAULT) alto = ALTO_POR_DEFECTO;
  // Sizes are outer sizes: the client area is what the window manager's frame leaves.
  int izq, der, arr, aba;
  marco_ventana(&izq, &der, &arr, &aba);
  int cw = ancho - izq - der, ch = alto - arr - aba;
  if (cw < 1) cw = 1;
  if (ch < 1) ch = 1;

  Ventana* v = new Ventana{};
  v->proc = c->proc;
  v->propietario = dueno ? dueno->h : nullptr;
  v->estilo = estilo;
  v->clase = c->nombre;
  v->titulo = titulo ? titulo : "";
  v->titulo_utf8 = texto_utf8(titulo);
  HWND h = registrar(v);

  Fl_Group* antes = Fl_Group::current();
  Fl_Group::current(nullptr);
  Fl_Window* w = new Fl_Window(cw, ch);
  w->end();
  Fl_Group::current(antes);
  if (x != CW_USEDEFAULT) {
    w->position(x + izq, y + arr);
  } else {
    v->por_defecto = true;
  }
  w->copy_label(v->titulo_utf8.c_str());
  w->xclass(v->clase.c_str());
  w->callback(al_cerrar, h);
  // A sizing frame, as on Windows; the buttons keep their place (no FLTK resizable()).
  if (estilo & WS_THICKFRAME) w->size_range(1, 1);
  Fl_Color fondo;
  if (color_de_pincel(c->fondo, &fondo)) w->color(fondo);
  v->ventana = w;

  CREATESTRUCTA cs = {
      parametro, instancia, menu,      padre, alto, ancho, y, x, static_cast<long>(estilo),
      titulo,    clase,     estilo_ext};
  LRESULT r = v->proc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  if (!ventana_de(h)) return nullptr;  // the procedure destroyed it itself
  if (r == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (estilo & WS_VISIBLE) mostrar(v);
  return h;
}

BOOL DestroyWindow(HWND h) {
  Ventana* v = ventana_de(h);
  if (!v) return FALSE;
  if (v->destruyendo) return TRUE;
  v->destruyendo = true;
  if (v->boton) {
    Ventana* p = ventana_de(v->padre);
    if (p && p->ventana) {
      p->ventana->remove(v->boton);
      p->ventana->redraw();
    }
    delete v->boton;
    olvidar(h);
    delete v;
    return TRUE;
  }
  if (v->ventana->shown()) v->ventana->hide();
  v->visible = false;
  // Owned windows go first, each with its own WM_DESTROY.
  HWND lista[256];
  int n = ventanas_lista(lista, 256);
  for (int i = 0; i < n; ++i) {
    Ventana* o = ventana_de(lista[i]);
    if (o && o->propietario == h) DestroyWindow(lista[i]);
  }
  v->proc(h, WM_DESTROY, 0, 0);
  // Its buttons go with its FLTK window.
  {
    std::lock_guard<std::mutex> g(cerrojo_registro);
    for (auto i = registro.begin(); i != registro.end();) {
      if (i->second->boton && i->second->padre == h) {
        delete i->second;
        i = registro.erase(i);
      } else {
        ++i;
      }
    }
    registro.erase(clave(h));
  }
  delete v->ventana;
  delete v;
  return TRUE;
}

BOOL ShowWindow(HWND h, int mostrar_como) {
  Ventana* v = ventana_de(h);
  if (!v || v->destruyendo) return FALSE;
  BOOL antes = v->visible ? TRUE : FALSE;
  if (v->boton) {
    if (mostrar_como == SW_HIDE) {
      v->boton->hide();
      v->visible = false;
    } else {
      v->boton->show();
      v->visible = true;
    }
    Ventana* p = ventana_de(v->padre);
    if (p) p->ventana->redraw();
    return antes;
  }
  switch (mostrar_como) {
    case SW_HIDE:
      v->visible = false;
      if (v->ventana->shown()) v->ventana->hide();  // FLTK drops the X window; ours stays
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      ventanas_iniciar_pantalla();
      v->visible = true;
      v->ventana->iconize();
      break;
    default: mostrar(v); break;
  }
  return antes;
}

BOOL IsWindowVisible(HWND h) {
  Ventana* v = ventana_de(h);
  if (!v || !v->visible) return FALSE;
  if (v->boton) return IsWindowVisible(v->padre);
  return TRUE;
}

BOOL IsWindow(HWND h) { return ventana_de(h) ? TRUE : FALSE; }

BOOL IsIconic(HWND h) {
  Ventana* v = ventana_de(h);
  if (!v || !v->ventana || !v->ventana->shown()) return FALSE;
  if (!v->visible) return FALSE;
  XWindowAttributes a;
  if (!XGetWindowAttributes(fl_display, fl_xid(v->ventana), &a)) return FALSE;
  return a.map_state == IsUnmapped ? TRUE : FALSE;
}

HWND FindWindowA(LPCSTR clase, LPCSTR titulo) {
  HWND lista[256];
  int n = ventanas_lista(lista, 256);
  for (int i = 0; i < n; ++i) {
    Ventana* v = ventana_de(lista[i]);
    if (!v || v->destruyendo) continue;
    if (clase && strcasecmp(clase, v->clase.c_str()) != 0) continue;
    if (titulo && v->titulo != titulo) continue;
    return v->h;
  }
  return nullptr;
}

HWND GetDlgItem(HWND ventana, int id) {
  if (!ventana_de(ventana)) return nullptr;
  std::lock_guard<std::mutex> g(cerrojo_registro);
  for (auto& e : registro)
    if (e.second->boton && e.second->padre == ventana && e.second->id == id) return e.second->h;
  return nullptr;
}

int GetWindowTextA(HWND h, LPSTR destino, int tam) {
  Ventana* v = ventana_de(h);
  if (!v || !destino || tam <= 0) return 0;
  int n = static_cast<int>(v->titulo.size());
  if (n > tam - 1) n = tam - 1;
  memcpy(destino, v->titulo.data(), n);
  destino[n] = 0;
  return n;
}

BOOL GetClientRect(HWND h, RECT* r) {
  Ventana* v = ventana_de(h);
  if (!v || !r) return FALSE;
  Fl_Widget* w = v->ventana ? static_cast<Fl_Widget*>(v->ventana) : v->boton;
  *r = RECT{0, 0, w->w(), w->h()};
  return TRUE;
}

// The client area's top-left corner on the screen.
static void origen_en_pantalla(Ventana* v, int* x, int* y) {
  Fl_Window* w = v->ventana;
  *x = w->x();
  *y = w->y();
  if (w->shown()) {
    Window hijo;
    XTranslateCoordinates(fl_display, fl_xid(w), RootWindow(fl_display, fl_screen), 0, 0, x, y,
                          &hijo);
  }
}

BOOL GetWindowRect(HWND h, RECT* r) {
  Ventana* v = ventana_de(h);
  if (!v || !r) return FALSE;
  if (v->boton) {
    Ventana* p = ventana_de(v->padre);
    int x, y;
    origen_en_pantalla(p, &x, &y);
    Fl_Button* b = v->boton;
    *r = RECT{x + b->x(), y + b->y(), x + b->x() + b->w(), y + b->y() + b->h()};
    return TRUE;
  }
  int x, y, izq = 0, der = 0, arr = 0, aba = 0;
  origen_en_pantalla(v, &x, &y);
  if (!(v->ventana->shown() && marco_de_xid(fl_xid(v->ventana), &izq, &der, &arr, &aba)))
    marco_ventana(&izq, &der, &arr, &aba);
  *r = RECT{x - izq, y - arr, x + v->ventana->w() + der, y + v->ventana->h() + aba};
  return TRUE;
}
