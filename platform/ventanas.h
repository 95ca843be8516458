// SPDX-License-Identifier: MIT
// The window operations that the crane program asks of the window system, under their
// Win32 names. On Windows this is <windows.h> itself; on Linux the same subset is offered
// by our layer over FLTK (ventanas_fltk.cpp), with the effects the program relies on:
// - RegisterClassExA: non-zero when registered, 0 otherwise;
// - CreateWindowExA (top level): the procedure gets WM_CREATE before the call returns; a
//   WM_CREATE result of -1 refuses the window, which is destroyed (WM_DESTROY delivered)
//   and null returned. With class "button" and WS_CHILD: a push button whose click
//   reaches the parent's procedure as WM_COMMAND, the control id (hMenu) in LOWORD(wParam);
// - ShowWindow: SW_SHOWNORMAL/SW_SHOWDEFAULT show (restoring when minimised), SW_HIDE hides;
// - SendMessageA: the procedure has handled the message when the call returns;
// - DefWindowProcA: WM_CLOSE destroys the window; destroying a window first destroys the
//   windows it owns, whose procedures get WM_DESTROY;
// - PostQuitMessage / GetMessageA: the next get returns 0 with the quit code in wParam;
// - DispatchMessageA: runs the target window's procedure on the calling thread;
// - MessageBoxA: returns when the user answers.
// Texts are 8-bit Windows-1252 (the ANSI code page), as on Windows.
// Linux specifics:
// - an HWND is an opaque token (never dereference it) that is not reused, so a handle kept
//   after DestroyWindow is detected and ignored (FALSE / 0 / null);
// - every operation runs on the GUI thread (the first thread that calls into the layer),
//   except PostMessageA and PostQuitMessage, which any thread may call; they wake a
//   GetMessageA that waits;
// - a click and the close box are queued (WM_COMMAND to the button's parent, WM_CLOSE to
//   the window) and reach the procedure through GetMessageA + DispatchMessageA; the close
//   box neither hides nor destroys by itself, and Escape does not close a window;
// - sizes are outer sizes under a window manager (its frame is asked for once and taken
//   off); without one the X window is the client area and has the full size. CW_USEDEFAULT
//   windows are placed by the window manager, or without one at their first show where
//   they cover no other mapped window;
// - an owned window is destroyed before its owner and kept above it (WM_TRANSIENT_FOR);
// - GetMessageA/PeekMessageA ignore their window and range filters; posted messages come
//   before the quit request;
// - the first window opens the X display (FLTK ends the program when there is none); a
//   display lost later ends the program at once, by its pantalla_al_perderse ending.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else

#include <cstdint>

typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint16_t ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

struct Ventana;  // a window of our layer
typedef Ventana* HWND;
typedef struct InstanciaOpaca* HINSTANCE;
typedef struct IconoOpaco* HICON;
typedef struct CursorOpaco* HCURSOR;
typedef struct PincelOpaco* HBRUSH;
typedef struct MenuOpaco* HMENU;

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

// What WM_CREATE carries in lParam.
struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  long style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct RECT {
  long left;
  long top;
  long right;
  long bottom;
};

struct POINT {
  long x;
  long y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

#define TRUE 1
#define FALSE 0

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_COMMAND 0x0111
#define WM_USER 0x0400
#define WM_APP 0x8000
#define BM_CLICK 0x00F5
#define BN_CLICKED 0

#define CS_DBLCLKS 0x0008
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_THICKFRAME 0x00040000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define IDOK 1
#define IDCANCEL 2

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

#define LOWORD(l) (static_cast<WORD>(static_cast<uintptr_t>(l) & 0xffff))
#define MAKEWPARAM(lo, hi) \
  (static_cast<WPARAM>((static_cast<DWORD>(static_cast<WORD>(lo))) | \
                       (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
#define HIWORD(l) (static_cast<WORD>((static_cast<uintptr_t>(l) >> 16) & 0xffff))

ATOM RegisterClassExA(const WNDCLASSEXA* clase);
HICON LoadIconA(HINSTANCE instancia, LPCSTR nombre);
HCURSOR LoadCursorA(HINSTANCE instancia, LPCSTR nombre);
HWND CreateWindowExA(DWORD estilo_ext, LPCSTR clase, LPCSTR titulo, DWORD estilo, int x, int y,
                     int ancho, int alto, HWND padre, HMENU menu, HINSTANCE instancia,
                     LPVOID parametro);
BOOL ShowWindow(HWND ventana, int mostrar);
BOOL DestroyWindow(HWND ventana);
LRESULT SendMessageA(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int codigo);
BOOL GetMessageA(MSG* mensaje, HWND ventana, UINT primero, UINT ultimo);
BOOL TranslateMessage(const MSG* mensaje);
LRESULT DispatchMessageA(const MSG* mensaje);
int MessageBoxA(HWND propietario, LPCSTR texto, LPCSTR titulo, UINT tipo);
BOOL IsWindowVisible(HWND ventana);

// Also offered, with their Win32 effects, so that tests and tools can find and drive windows
// the same way on both systems:
// - IsWindow: the handle names a live window;
// - IsIconic: the window is minimised (SW_MINIMIZE, or the window manager's button);
// - FindWindowA: the first live top-level window whose class (case-insensitive) and title
//   (exact bytes) match; a null argument matches any; null when none;
// - GetDlgItem: the child of `ventana` with control id `id`, or null;
// - GetWindowTextA: copies the title or caption (program bytes, NUL-terminated, cut to
//   `tam`-1); returns the number of bytes copied, 0 for a stale handle;
// - GetClientRect: 0, 0, client width and height; GetWindowRect: the outer rectangle on
//   the screen (a button's: its rectangle on the screen); FALSE for a stale handle;
// - SendMessageA(button, BM_CLICK): the button's parent has handled the button's
//   WM_COMMAND when the call returns (as on Windows);
// - GetModuleHandleA(nullptr): the program's instance, never null.
// - PeekMessageA: as GetMessageA without blocking: TRUE and the message (WM_QUIT included,
//   once the queue is empty) when there is one, else FALSE; PM_REMOVE takes it off the queue.
BOOL PeekMessageA(MSG* mensaje, HWND ventana, UINT primero, UINT ultimo, UINT quitar);
BOOL IsWindow(HWND ventana);
BOOL IsIconic(HWND ventana);
HWND FindWindowA(LPCSTR clase, LPCSTR titulo);
HWND GetDlgItem(HWND ventana, int id);
int GetWindowTextA(HWND ventana, LPSTR destino, int tam);
BOOL GetClientRect(HWND ventana, RECT* rect);
BOOL GetWindowRect(HWND ventana, RECT* rect);
HINSTANCE GetModuleHandleA(LPCSTR modulo);

// The program's entry, defined by the program; on Linux the `winmain` library's main()
// calls it with the instance, null, the arguments joined by spaces ("" without any) and
// SW_SHOWDEFAULT, and returns its result.
int WINAPI WinMain(HINSTANCE instancia, HINSTANCE anterior, LPSTR linea, int mostrar);

#endif  // _WIN32
