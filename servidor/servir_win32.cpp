// SPDX-License-Identifier: MIT
// `tablero servir` on Windows: the board on a named pipe \\.\pipe\NAME (clients:
// IO_BOARD=pipe:NAME), one thread, overlapped reads and writes on up to 32 pipe instances
// (sessions and connections not yet greeted, as on Linux) and a few more that only answer
// "busy", the same session core as on Linux. The pipe is made first-instance only (a name
// already served, by us or anyone, is refused) with a DACL for this user alone, and
// refuses remote clients.
#include <windows.h>
#include <sddl.h>

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "servir.h"
#include "sesion_servidor.h"
#include "traduccion.h"

namespace {

// Connections served: up to 16 sessions (max_clientes; one more gets ADIOS 1 at its HOLA)
// and as many again not yet greeted, which go after a second without HOLA. Beyond them a
// client still hears "busy" at once, on one of OCUPADAS more instances, never silence.
constexpr int32_t RANURAS = 32;
constexpr int32_t OCUPADAS = 4;
constexpr int32_t INSTANCIAS = RANURAS + OCUPADAS;
constexpr int32_t ENTRADA = 4096;
constexpr int64_t DRENAR_NS = 1000000000LL;

volatile LONG parar = 0;
BOOL WINAPI al_ctrl(DWORD) {
  InterlockedExchange(&parar, 1);
  return TRUE;
}

int64_t reloj_ns() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER x;
    QueryPerformanceFrequency(&x);
    return x;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<int64_t>(static_cast<double>(c.QuadPart) * 1e9 /
                              static_cast<double>(f.QuadPart));
}

struct Tubo {
  HANDLE h;
  bool escuchando, conectado, cerrada, leyendo, escribiendo;
  bool solo_ocupado;  // a client beyond the served ones: told busy, then let go
  int32_t conexion;   // how the wait for a client ended at once: 1 connected, -1 failed, 0 not
  OVERLAPPED ol_con, ol_lee, ol_esc;
  uint8_t leido[1024];
  uint8_t entrada[ENTRADA];
  int32_t n_entrada;
  uint8_t enviando[SESION_SALIDA];
  DWORD n_enviando;
  SesionServidor sesion;
  int64_t fin_ns;
  unsigned long pid;
  int32_t numero;
};
Tubo tubos[INSTANCIAS];
SECURITY_ATTRIBUTES seguridad_tubo;
bool con_seguridad = false;

// A DACL for this user (and the system) alone, as the socket's 0600.
void preparar_seguridad() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  uint8_t buf[256];
  DWORD n = 0;
  bool bien = GetTokenInformation(token, TokenUser, buf, sizeof buf, &n) != 0;
  CloseHandle(token);
  if (!bien) return;
  LPSTR sid = nullptr;
  if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid)) return;
  std::string sddl = std::string("D:P(A;;GA;;;") + sid + ")(A;;GA;;;SY)";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return;
  seguridad_tubo.nLength = sizeof seguridad_tubo;
  seguridad_tubo.lpSecurityDescriptor = sd;
  seguridad_tubo.bInheritHandle = FALSE;
  con_seguridad = true;
}

// No limit on the pipe's instances: the slots bound what is served, and an instance
// closed on our side counts until its client closes its end too, which a client told busy
// need not do at once.
HANDLE crear(const std::string& nombre, bool primera) {
  return CreateNamedPipeA(
      nombre.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (primera ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, con_seguridad ? &seguridad_tubo : nullptr);
}

void preparar_ranura(Tubo& t) {
  std::memset(&t.ol_con, 0, sizeof t.ol_con);
  std::memset(&t.ol_lee, 0, sizeof t.ol_lee);
  std::memset(&t.ol_esc, 0, sizeof t.ol_esc);
  t.ol_con.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  t.ol_lee.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  t.ol_esc.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  t.escuchando = t.conectado = t.cerrada = t.leyendo = t.escribiendo = false;
  t.solo_ocupado = false;
  t.n_entrada = 0;
  t.fin_ns = 0;
}

void soltar_ranura(Tubo& t) {
  if (t.h != INVALID_HANDLE_VALUE) {
    // Closed, neither flushed nor disconnected: a flush waits for the client to read,
    // however long, and this one thread serves every client; a disconnect throws away what
    // it has not read. Our last bytes had their time already (DRENAR_NS, below).
    CancelIo(t.h);
    CloseHandle(t.h);
  }
  for (HANDLE e : {t.ol_con.hEvent, t.ol_lee.hEvent, t.ol_esc.hEvent})
    if (e) CloseHandle(e);
  t.h = INVALID_HANDLE_VALUE;
  t.ol_con.hEvent = t.ol_lee.hEvent = t.ol_esc.hEvent = nullptr;
  t.escuchando = t.conectado = false;
}

// Starts waiting for a client on t.h (made already). A client already there (it came
// between the instance's making and this call, as one waiting for a free instance does) is
// noted as such: the OVERLAPPED of a call that did not wait says nothing reliable later.
void escuchar(Tubo& t) {
  t.escuchando = true;
  t.conexion = 0;
  ResetEvent(t.ol_con.hEvent);
  if (ConnectNamedPipe(t.h, &t.ol_con)) {
    t.conexion = 1;
  } else {
    DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING) t.conexion = e == ERROR_PIPE_CONNECTED ? 1 : -1;
  }
  if (t.conexion) SetEvent(t.ol_con.hEvent);
}

void cortar(Tubo& t, int64_t ahora) {
  if (!t.cerrada) sesion_cerrar(&t.sesion, ahora);
  t.cerrada = true;
}

void alimentar(Tubo& t, int64_t ahora) { sesion_dar(&t.sesion, t.entrada, &t.n_entrada, ahora); }

// Starts the reads and writes a connected pipe can make now.
void arrancar_io(Tubo& t, int64_t ahora) {
  if (t.cerrada) return;
  if (!t.escribiendo) {
    int32_t n;
    const uint8_t* d = sesion_salida(&t.sesion, &n);
    if (n > 0) {
      std::memcpy(t.enviando, d, n);
      t.n_enviando = static_cast<DWORD>(n);
      ResetEvent(t.ol_esc.hEvent);
      if (WriteFile(t.h, t.enviando, t.n_enviando, nullptr, &t.ol_esc) ||
          GetLastError() == ERROR_IO_PENDING)
        t.escribiendo = true;
      else
        cortar(t, ahora);
    }
  }
  // After the session's end a read still waits, for the client's close (what it sends
  // then is dropped).
  if (!t.cerrada && !t.leyendo && t.n_entrada < ENTRADA) {
    ResetEvent(t.ol_lee.hEvent);
    DWORD cuanto = static_cast<DWORD>(ENTRADA - t.n_entrada);
    if (cuanto > sizeof t.leido) cuanto = sizeof t.leido;
    if (ReadFile(t.h, t.leido, cuanto, nullptr, &t.ol_lee) || GetLastError() == ERROR_IO_PENDING)
      t.leyendo = true;
    else {
      alimentar(t, ahora);
      cortar(t, ahora);
    }
  }
}

// What finished since the wait.
void recoger(Tubo& t, int64_t ahora) {
  DWORD n = 0;
  if (t.leyendo && HasOverlappedIoCompleted(&t.ol_lee)) {
    t.leyendo = false;
    if (GetOverlappedResult(t.h, &t.ol_lee, &n, FALSE) && n > 0) {
      if (!sesion_terminada(&t.sesion)) {
        std::memcpy(t.entrada + t.n_entrada, t.leido, n);
        t.n_entrada += static_cast<int32_t>(n);
      }
    } else if (!t.cerrada) {
      alimentar(t, ahora);  // what came before the end still counts
      cortar(t, ahora);
    }
  }
  if (t.escribiendo && HasOverlappedIoCompleted(&t.ol_esc)) {
    t.escribiendo = false;
    if (GetOverlappedResult(t.h, &t.ol_esc, &n, FALSE))
      sesion_enviado(&t.sesion, static_cast<int32_t>(n));
    else
      cortar(t, ahora);
  }
}

void paso(Tubo& t, int64_t ahora) {
  if (!t.cerrada) {
    sesion_tiempo(&t.sesion, ahora);
    alimentar(t, ahora);
    if (sesion_terminada(&t.sesion) && t.fin_ns == 0) t.fin_ns = ahora;
    // Ended by the server (busy, silence, errors): the client has a second to read the
    // last bytes and close; its close ends it at once (recoger).
    if (sesion_terminada(&t.sesion) && ahora - t.fin_ns >= DRENAR_NS) cortar(t, ahora);
  } else {
    sesion_recibir(&t.sesion, nullptr, 0, ahora);
  }
  arrancar_io(t, ahora);
}

// A client beyond the served ones: the announcement and ADIOS 1 at once, as the socket
// server answers; the pipe is let go when the client closes it, or after a second.
void contestar_ocupado(Tubo& t, const TableroServido* tablero, int64_t ahora) {
  t.solo_ocupado = true;
  t.fin_ns = ahora;
  t.n_enviando = static_cast<DWORD>(servidor_ocupado(tablero, t.enviando));
  ResetEvent(t.ol_esc.hEvent);
  t.escribiendo = WriteFile(t.h, t.enviando, t.n_enviando, nullptr, &t.ol_esc) ||
                  GetLastError() == ERROR_IO_PENDING;
  t.cerrada = !t.escribiendo;
}

// A busy answer under way: a read waits for the client's close (what it sends is dropped).
void atender_ocupado(Tubo& t, int64_t ahora) {
  DWORD n = 0;
  if (t.escribiendo && HasOverlappedIoCompleted(&t.ol_esc)) t.escribiendo = false;
  if (t.leyendo && HasOverlappedIoCompleted(&t.ol_lee)) {
    t.leyendo = false;
    if (!GetOverlappedResult(t.h, &t.ol_lee, &n, FALSE) || n == 0) t.cerrada = true;
  }
  if (!t.cerrada && !t.leyendo) {
    ResetEvent(t.ol_lee.hEvent);
    if (ReadFile(t.h, t.leido, sizeof t.leido, nullptr, &t.ol_lee) ||
        GetLastError() == ERROR_IO_PENDING)
      t.leyendo = true;
    else
      t.cerrada = true;
  }
  if ((!t.escribiendo && t.cerrada) || ahora - t.fin_ns >= DRENAR_NS) soltar_ranura(t);
}

void despedir(Tubo& t) {
  const CuentasSesion& k = t.sesion.cuentas;
  printf(_("client %d (pid %lld) left: %s; %u frames, %u bad, %u writes, %u reads\n"), t.numero,
         static_cast<long long>(t.pid), servir_motivo(sesion_fin(&t.sesion)), k.buenas, k.malas,
         k.escrituras, k.lecturas);
  fflush(stdout);
  soltar_ranura(t);
}

}  // namespace

int servir(const PedidoServir& p) {
  std::string nombre = p.ruta && p.ruta[0] ? p.ruta : "ruzi-tablero";
  if (nombre.compare(0, 9, "\\\\.\\pipe\\") != 0) nombre = "\\\\.\\pipe\\" + nombre;
  if (nombre.size() > 256) {
    fprintf(stderr, _("tablero: servir: %s is longer than a socket's path may be (%d bytes)\n"),
            nombre.c_str(), 256);
    return 1;
  }
  preparar_seguridad();
  for (Tubo& t : tubos) t.h = INVALID_HANDLE_VALUE;
  // The first instance: FILE_FLAG_FIRST_PIPE_INSTANCE fails when the name is served already.
  // Wine ignores that flag, so a pipe that exists (waiting for a client, or busy) is looked
  // for first as well.
  preparar_ranura(tubos[0]);
  bool existe = WaitNamedPipeA(nombre.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
  tubos[0].h = existe ? INVALID_HANDLE_VALUE : crear(nombre, true);
  if (tubos[0].h == INVALID_HANDLE_VALUE) {
    DWORD e = existe ? static_cast<DWORD>(ERROR_PIPE_BUSY) : GetLastError();
    soltar_ranura(tubos[0]);
    if (e == ERROR_ACCESS_DENIED || e == ERROR_PIPE_BUSY) {
      char linea[600];
      snprintf(linea, sizeof linea, _("something already answers at %s: left as it is"),
               nombre.c_str());
      fprintf(stderr, "tablero: servir: %s\n", linea);
    } else
      fprintf(stderr, _("tablero: servir: cannot serve on %s: error %lu\n"), nombre.c_str(),
              static_cast<unsigned long>(e));
    return 1;
  }
  uint8_t clase = 0;
  const char* que = "";
  const BackendIO* io = p.abrir(&clase, &que);
  if (!io) {
    soltar_ranura(tubos[0]);
    return 1;
  }
  SetConsoleCtrlHandler(al_ctrl, TRUE);
  TableroServido tablero;
  servidor_tablero_iniciar(&tablero, io, clase);
  servidor_tablero_limite(&tablero, p.max_clientes);
  servidor_tablero_seguridad(&tablero, p.seguridad);
  if (p.retencion_ms > 0) tablero.plazo_retencion_ns = p.retencion_ms * 1000000LL;
  printf(_("tablero: serving %s on %s (clients at once: at most %d); Ctrl+C ends\n"), que,
         nombre.c_str(), p.max_clientes);
  fflush(stdout);
  typedef BOOL(WINAPI * PidCliente)(HANDLE, PULONG);
  PidCliente pid_cliente = reinterpret_cast<PidCliente>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNamedPipeClientProcessId")));

  int32_t numero = 0;
  escuchar(tubos[0]);
  while (!parar) {
    int64_t ahora = reloj_ns();
    // One instance always waits for the next client while one is free.
    bool alguno = false;
    for (Tubo& t : tubos) alguno |= t.escuchando;
    for (int32_t i = 0; !alguno && i < INSTANCIAS; ++i)
      if (tubos[i].h == INVALID_HANDLE_VALUE) {
        preparar_ranura(tubos[i]);
        tubos[i].h = crear(nombre, false);
        if (tubos[i].h == INVALID_HANDLE_VALUE) {
          soltar_ranura(tubos[i]);
          break;
        }
        escuchar(tubos[i]);
        alguno = true;
      }
    // One wait takes at most MAXIMUM_WAIT_OBJECTS events: past that the rest are polled,
    // every slot's end being looked at after the wait anyway.
    HANDLE eventos[MAXIMUM_WAIT_OBJECTS];
    DWORD n = 0;
    bool sondear = false;
    int64_t plazo = INT64_MAX;
    auto esperar_a = [&](HANDLE e) {
      if (n < MAXIMUM_WAIT_OBJECTS)
        eventos[n++] = e;
      else
        sondear = true;
    };
    for (Tubo& t : tubos) {
      if (t.h == INVALID_HANDLE_VALUE) continue;
      if (t.escuchando) esperar_a(t.ol_con.hEvent);
      if (t.leyendo) esperar_a(t.ol_lee.hEvent);
      if (t.escribiendo) esperar_a(t.ol_esc.hEvent);
      if (t.conectado && t.solo_ocupado) {
        if (t.fin_ns + DRENAR_NS < plazo) plazo = t.fin_ns + DRENAR_NS;
      } else if (t.conectado && !t.cerrada) {
        int64_t q = sesion_plazo(&t.sesion);
        if (t.fin_ns && t.fin_ns + DRENAR_NS < q) q = t.fin_ns + DRENAR_NS;
        if (q < plazo) plazo = q;
      }
    }
    DWORD ms = 200;  // Ctrl+C is a flag: looked at this often
    if (plazo != INT64_MAX) {
      int64_t resto = (plazo - ahora + 999999) / 1000000;
      if (resto < static_cast<int64_t>(ms)) ms = static_cast<DWORD>(resto < 0 ? 0 : resto);
    }
    if (sondear && ms > 5) ms = 5;
    if (n > 0)
      WaitForMultipleObjects(n, eventos, FALSE, ms);
    else
      Sleep(ms);
    ahora = reloj_ns();
    for (Tubo& t : tubos) {
      if (t.h == INVALID_HANDLE_VALUE) continue;
      if (t.escuchando && WaitForSingleObject(t.ol_con.hEvent, 0) == WAIT_OBJECT_0) {
        t.escuchando = false;
        DWORD nada;
        if (t.conexion < 0 ||
            (t.conexion == 0 && !GetOverlappedResult(t.h, &t.ol_con, &nada, FALSE) &&
             GetLastError() != ERROR_PIPE_CONNECTED)) {
          soltar_ranura(t);  // a client that came and went at once
          continue;
        }
        t.conectado = true;
        int32_t servidos = 0;
        for (const Tubo& o : tubos) servidos += o.conectado && !o.solo_ocupado;
        if (servidos > RANURAS) {
          contestar_ocupado(t, &tablero, ahora);
          continue;
        }
        t.numero = ++numero;
        ULONG pid = 0;
        if (pid_cliente) pid_cliente(t.h, &pid);
        t.pid = pid;
        printf(_("client %d: pid %lld (%s), uid %lld, connected\n"), t.numero,
               static_cast<long long>(pid), "?", 0LL);
        fflush(stdout);
        sesion_iniciar(&t.sesion, &tablero, ahora);
      }
      if (t.conectado && !t.solo_ocupado) recoger(t, ahora);
    }
    for (Tubo& t : tubos)
      if (t.conectado && t.solo_ocupado) atender_ocupado(t, ahora);
    for (Tubo& t : tubos)
      if (t.conectado && !t.solo_ocupado) paso(t, ahora);
    for (Tubo& t : tubos)
      if (t.conectado && !t.solo_ocupado) {
        paso(t, ahora);  // a hold let go above may let a waiting session on
        if (t.cerrada && sesion_liberable(&t.sesion) && !t.leyendo && !t.escribiendo)
          despedir(t);
        else if (t.cerrada && sesion_liberable(&t.sesion))
          CancelIo(t.h);
      }
  }
  int64_t ahora = reloj_ns();
  for (Tubo& t : tubos)
    if (t.conectado && !t.solo_ocupado) cortar(t, ahora);
  for (Tubo& t : tubos)
    if (t.conectado && !t.solo_ocupado) {
      sesion_recibir(&t.sesion, nullptr, 0, ahora);
      despedir(t);
    } else if (t.h != INVALID_HANDLE_VALUE) {
      soltar_ranura(t);
    }
  printf(_("tablero: servir: ended; %s removed\n"), nombre.c_str());
  fflush(stdout);
  return 0;
}
