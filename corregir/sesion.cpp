// SPDX-License-Identifier: MIT
#include "sesion.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "lanzamiento.h"
#include "pulsar.h"
#include "servidor_fd.h"
#include "backend_simulado.h"
#include "traduccion.h"

namespace {

// Set from a signal handler, on whichever thread the signal lands: a lock-free atomic.
std::atomic<int32_t> cancelada{0};

// Stop when the board changes faster than this can be kept: a program toggling outputs in a
// tight loop would otherwise make the log (and the picture) unbounded.
constexpr size_t CAMBIOS_MAXIMO = 200000;
constexpr uint32_t LOTE = 4096;

// The program's end, seen by a thread that blocks in waitpid: its time is the time it was
// reaped, not the next turn of the event loop.
// A byte on `aviso` wakes the runner's loop at once (it polls the board's stream and this).
struct Espera {
  pid_t pid = -1;
  std::atomic<bool> terminado{false};
  FinProceso fin;
  int aviso[2] = {-1, -1};
  Espera() {
    if (pipe2(aviso, O_CLOEXEC | O_NONBLOCK) != 0) aviso[0] = aviso[1] = -1;
  }
  ~Espera() {
    for (int f : aviso)
      if (f >= 0) close(f);
  }
};

void esperar_hijo(std::shared_ptr<Espera> e) {
  int st = 0;
  pid_t r;
  do r = waitpid(e->pid, &st, 0);
  while (r < 0 && errno == EINTR);
  FinProceso f;
  f.termino = true;
  f.ns = tablero_ahora_ns();
  if (r == e->pid && WIFEXITED(st)) {
    f.salio = true;
    f.estado = WEXITSTATUS(st);
  } else if (r == e->pid && WIFSIGNALED(st)) {
    f.senal = WTERMSIG(st);
  }
  e->fin = f;
  e->terminado.store(true, std::memory_order_release);
  char b = 1;
  ssize_t w = write(e->aviso[1], &b, 1);
  (void)w;
}

// The judged board served to the program over its end of a socketpair, by the runner's
// own loop (one thread: the board's hold belongs to a thread, and the run's events and
// reads of the log go on beside it): the board, its clock and its log are in this
// process, out of the program's reach.
struct Servicio {
  int fd = -1;  // the runner's end
  TableroServido tablero;
  ConexionFd conexion;
  bool cortado = false;  // the session ended by itself: the stream shut
};

// Serves the stream for up to `ms` (less when the session has a deadline before, or when
// `despertar` becomes readable).
void servir(Servicio* s, int32_t ms, int despertar = -1) {
  ConexionFd* c = &s->conexion;
  if (conexion_acabada(c)) {
    if (!s->cortado) {
      // Ended by the server (its garbage): its next write fails at once instead of
      // filling a buffer nobody reads.
      shutdown(s->fd, SHUT_RDWR);
      s->cortado = true;
    }
    // Nothing to serve: only the program's end can come, and it wakes this at once.
    struct pollfd p = {despertar, POLLIN, 0};
    if (poll(&p, 1, ms) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  int64_t ahora = servidor_reloj_ns();
  int64_t plazo = conexion_plazo(c);
  if (plazo != INT64_MAX) {
    int64_t resto = (plazo - ahora + 999999) / 1000000;
    if (resto < ms) ms = int32_t(std::max<int64_t>(0, resto));
  }
  short interes = conexion_interes(c);
  struct pollfd p[2] = {{interes ? s->fd : -1, interes, 0}, {despertar, POLLIN, 0}};
  int r = poll(p, 2, ms);
  conexion_paso(c, r > 0 ? p[0].revents : 0, servidor_reloj_ns());
}

// Waits up to `ms` for the program's end, serving its board meanwhile (a program told to
// stop switches off through it).
bool esperar_bandera(const Espera& e, int32_t ms, Servicio* s) {
  int64_t hasta = servidor_reloj_ns() + int64_t(ms) * 1000000;
  while (!e.terminado.load(std::memory_order_acquire) && servidor_reloj_ns() < hasta) servir(s, 5);
  return e.terminado.load(std::memory_order_acquire);
}

bool condicion(const Evento& ev, const CambioTablero& c) {
  uint8_t bit = uint8_t(1u << (ev.cual - 1));
  switch (ev.cuando) {
    case Condicion::salida_encendida: return c.salidas & bit;
    case Condicion::salida_apagada: return !(c.salidas & bit);
    case Condicion::entrada_activa: return c.entradas & bit;
    case Condicion::entrada_inactiva: return !(c.entradas & bit);
    case Condicion::tiempo: return false;
  }
  return false;
}

CambioTablero foto_como_cambio() {
  FotoTablero f;
  tablero_foto(&f);
  CambioTablero c{};
  c.numero = 0;
  c.pid = uint32_t(getpid());
  c.ns = tablero_ahora_ns();
  c.salidas = f.salidas;
  c.entradas = f.entradas;
  c.datos = f.datos;
  c.control = f.control;
  c.estado = f.estado;
  for (int i = 0; i < 4; ++i) c.analogica[i] = f.analogica[i];
  c.modelo_activo = f.modelo_activo;
  c.ejes[0] = f.ejes.giro;
  c.ejes[1] = f.ejes.cuerda;
  c.ejes[2] = f.ejes.rail;
  return c;
}

void aplicar(const Evento& ev, Registro* r) {
  switch (ev.accion) {
    case Accion::entrada: tablero_poner_entrada(ev.n, ev.valor != 0); break;
    case Accion::forzar: tablero_forzar_entrada(ev.n, ev.valor); break;
    case Accion::soltar: tablero_forzar_entrada(ev.n, -1); break;
    case Accion::analogica: tablero_poner_analogica(ev.n, uint8_t(ev.valor)); break;
    case Accion::modelo: tablero_modelo(ev.valor != 0); break;
    case Accion::ejes: tablero_poner_ejes(EjesGrua{ev.ejes[0], ev.ejes[1], ev.ejes[2]}); break;
    case Accion::pulsar: {
      std::string error;
      if (!pulsar_boton(ev.texto, &error))
        r->avisos.push_back(sesion_describir_evento(ev) + ": " + error);
      break;
    }
  }
}

// The limits the kernel enforces, recognised from how the program ended: a signal of
// their own, or a failure with its memory at the limit or the kernel's refusal in its words.
std::string limite_del_fin(const Lanzamiento& l, const FinProceso& f) {
  if (!f.termino || !f.sabido) return "";
  // Its folder in the sandbox: the kernel's counts, as the launcher read them at its end.
  if (f.carpeta_llena == 2)
    return std::string(_("over its limit of files in its folder: ")) +
           std::to_string(l.limites.archivos);
  if (f.carpeta_llena == 1)
    return std::string(_("over its limit of bytes in its folder: ")) +
           sesion_bytes(l.limites.carpeta);
  if (f.salio && f.estado == 0) return "";
  if (!f.salio && f.senal == SIGXCPU)
    return std::string(_("over its CPU time limit: ")) + std::to_string(l.limites.cpu_s) + " s";
  if (!f.salio && f.senal == SIGXFSZ)
    return std::string(_("over its limit of bytes per file: ")) + sesion_bytes(l.limites.archivo);
  if (!*CORREGIR_SANITIZAR && f.memoria_kib * 1024 * 4 >= l.limites.memoria * 3)
    return std::string(_("over its memory limit: ")) + sesion_bytes(l.limites.memoria);
  std::ifstream e(l.archivo_errores);
  std::string texto(4096, '\0');
  e.read(&texto[0], std::streamsize(texto.size()));
  texto.resize(size_t(e.gcount()));
  if (texto.find("MemoryError") != std::string::npos ||
      texto.find("Cannot allocate memory") != std::string::npos ||
      texto.find("bad_alloc") != std::string::npos)
    return std::string(_("over its memory limit: ")) + sesion_bytes(l.limites.memoria);
  if (texto.find("Resource temporarily unavailable") != std::string::npos ||
      texto.find("BlockingIOError") != std::string::npos)
    return std::string(_("over its process limit: ")) + std::to_string(l.limites.procesos);
  return "";
}

}  // namespace

void sesion_cancelar() { cancelada = 1; }

std::string sesion_bytes(int64_t n) {
  if (n >= (1LL << 20) && n % (1LL << 20) == 0) return std::to_string(n >> 20) + " MiB";
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
  return std::to_string(n) + _(" bytes");
}

namespace {

// Bytes and entries under `carpeta`, counted up to a bound: a folder over its limits is
// known without walking all of it.
void medir(const std::string& carpeta, int64_t* bytes, int32_t* entradas, int32_t tope) {
  *bytes = 0;
  *entradas = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator
           it(carpeta, std::filesystem::directory_options::none, ec),
       fin;
       !ec && it != fin && *entradas <= tope; it.increment(ec)) {
    ++*entradas;
    std::error_code e2;
    if (it->is_regular_file(e2)) {
      // What it takes on disk, holes excluded: a sparse file costs nothing.
      struct stat st;
      if (lstat(it->path().c_str(), &st) == 0)
        *bytes += std::max<int64_t>(0, int64_t(st.st_blocks) * 512);
    }
  }
}

// The limits the kernel says nothing about, judged from what it left: its folder, its output.
std::string pasado_de_limites(const Lanzamiento& l) {
  int64_t bytes;
  int32_t entradas;
  medir(l.carpeta, &bytes, &entradas, l.limites.archivos + 1);
  if (entradas > l.limites.archivos)
    return std::string(_("over its limit of files in its folder: ")) +
           std::to_string(l.limites.archivos);
  if (bytes > l.limites.carpeta)
    return std::string(_("over its limit of bytes in its folder: ")) +
           sesion_bytes(l.limites.carpeta);
  // Python ignores SIGXFSZ: a write past the cap fails quietly, and the size tells (the cap
  // is one byte over the limit).
  for (const std::string& f : {l.archivo_salida, l.archivo_errores}) {
    struct stat st;
    if (stat(f.c_str(), &st) == 0 && st.st_size > l.limites.archivo)
      return std::string(_("over its limit of bytes per file: ")) + sesion_bytes(l.limites.archivo);
  }
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator
           it(l.carpeta, std::filesystem::directory_options::none, ec),
       fin;
       !ec && it != fin; it.increment(ec)) {
    std::error_code e2;
    // At the cap exactly: cut there. Larger ones came with the submission (it is copied in
    // before the limit is set), and are no write of the program's.
    if (it->is_regular_file(e2) && int64_t(it->file_size(e2)) == l.limites.archivo + 1)
      return std::string(_("over its limit of bytes per file: ")) + sesion_bytes(l.limites.archivo);
  }
  return "";
}

}  // namespace

std::string sesion_describir_evento(const Evento& ev) {
  std::string n = std::to_string(ev.n);
  switch (ev.accion) {
    case Accion::entrada: return "entrada " + n + (ev.valor ? " on" : " off");
    case Accion::forzar: return "forzar " + n + (ev.valor ? " on" : " off");
    case Accion::soltar: return "soltar " + n;
    case Accion::analogica: return "analogica " + n + " = " + std::to_string(ev.valor);
    case Accion::modelo: return std::string("modelo ") + (ev.valor ? "on" : "off");
    case Accion::ejes: {
      char t[96];
      std::snprintf(t, sizeof t, "ejes %.2f %.2f %.2f", ev.ejes[0], ev.ejes[1], ev.ejes[2]);
      return t;
    }
    case Accion::pulsar: return "pulsar \"" + ev.texto + "\"";
  }
  return "?";
}

void sesion_correr(const Escenario& e, const Lanzamiento& l, const std::string& ruta_tablero,
                   Registro* r) {
  *r = Registro();
  unlink(ruta_tablero.c_str());
  if (!tablero_abrir(ruta_tablero.c_str())) {
    r->error_lanzar = _("cannot create the board file ") + ruta_tablero;
    return;
  }
  tablero_reiniciar();
  // The board file as made: a file replaced, cut short or grown under the board is a log
  // that cannot be trusted.
  struct stat hecho {};
  stat(ruta_tablero.c_str(), &hecho);
  auto danado = [&]() -> std::string {
    struct stat ahora {};
    if (stat(ruta_tablero.c_str(), &ahora) != 0)
      return _("the board file was removed during the run");
    if (ahora.st_ino != hecho.st_ino || ahora.st_dev != hecho.st_dev)
      return _("the board file was replaced during the run");
    if (ahora.st_size != hecho.st_size)
      return std::string(_("the board file was cut or grown during the run (")) +
             std::to_string(hecho.st_size) + " -> " + std::to_string(ahora.st_size) + _(" bytes)");
    return "";
  };
  const EstadoInicial& ini = e.inicio;
  tablero_modelo(ini.modelo);
  if (ini.hay_ejes) tablero_poner_ejes(EjesGrua{ini.ejes[0], ini.ejes[1], ini.ejes[2]});
  tablero_poner_entradas(ini.entradas);
  for (int i = 0; i < 8; ++i)
    if (ini.forzadas_mascara & (1u << i))
      tablero_forzar_entrada(i + 1, (ini.forzadas_valor >> i) & 1);
  for (int i = 0; i < 4; ++i)
    if (ini.analogica[i] >= 0) tablero_poner_analogica(i + 1, uint8_t(ini.analogica[i]));
  tablero_limpiar_traza();

  uint32_t desde_cambio = tablero_ultimo_cambio();
  uint32_t desde_orden = tablero_ultimo_orden();
  const uint32_t primer_orden = desde_orden;
  CambioTablero inicio = foto_como_cambio();
  r->t0 = inicio.ns;
  inicio.ns = 0;
  r->cambios.push_back(inicio);

  r->aislada = l.aislar;
  Lanzamiento lanzado = l;
  // No board file for the program, in the sandbox or not: one end of a stream, its
  // board's only way in (the simulator's own functions in its libio.so reach a board of
  // its own, never this one).
  auto servicio = std::make_unique<Servicio>();  // 5 KB of buffers: off the stack
  int par[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) {
    r->fallo_propio = std::string(_("cannot make the board's stream: ")) + std::strerror(errno);
    tablero_cerrar();
    return;
  }
  servicio->fd = par[0];
  servidor_tablero_iniciar(&servicio->tablero, backend_simulado(), FLUJO_CLASE_SIMULADO);
  servidor_tablero_limite(&servicio->tablero, 1);
  // The board shows what the program did: no fail-safe switching its outputs off for it
  // (a program that leaves a motor on is judged on that), and no wait for its first word
  // but the scenario's own.
  servidor_tablero_seguridad(&servicio->tablero, false);
  servicio->tablero.plazo_hola_ns = 0;
  lanzado.fd_tablero = par[1];
  lanzado.sin_entorno.push_back("IO_SIM_FILE");
  lanzado.entorno.push_back("IO_BOARD=fd:" + std::to_string(par[1]));
  // Likewise the Python package's switching off at exit, which would hide a motor left on.
  lanzado.entorno.push_back("PRIMITIVAS_TALDA_APAGAR_AL_SALIR=0");
  int fd_estado = -1;
  pid_t pid = lanzamiento_hacer(lanzado, &r->error_lanzar, &fd_estado);
  close(par[1]);
  if (pid < 0) {
    close(par[0]);
    tablero_cerrar();
    return;
  }
  conexion_abrir(&servicio->conexion, par[0], &servicio->tablero, servidor_reloj_ns());
  conexion_paso(&servicio->conexion, 0, servidor_reloj_ns());
  // Ends the board's service: what the program sent before its end still counts, read
  // until every holder of its end is gone (at most 2 s more), then the session is cut.
  auto parar_servicio = [&]() {
    int64_t hasta = servidor_reloj_ns() + 2000000000LL;
    while (!conexion_acabada(&servicio->conexion) && servidor_reloj_ns() < hasta)
      servir(servicio.get(), 20);
    conexion_cortar(&servicio->conexion, servidor_reloj_ns());
    conexion_paso(&servicio->conexion, 0, servidor_reloj_ns());
    close(par[0]);
  };
  // The launcher's report decides: it said the program could not be executed.
  auto espera = std::make_shared<Espera>();
  espera->pid = pid;
  std::thread hilo(esperar_hijo, espera);

  // Each event's moments to be done: a time event once; a condition event each time its
  // condition becomes true (never for a level already there at the start), up to veces.
  struct Pendiente {
    std::vector<int64_t> cuando;  // from the start, in order
    size_t hechos = 0;            // of cuando
  };
  std::vector<Pendiente> pend(e.eventos.size());
  for (size_t i = 0; i < e.eventos.size(); ++i)
    if (e.eventos[i].cuando == Condicion::tiempo) pend[i].cuando.push_back(e.eventos[i].ns);
  std::vector<CambioTablero> lote(LOTE);
  std::vector<AccesoPuerto> traza(LOTE);

  auto leer_cambios = [&]() {
    for (int32_t lotes = 0; lotes < 8; ++lotes) {
      uint32_t n = tablero_cambios(lote.data(), LOTE, desde_cambio);
      if (n == 0) break;
      if (lote[0].numero > desde_cambio + 1)
        r->cambios_perdidos += lote[0].numero - desde_cambio - 1;
      for (uint32_t i = 0; i < n; ++i) {
        CambioTablero c = lote[i];
        c.ns -= r->t0;
        const CambioTablero& previo = r->cambios.back();
        for (size_t k = 0; k < pend.size(); ++k) {
          const Evento& ev = e.eventos[k];
          if (ev.cuando == Condicion::tiempo) continue;
          if (ev.veces > 0 && pend[k].cuando.size() >= size_t(ev.veces)) continue;
          if (condicion(ev, c) && !condicion(ev, previo)) pend[k].cuando.push_back(c.ns + ev.ns);
        }
        if (r->cambios.size() < CAMBIOS_MAXIMO)
          r->cambios.push_back(c);
        else
          r->inundado = true;
      }
      desde_cambio = lote[n - 1].numero;
      if (n < LOTE) break;
    }
  };
  // Each look reads a bounded amount: more than the ring holds means some were lost anyway,
  // and a producer faster than the reader must not keep it here.
  auto leer_traza = [&]() {
    int32_t lotes = 0;
    // A repeated run of accesses keeps counting in entries already copied, so the newest
    // few are read again and updated in place.
    uint32_t repaso = desde_orden > primer_orden + 256 ? desde_orden - 256 : primer_orden;
    for (;;) {
      uint32_t n = tablero_traza(traza.data(), LOTE, repaso);
      if (n == 0) break;
      for (uint32_t i = 0; i < n; ++i) {
        AccesoPuerto a = traza[i];
        a.ns -= r->t0;
        a.ns_ultimo -= r->t0;
        if (a.orden <= desde_orden) {
          // Update a copy we hold (the accesses are kept in order, without gaps in between).
          for (size_t k = r->accesos.size(); k-- > 0;) {
            if (r->accesos[k].orden == a.orden) {
              r->accesos[k] = a;
              break;
            }
            if (r->accesos[k].orden < a.orden) break;
          }
          continue;
        }
        if (a.orden > desde_orden + 1 && desde_orden >= primer_orden)
          r->accesos_perdidos += a.orden - desde_orden - 1;
        if (r->accesos.size() < CAMBIOS_MAXIMO)
          r->accesos.push_back(a);
        else
          r->inundado = true;
        desde_orden = a.orden;
      }
      repaso = traza[n - 1].orden;
      if (n < LOTE || ++lotes >= 8) break;
    }
  };

  int64_t duracion = e.duracion_ns;
  int64_t ahora = 0;
  int64_t medida = 0;  // when its folder was last measured
  for (;;) {
    ahora = tablero_ahora_ns() - r->t0;
    for (size_t k = 0; k < pend.size(); ++k)
      while (pend[k].hechos < pend[k].cuando.size() && pend[k].cuando[pend[k].hechos] <= ahora) {
        ++pend[k].hechos;
        // Marked when it starts: pressing a button takes a while, a board action does not.
        int64_t cuando = tablero_ahora_ns() - r->t0;
        aplicar(e.eventos[k], r);
        r->eventos.push_back(EventoHecho{int32_t(k), cuando,
                                         sesion_describir_evento(e.eventos[k])});
      }
    if (espera->terminado.load(std::memory_order_acquire)) break;
    if (ahora >= duracion || cancelada || r->inundado || r->cambios_perdidos > 0 ||
        r->accesos_perdidos > 0)
      break;
    // Unsandboxed, its folder is a real one on the teacher's disk: watched, and the run
    // stopped when over (in the sandbox the kernel bounds it).
    if (ahora - medida > 250000000) {
      medida = ahora;
      if (!l.aislar) r->limite = pasado_de_limites(l);
      r->danado = danado();
      if (!r->limite.empty() || !r->danado.empty()) break;
    }
    int64_t siguiente = duracion;
    for (size_t k = 0; k < pend.size(); ++k)
      if (pend[k].hechos < pend[k].cuando.size())
        siguiente = std::min(siguiente, pend[k].cuando[pend[k].hechos]);
    // The wait is bounded so that the program's end and the trace are looked at often; the
    // times judged come from the board's own stamps, not from this loop.
    int64_t ms = (siguiente - ahora) / 1000000 + 1;
    ms = std::max<int64_t>(1, std::min<int64_t>(ms, 10));
    servir(servicio.get(), int32_t(ms), espera->aviso[0]);
    leer_cambios();
    leer_traza();
  }
  if (r->cambios_perdidos > 0 || r->accesos_perdidos > 0) r->inundado = true;
  r->cancelada = cancelada && !espera->terminado.load(std::memory_order_acquire);
  if (!espera->terminado.load(std::memory_order_acquire)) {
    r->parado = true;
    r->parado_ns = std::min(ahora, duracion);
    // Inside the sandbox the program gets the SIGTERM, not bwrap: bwrap would end at once
    // and take the program with it by SIGKILL, giving it no chance to switch off.
    // bwrap, its init and the launcher are spared: the launcher tells how the program took it.
    std::vector<pid_t> sandbox = {pid};
    if (l.aislar) {
      pid_t init = proceso_hijo(pid);
      if (init > 0) sandbox.push_back(init);
      pid_t lanzador = init > 0 ? proceso_hijo(init) : -1;
      if (lanzador > 0) sandbox.push_back(lanzador);
    }
    if (!l.aislar || proceso_senal_grupo(pid, sandbox, SIGTERM) == 0) {
      kill(-pid, SIGTERM);
      kill(pid, SIGTERM);
    }
    if (!esperar_bandera(*espera, 1000, servicio.get())) {
      if (l.aislar && sandbox.size() == 3) {
        proceso_senal_grupo(pid, sandbox, SIGKILL);
        esperar_bandera(*espera, 1000, servicio.get());
      }
      if (!espera->terminado.load(std::memory_order_acquire)) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        esperar_bandera(*espera, 5000, servicio.get());
      }
    }
  }
  kill(-pid, SIGKILL);  // whatever stayed in its group
  if (espera->terminado.load(std::memory_order_acquire)) {
    hilo.join();
    r->fin = espera->fin;
    r->fin.ns -= r->t0;
    // bwrap passes on only a shell-style status: the launcher inside says what it was.
    if (l.aislar) proceso_leer_estado(fd_estado, &r->fin);
    fd_estado = -1;
    if (r->limite.empty()) r->limite = limite_del_fin(l, r->fin);
    if (l.aislar && !r->fin.sabido && !r->fin.arranco) {
      std::ifstream f(l.archivo_errores);
      std::string primera;
      std::getline(f, primera);
      r->fallo_propio = std::string(_("the sandbox could not start the program")) +
                        (primera.empty() ? "" : ": " + primera);
    }
    if (r->fin.no_arranco)
      r->error_lanzar = std::string(_("did not start: ")) + _("cannot run ") + l.comando[0] + ": " +
                        std::strerror(r->fin.no_arranco);
  } else {
    hilo.detach();  // unkillable (uninterruptible sleep); the shared state outlives us
  }
  if (fd_estado >= 0) close(fd_estado);
  r->restos = proceso_barrer_descendientes(pid) + r->fin.restos;
  parar_servicio();
  r->tramas_malas = servicio->conexion.sesion.cuentas.malas;
  r->flujo_cortado = sesion_fin(&servicio->conexion.sesion) == FIN_ERRORES;
  if (r->limite.empty()) r->limite = pasado_de_limites(l);
  if (r->danado.empty()) r->danado = danado();
  // The board as the program left it, then the changes it made on the way out.
  leer_cambios();
  leer_traza();
  r->fin_ns = r->parado ? std::max(std::min(ahora, duracion), r->cambios.back().ns) : r->fin.ns;
  if (r->fin_ns <= 0) r->fin_ns = 1;
  tablero_cerrar();
}
