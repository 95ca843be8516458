// SPDX-License-Identifier: MIT
// Classes, windows, buttons, show and hide, captions and geometry of the FLTK layer.
#include "ayuda.h"

#include <FL/Fl_Button.H>
#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace {

// Tables of the buttons that proc_con_botones creates in its WM_CREATE.
struct Boton {
  // Passed as the menu handle at creation. GetDlgItem finds the button by it, and a click brings
  // it back in the low word of WM_COMMAND's wParam, so it must fit in 16 bits.
  int id;
  // Windows-1252 bytes, as an ANSI program passes them, not UTF-8.
  const char* caption;
  // Top left corner in the parent's client area; every button is 150 by 40.
  int x, y;
};
// Tests rely on ids 2 and 3 staying unused. 0x1234 needs more than one byte, so an id cut to 8
// bits would show. The rectangles must not overlap, because the real clicks aim at button centres.
const Boton botones[] = {{1, "Girar Izquierda", 10, 20},
                         {7, "Rail Atr\xE1s", 200, 20},
                         {10, "Volver", 10, 70},
                         {0x1234, "Ancho", 200, 70}};

// Creates the buttons while the parent is still inside its own WM_CREATE, so they can be looked up
// as soon as the parent's CreateWindowExA returns.
LRESULT CALLBACK proc_con_botones(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE) {
    for (const Boton& b : botones)
      CreateWindowExA(0, "BUTTON", b.caption, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, b.x, b.y,
                      150, 40, h, reinterpret_cast<HMENU>(static_cast<uintptr_t>(b.id)),
                      GetModuleHandleA(nullptr), nullptr);
  }
  // WM_CREATE goes on to the recorder as well, so it is logged and respuesta_a_crear still decides
  // the answer.
  return proc_registro(h, m, w, l);
}

// Reads a text property from the X server itself, so a test sees what other X clients see. A
// missing property gives an empty string.
std::string propiedad_utf8(unsigned long xid, const char* nombre) {
  Atom a = XInternAtom(fl_display, nombre, False);
  Atom tipo;
  int formato;
  unsigned long n = 0, resto = 0;
  unsigned char* d = nullptr;
  // The length is in 32-bit units, so 1024 allows 4096 bytes. n counts items of the property's own
  // format, which for 8-bit text is bytes.
  XGetWindowProperty(fl_display, xid, a, 0, 1024, False, AnyPropertyType, &tipo, &formato, &n,
                     &resto, &d);
  std::string s = d ? std::string(reinterpret_cast<char*>(d), n) : "";
  if (d) XFree(d);
  return s;
}

// A real pointer click in the middle of a button, through the X server.
void clic_real(HWND boton) {
  RECT r;
  // An ASSERT that fails here leaves this helper only, not the test that called it.
  ASSERT_TRUE(GetWindowRect(boton, &r));
  char orden[160];
  // GetWindowRect gives screen coordinates, which is what xdotool wants: edges 110 and 260 give x
  // = 185. With --sync the click waits until the pointer has moved.
  snprintf(orden, sizeof orden, "xdotool mousemove --sync %ld %ld click 1", (r.left + r.right) / 2,
           (r.top + r.bottom) / 2);
  ASSERT_EQ(system(orden), 0);
}

TEST_F(Ventanas, RegistroRechazaLoQueWindowsRechaza) {
  EXPECT_EQ(registrar_clase(nullptr), 0);
  EXPECT_EQ(registrar_clase(""), 0);
  // SetUp has already registered this name, so this is a duplicate.
  EXPECT_EQ(registrar_clase("Prueba"), 0);  // already registered
  EXPECT_EQ(registrar_clase("PRUEBA"), 0);  // names ignore case
  EXPECT_EQ(registrar_clase("button"), 0);  // the system's class
  EXPECT_EQ(registrar_clase("SinProc", nullptr), 0);
  // Has a procedure and a name but leaves cbSize at zero, which is what the registration must
  // refuse.
  WNDCLASSEXA sin_tamano{};
  sin_tamano.lpfnWndProc = proc_registro;
  sin_tamano.lpszClassName = "SinTamano";
  EXPECT_EQ(RegisterClassExA(&sin_tamano), 0);
  ATOM a = registrar_clase("Otra");
  ATOM b = registrar_clase("Tercera");
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

TEST_F(Ventanas, SeamsHacenFallarRegistros) {
  // The seam's name is matched without regard to case, blocks that class only, and stays in force
  // until nullptr lifts it.
  ventanas_prueba_fallar_registro("manual");
  EXPECT_EQ(registrar_clase("Manual"), 0);
  EXPECT_NE(registrar_clase("Automatico"), 0);
  ventanas_prueba_fallar_registro(nullptr);
  EXPECT_NE(registrar_clase("Manual"), 0);

  // Counts registrations from this call on and fails just the second: Una passes, Dos fails, Tres
  // passes, and Dos then passes on a second try.
  ventanas_prueba_fallar_registro_n(2);
  EXPECT_NE(registrar_clase("Una"), 0);
  EXPECT_EQ(registrar_clase("Dos"), 0);
  EXPECT_NE(registrar_clase("Tres"), 0);
  EXPECT_NE(registrar_clase("Dos"), 0);  // the failed name was not taken

  ventanas_prueba_reiniciar();  // forgets classes too
  EXPECT_NE(registrar_clase("Prueba"), 0);
  EXPECT_EQ(CreateWindowExA(0, "Una", "x", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 10,
                            10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

CREATESTRUCTA creada;  // what WM_CREATE carried, copied while it was valid

LRESULT CALLBACK proc_copia_creacion(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The copy is shallow: lpszName and lpszClass remain pointers to strings held elsewhere.
  if (m == WM_CREATE) creada = *reinterpret_cast<CREATESTRUCTA*>(l);
  return proc_registro(h, m, w, l);
}

TEST_F(Ventanas, WmCreateLlegaAntesDeVolverYLaVentanaNaceOculta) {
  // SetUp registered "Prueba" with the plain recorder. The name has to be free again before it can
  // take the copying procedure.
  ventanas_prueba_reiniciar();
  ASSERT_NE(registrar_clase("Prueba", proc_copia_creacion), 0);
  creada = CREATESTRUCTA{};
  HWND h = CreateWindowExA(0, "prueba", "Ruzi", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           370, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(h, nullptr);
  // Creating a hidden window sends WM_CREATE and nothing else; other tests index recibidos on that
  // basis.
  ASSERT_EQ(recibidos.size(), 1u);
  EXPECT_EQ(recibidos[0].mensaje, static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(recibidos[0].h, h);
  EXPECT_EQ(creada.lpszName, std::string("Ruzi"));
  // The class name arrives as the caller spelled it, not as it was registered.
  EXPECT_EQ(creada.lpszClass, std::string("prueba"));
  EXPECT_EQ(creada.cx, 370);
  EXPECT_EQ(creada.cy, 200);
  EXPECT_EQ(creada.hwndParent, nullptr);
  EXPECT_EQ(creada.style, static_cast<long>(WS_OVERLAPPEDWINDOW));
  EXPECT_FALSE(IsWindowVisible(h));
  ventanas_prueba_info info;
  ASSERT_TRUE(ventanas_prueba_consultar(h, &info));
  EXPECT_EQ(info.mostrada, 0);
  EXPECT_EQ(ventanas_prueba_vivas(), 1);
  // The class is compared without regard to case, and a null class matches any.
  EXPECT_EQ(FindWindowA("PRUEBA", "Ruzi"), h);
  EXPECT_EQ(FindWindowA(nullptr, "Ruzi"), h);
  EXPECT_EQ(FindWindowA("Otra", "Ruzi"), nullptr);

  HWND v = crear("Prueba", "Visible", 200, 100, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EXPECT_TRUE(IsWindowVisible(v));
  EXPECT_TRUE(esperar_visible(v));
}

LRESULT CALLBACK proc_que_se_destruye(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Recording comes first so that WM_CREATE precedes WM_DESTROY in the log. The answer is kept and
  // returned unchanged, so it is the destruction, not a -1, that makes the creation fail.
  LRESULT r = proc_registro(h, m, w, l);
  if (m == WM_CREATE) DestroyWindow(h);
  return r;
}

TEST_F(Ventanas, MenosUnoEnWmCreateRechazaLaVentana) {
  respuesta_a_crear = -1;
  HWND h = crear("Prueba", "Rechazada", 300, 300);
  EXPECT_EQ(h, nullptr);
  // The refused window still gets WM_DESTROY, on the same handle, before CreateWindowExA returns
  // null.
  ASSERT_EQ(recibidos.size(), 2u);
  EXPECT_EQ(recibidos[0].mensaje, static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(recibidos[1].mensaje, static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(recibidos[1].h, recibidos[0].h);
  EXPECT_FALSE(IsWindow(recibidos[0].h));
  EXPECT_EQ(ventanas_prueba_vivas(), 0);
  // Other WM_CREATE answers accept the window.
  respuesta_a_crear = 1;
  EXPECT_NE(crear("Prueba", "Aceptada", 300, 300), nullptr);
  // A procedure that destroys its window while creating it: no handle either.
  ASSERT_NE(registrar_clase("Suicida", proc_que_se_destruye), 0);
  recibidos.clear();
  EXPECT_EQ(crear("Suicida", "x", 100, 100), nullptr);
  EXPECT_EQ(contar(WM_DESTROY), 1);
  // The survivor is "Aceptada"; the self-destroyed window is not counted.
  EXPECT_EQ(ventanas_prueba_vivas(), 1);
}

TEST_F(Ventanas, ClaseDesconocidaODuenoMuertoNoCreanNada) {
  EXPECT_EQ(crear("NoExiste", "x", 100, 100), nullptr);
  HWND d = crear("Prueba", "Dueno", 100, 100);
  ASSERT_TRUE(DestroyWindow(d));
  // Drops the owner's own WM_CREATE and WM_DESTROY, so an empty log below proves that the refusal
  // came before any procedure ran.
  recibidos.clear();
  EXPECT_EQ(crear("Prueba", "Huerfana", 100, 100, d), nullptr);
  EXPECT_TRUE(recibidos.empty());
  // A child of another class than "button" is not offered.
  EXPECT_EQ(CreateWindowExA(0, "edit", "x", WS_CHILD, 0, 0, 10, 10, d, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(Ventanas, BotonesEnCoordenadasDeClienteConSuCaption) {
  ASSERT_NE(registrar_clase("ConBotones", proc_con_botones), 0);
  HWND h = crear("ConBotones", "Manual", 560, 250);
  ASSERT_NE(h, nullptr);
  for (const Boton& b : botones) {
    HWND boton = GetDlgItem(h, b.id);
    ASSERT_NE(boton, nullptr) << b.id;
    ventanas_prueba_info info;
    ASSERT_TRUE(ventanas_prueba_consultar(boton, &info));
    EXPECT_EQ(info.boton, 1);
    EXPECT_EQ(info.padre, h);
    EXPECT_EQ(info.x, b.x);
    EXPECT_EQ(info.y, b.y);
    EXPECT_EQ(info.ancho, 150);
    EXPECT_EQ(info.alto, 40);
    char texto[64];
    // The length leaves out the terminator. "Rail Atr\xE1s" is 10 bytes in Windows-1252 and would
    // be 11 in UTF-8, so this also shows that the caption comes back in its original encoding.
    EXPECT_EQ(GetWindowTextA(boton, texto, sizeof texto), static_cast<int>(strlen(b.caption)));
    EXPECT_STREQ(texto, b.caption);
  }
  EXPECT_EQ(GetDlgItem(h, 2), nullptr);
}

TEST_F(Ventanas, CaptionsWindows1252SeMuestranEnUtf8) {
  ASSERT_NE(registrar_clase("ConBotones", proc_con_botones), 0);
  // Byte 0x80 is the euro sign in Windows-1252 but a control code in Latin-1, so a plain Latin-1
  // conversion would fail here. E1 becomes C3 A1, and 80 becomes E2 82 AC.
  HWND h = crear("ConBotones", "Rail Atr\xE1s \x80", 560, 250);
  ShowWindow(h, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(h));
  ventanas_prueba_info info;
  ASSERT_TRUE(ventanas_prueba_consultar(h, &info));
  EXPECT_STREQ(info.titulo, "Rail Atr\xE1s \x80");
  EXPECT_STREQ(info.titulo_utf8, "Rail Atr\xC3\xA1s \xE2\x82\xAC");
  EXPECT_EQ(propiedad_utf8(info.xid, "_NET_WM_NAME"), "Rail Atr\xC3\xA1s \xE2\x82\xAC");

  HWND rail = GetDlgItem(h, 7);
  ASSERT_TRUE(ventanas_prueba_consultar(rail, &info));
  EXPECT_STREQ(info.titulo_utf8, "Rail Atr\xC3\xA1s");
  // What FLTK draws: the label of the widget that the button is.
  Fl_Window* w = fl_find(info.xid);
  ASSERT_NE(w, nullptr);
  bool hallado = false;
  for (int i = 0; i < w->children(); ++i)
    if (w->child(i)->label() && strcmp(w->child(i)->label(), "Rail Atr\xC3\xA1s") == 0)
      hallado = true;
  EXPECT_TRUE(hallado);
}

TEST_F(Ventanas, ClicRealEnBotonLlegaComoWmCommandAlPadre) {
  ASSERT_NE(registrar_clase("ConBotones", proc_con_botones), 0);
  HWND h = crear("ConBotones", "Manual", 560, 250);
  ShowWindow(h, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(h));
  for (int id : {7, 1, 0x1234}) {
    // Drops WM_CREATE, or the previous click's command, so that entry 0 below is this click's
    // WM_COMMAND.
    recibidos.clear();
    clic_real(GetDlgItem(h, id));
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.hwnd, h);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_COMMAND));
    EXPECT_TRUE(recibidos.empty()) << "the procedure runs only at dispatch";
    TranslateMessage(&m);
    DispatchMessageA(&m);
    ASSERT_EQ(contar(WM_COMMAND), 1);
    EXPECT_EQ(recibidos[0].h, h);
    // For id 0x1234 wParam is 0x00001234: the id in the low word and BN_CLICKED, which is 0, in
    // the high word.
    EXPECT_EQ(LOWORD(recibidos[0].wParam), id);
    EXPECT_EQ(HIWORD(recibidos[0].wParam), BN_CLICKED);
    EXPECT_EQ(recibidos[0].lParam, reinterpret_cast<LPARAM>(GetDlgItem(h, id)));
  }
}

TEST_F(Ventanas, PulsarDeLaPruebaYBmClickEntreganLoMismo) {
  ASSERT_NE(registrar_clase("ConBotones", proc_con_botones), 0);
  HWND h = crear("ConBotones", "Manual", 560, 250);
  // Through the queue, as a click.
  EXPECT_EQ(ventanas_prueba_pulsar(h, 10), 1);
  // No button has id 3, so nothing is queued; the single message dispatched below confirms it.
  EXPECT_EQ(ventanas_prueba_pulsar(h, 3), 0);
  EXPECT_EQ(contar(WM_COMMAND), 0);
  EXPECT_EQ(ventanas_prueba_despachar(), 1);
  ASSERT_EQ(contar(WM_COMMAND), 1);
  // WM_CREATE is still at the front of the log, hence back() and not entry 0.
  EXPECT_EQ(recibidos.back().wParam, MAKEWPARAM(10, BN_CLICKED));
  // BM_CLICK: handled by the parent before SendMessageA returns.
  recibidos.clear();
  SendMessageA(GetDlgItem(h, 1), BM_CLICK, 0, 0);
  ASSERT_EQ(contar(WM_COMMAND), 1);
  EXPECT_EQ(LOWORD(recibidos[0].wParam), 1);
}

TEST_F(Ventanas, OcultarYMostrarConservanElHandle) {
  ASSERT_NE(registrar_clase("ConBotones", proc_con_botones), 0);
  HWND h = crear("ConBotones", "Manual", 560, 250);
  // ShowWindow returns whether the window was visible before the call, not whether the call
  // succeeded.
  EXPECT_FALSE(ShowWindow(h, SW_SHOWNORMAL));  // was hidden
  ASSERT_TRUE(esperar_visible(h));
  EXPECT_TRUE(ShowWindow(h, SW_SHOWNORMAL));  // shown again while visible: still one window
  EXPECT_TRUE(esperar_visible(h));
  EXPECT_EQ(ventanas_prueba_vivas(), 1);

  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  ventanas_prueba_bombear(20);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  // A button counts as visible only while its parent is; it was never hidden itself and comes back
  // with the parent.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, 1)));
  ventanas_prueba_info info;
  ASSERT_TRUE(ventanas_prueba_consultar(h, &info));
  EXPECT_EQ(info.mostrada, 0);
  // The one message is the WM_CREATE from the start of the test.
  EXPECT_TRUE(recibidos.size() == 1u) << "hiding sends no message";

  ShowWindow(h, SW_SHOWDEFAULT);
  ASSERT_TRUE(esperar_visible(h));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(h, 1)));
  ventanas_prueba_pulsar(h, 1);
  EXPECT_EQ(ventanas_prueba_despachar(), 1);
  EXPECT_EQ(contar(WM_COMMAND, h), 1);
}

TEST_F(Ventanas, TamanoExteriorOAreaDeClienteSinGestor) {
  HWND h = crear("Prueba", "Ruzi", 370, 200);
  ShowWindow(h, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(h));
  RECT exterior, cliente;
  ASSERT_TRUE(GetWindowRect(h, &exterior));
  ASSERT_TRUE(GetClientRect(h, &cliente));
  ventanas_prueba_info info;
  ASSERT_TRUE(ventanas_prueba_consultar(h, &info));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(fl_display, info.xid, &a));
  // The X window covers the client area alone; a window manager's frame lies outside it.
  EXPECT_EQ(a.width, cliente.right);
  EXPECT_EQ(a.height, cliente.bottom);
  if (!hay_gestor()) {
    EXPECT_EQ(cliente.right, 370);
    EXPECT_EQ(cliente.bottom, 200);
    EXPECT_EQ(exterior.right - exterior.left, 370);
  } else {
    // The frame is the window manager's: with it the outer size is what was asked for.
    EXPECT_GT(info.marco_arr, 0);
    EXPECT_EQ(exterior.right - exterior.left, 370);
    EXPECT_EQ(exterior.bottom - exterior.top, 200);
    // Outer width is client width plus both side borders: with borders of 1 pixel each, a client
    // of 368 makes 370.
    EXPECT_EQ(exterior.right - exterior.left, cliente.right + info.marco_izq + info.marco_der);
  }
}

// Without a window manager nobody places windows: ours lie side by side, none hiding
// another, so that a test can click any of them.
TEST_F(Ventanas, SinGestorLasVentanasNoSeTapan) {
  if (hay_gestor()) GTEST_SKIP() << "the window manager places windows";
  // Created first, shown later (as the crane program does), beside another client's
  // window that sits in the corner (as its picture window does).
  HWND v[3] = {crear("Prueba", "Ruzi", 370, 200), crear("Prueba", "Manual", 560, 250),
               crear("Prueba", "Automatico", 560, 250)};
  // Made directly with Xlib, so the layer has no HWND for it and must allow for a window it did
  // not create.
  Window ajena = XCreateSimpleWindow(fl_display, RootWindow(fl_display, fl_screen), 0, 0, 300, 300,
                                     0, 0, 0);
  XMapWindow(fl_display, ajena);
  // Makes sure the server has handled the mapping before the first of our windows is placed.
  XSync(fl_display, False);
  // The last entry is the foreign window's fixed rectangle; the loop fills in the other three.
  RECT r[4] = {{}, {}, {}, {0, 0, 300, 300}};
  for (int i = 0; i < 3; ++i) {
    ShowWindow(v[i], SW_SHOWNORMAL);
    ASSERT_TRUE(esperar_visible(v[i]));
    ASSERT_TRUE(GetWindowRect(v[i], &r[i]));
    EXPECT_GE(r[i].left, 0);
    EXPECT_GE(r[i].top, 0);
    EXPECT_LE(r[i].right, Fl::w());
    EXPECT_LE(r[i].bottom, Fl::h());
  }
  // Hidden and shown again, a window keeps its place.
  ShowWindow(v[1], SW_HIDE);
  ShowWindow(v[1], SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(v[1]));
  RECT otra;
  ASSERT_TRUE(GetWindowRect(v[1], &otra));
  EXPECT_EQ(otra.left, r[1].left);
  EXPECT_EQ(otra.top, r[1].top);
  XDestroyWindow(fl_display, ajena);
  // Compares all six pairs. Two rectangles are apart when one ends before the other begins on
  // either axis; right and bottom are exclusive, so an edge at 300 may touch a left at 300.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      EXPECT_TRUE(r[i].right <= r[j].left || r[j].right <= r[i].left || r[i].bottom <= r[j].top ||
                  r[j].bottom <= r[i].top)
          << i << " and " << j << " overlap";
}

TEST_F(Ventanas, MinimizadaSeRestauraAlMostrar) {
  HWND h = crear("Prueba", "Ruzi", 370, 200);
  ShowWindow(h, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(h));
  if (!hay_gestor()) GTEST_SKIP() << "minimising needs a window manager";
  ShowWindow(h, SW_MINIMIZE);
  // Minimising goes through the window manager and takes effect later, so this polls for about 2
  // seconds at most.
  for (int i = 0; i < 200 && !IsIconic(h); ++i) ventanas_prueba_bombear(10);
  ASSERT_TRUE(IsIconic(h));
  EXPECT_TRUE(IsWindowVisible(h));  // as on Windows: minimised is still visible
  ShowWindow(h, SW_SHOWNORMAL);
  EXPECT_TRUE(esperar_visible(h));
  EXPECT_FALSE(IsIconic(h));
}

TEST_F(Ventanas, HandlesMuertosSeIgnoran) {
  ASSERT_NE(registrar_clase("ConBotones", proc_con_botones), 0);
  HWND h = crear("ConBotones", "Manual", 560, 250);
  HWND b = GetDlgItem(h, 1);
  ASSERT_TRUE(DestroyWindow(h));
  recibidos.clear();
  // b was never destroyed directly: it died with its parent and must be just as dead.
  for (HWND x : {h, b}) {
    EXPECT_FALSE(IsWindow(x));
    EXPECT_FALSE(ShowWindow(x, SW_SHOWNORMAL));
    EXPECT_FALSE(DestroyWindow(x));
    // A live window would answer 2 here, wParam doubled, so 0 shows that the procedure was not
    // reached.
    EXPECT_EQ(SendMessageA(x, WM_USER, 1, 0), 0);
    EXPECT_FALSE(PostMessageA(x, WM_USER, 1, 0));
    EXPECT_FALSE(IsWindowVisible(x));
    char t[8] = "x";
    EXPECT_EQ(GetWindowTextA(x, t, sizeof t), 0);
    RECT r;
    EXPECT_FALSE(GetWindowRect(x, &r));
  }
  EXPECT_EQ(ventanas_prueba_pulsar(h, 1), 0);
  EXPECT_EQ(ventanas_prueba_cerrar(h), 0);
  EXPECT_TRUE(recibidos.empty());
  // New windows never get an old handle back.
  HWND n = crear("ConBotones", "Manual", 560, 250);
  EXPECT_NE(n, h);
  EXPECT_NE(n, b);
  EXPECT_NE(GetDlgItem(n, 1), b);
}

TEST_F(Ventanas, CajaDeMensajesContestadaPorLaPrueba) {
  ventanas_prueba_responder_cajas(IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Error al crear el hilo", "Welcome Message", MB_OKCANCEL),
            IDCANCEL);
  EXPECT_EQ(ventanas_prueba_cajas(), 1);
  EXPECT_STREQ(ventanas_prueba_texto_caja(), "Error al crear el hilo");
  EXPECT_STREQ(ventanas_prueba_titulo_caja(), "Welcome Message");
  // The preset answer is still IDCANCEL, but a box with only an OK button returns IDOK.
  EXPECT_EQ(MessageBoxA(nullptr, "solo", "OK", MB_OK), IDOK);  // no Cancel to answer with
  EXPECT_EQ(ventanas_prueba_cajas(), 2);
}

// Answers the modal box on screen by pressing its button labelled `dato`.
void pulsar_en_caja(void* dato) {
  Fl_Window* caja = Fl::first_window();
  while (caja && !caja->modal()) caja = Fl::next_window(caja);
  if (!caja) {
    // The box is not up yet, so try again in 50 ms with the same label.
    Fl::repeat_timeout(0.05, pulsar_en_caja, dato);
    return;
  }
  // Runs the button's callback directly, so neither the pointer nor the box's position matters.
  for (int i = 0; i < caja->children(); ++i)
    if (caja->child(i)->label() && strcmp(caja->child(i)->label(), static_cast<char*>(dato)) == 0)
      caja->child(i)->do_callback();
}

TEST_F(Ventanas, CajaDeMensajesEnPantallaEsperaLaRespuesta) {
  // Writable arrays, because the timeout's argument is a void pointer, to which a string literal
  // does not convert.
  static char cancelar[] = "Cancelar", aceptar[] = "Aceptar";
  // Must be set before MessageBoxA, which blocks until answered; the timer fires from the event
  // loop that runs while the box waits.
  Fl::add_timeout(0.2, pulsar_en_caja, cancelar);
  EXPECT_EQ(MessageBoxA(nullptr, "Error al crear el hilo", "Welcome Message", MB_OKCANCEL),
            IDCANCEL);
  Fl::add_timeout(0.2, pulsar_en_caja, aceptar);
  EXPECT_EQ(MessageBoxA(nullptr, "Atr\xE1s", "Welcome Message", MB_OKCANCEL), IDOK);
  // An answered box must not leave a modal window behind, since that would keep input from the
  // other windows.
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) EXPECT_FALSE(w->modal());
}

}  // namespace
