// SPDX-License-Identifier: MIT
#include "principal_red.h"

#include <netdb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "backend.h"
#include "carpeta_red.h"
#include "certificado_red.h"
#include "fichas_red.h"
#include "servidor_red.h"
#include "backend_simulado.h"
#include "texto_io.h"
#include "vista_red.h"

namespace {

std::atomic<bool> parar{false};
void al_senal(int) { parar = true; }

void decir(const std::string& s) { std::fprintf(stdout, "tablero: %s\n", s.c_str()); }

// A token of ours made once and kept in its file (0600) for the teacher; only its hash
// in the server's list. Returns false when its file is there but its hash is not known
// (the list was lost): the teacher then removes the file to get a new token.
bool ficha_propia(const std::string& ruta, RolFicha rol, const std::string& nombre, bool* nueva,
                  std::string* error) {
  *nueva = false;
  std::string texto;
  bool falta = false;
  if (red_leer_secreto(ruta, texto, 4096, error, &falta))
    return true;  // made before; its hash is in the list
  if (!falta) return false;
  std::string f = fichas_nueva(24, false);
  if (f.empty() || !red_crear_secreto(ruta, f + "\n", error)) return false;
  fichas_anadir(f, rol, nombre);
  *nueva = true;
  return true;
}

}  // namespace

bool red_partir_direccion(const std::string& s, std::string& direccion, int32_t& puerto) {
  std::string p = s;
  direccion = "127.0.0.1";
  size_t dos = s.rfind(':');
  if (dos != std::string::npos) {
    direccion = s.substr(0, dos);
    if (direccion.size() > 2 && direccion.front() == '[' && direccion.back() == ']')
      direccion = direccion.substr(1, direccion.size() - 2);
    p = s.substr(dos + 1);
  }
  if (direccion.empty() || p.empty() || p.size() > 5 ||
      p.find_first_not_of("0123456789") != std::string::npos)
    return false;
  puerto = std::atoi(p.c_str());
  return puerto >= 0 && puerto < 65536;
}

int red_correr(const ArgumentosRed& a) {
  std::string error;
  OpcionesRed o;
  if (!red_partir_direccion(a.red, o.direccion, o.puerto)) {
    std::fprintf(stderr, "tablero: --network %s: %s\n", a.red.c_str(),
                 _("expected [ADDRESS:]PORT"));
    return 2;
  }
  {  // a typo in the address is said before anything is made in the user's folder
    addrinfo pista{}, *lista = nullptr;
    pista.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    pista.ai_socktype = SOCK_STREAM;
    int e = getaddrinfo(o.direccion.c_str(), std::to_string(o.puerto).c_str(), &pista, &lista);
    if (lista) freeaddrinfo(lista);
    std::string dv;
    int32_t pv = 0;
    if (e != 0 || (!a.vista.empty() && !red_partir_direccion(a.vista, dv, pv))) {
      std::fprintf(stderr, "tablero: %s %s: %s\n", e != 0 ? "--network" : "--view",
                   e != 0 ? a.red.c_str() : a.vista.c_str(),
                   _("expected [ADDRESS:]PORT, a numeric address"));
      return 2;
    }
  }
  std::string carpeta = red_carpeta(&error);
  CertificadoRed cert;
  if (carpeta.empty() || !red_certificado(carpeta, cert, &error)) {
    std::fprintf(stderr, "tablero: %s\n", error.c_str());
    return 1;
  }
  // The kept tokens (hashes only).
  std::string lista_ruta = carpeta + "/fichas", lista;
  bool falta = false;
  if (!red_leer_secreto(lista_ruta, lista, 1 << 20, &error, &falta) && !falta) {
    std::fprintf(stderr, "tablero: %s\n", error.c_str());
    return 1;
  }
  fichas_leer_texto(lista);
  bool nueva_docente = false, nueva_mira = false;
  std::string ruta_docente = carpeta + "/ficha_docente", ruta_mira = carpeta + "/ficha_espectador";
  if (!ficha_propia(ruta_docente, FICHA_DOCENTE, "teacher", &nueva_docente, &error) ||
      !ficha_propia(ruta_mira, FICHA_ESPECTADOR, "projector", &nueva_mira, &error)) {
    std::fprintf(stderr, "tablero: %s\n", error.c_str());
    return 1;
  }
  if (a.fichas > 0) {
    fichas_quitar_rol(FICHA_ALUMNO);  // the new list replaces the last one's student tokens
    std::string texto;
    for (int32_t i = 1; i <= a.fichas; ++i) {
      char nombre[32];
      std::snprintf(nombre, sizeof nombre, "student%02d", i);
      std::string f = fichas_nueva(24, false);
      if (f.empty() || !fichas_anadir(f, FICHA_ALUMNO, nombre)) {
        std::fprintf(stderr, "tablero: %s\n", _("no room for that many tokens"));
        return 1;
      }
      texto += std::string(nombre) + " " + f + "\n";
    }
    if (!red_crear_secreto(a.archivo_fichas, texto, &error)) {
      std::fprintf(stderr, "tablero: %s\n", error.c_str());
      return 1;
    }
  }
  if ((nueva_docente || nueva_mira || a.fichas > 0) &&
      !red_reemplazar_secreto(lista_ruta, fichas_texto(), &error)) {
    std::fprintf(stderr, "tablero: %s\n", error.c_str());
    return 1;
  }
  // The class code: for this run only, in memory only.
  std::string codigo = fichas_nueva(12, true);
  fichas_anadir(codigo, FICHA_ALUMNO, FICHAS_NOMBRE_CODIGO);

  o.max_cola = a.max_cola;
  o.segundos_turno = a.segundos_turno;
  o.certificado = cert.ruta_certificado;
  o.clave = cert.ruta_clave;
  o.io = a.io ? a.io : backend_simulado();
  int32_t puerto = 0;
  if (!red_escuchar(o, &puerto, &error)) {
    std::fprintf(stderr, "tablero: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, al_senal);
  std::signal(SIGTERM, al_senal);
  decir(std::string(cert.nuevo ? _("a new certificate, fingerprint")
                               : _("certificate fingerprint")) +
        " " + cert.huella);
  decir(std::string(_("the teacher's token is in")) + " " + ruta_docente +
        (nueva_docente ? _(" (new)") : ""));
  decir(std::string(_("the watch-only token is in")) + " " + ruta_mira +
        (nueva_mira ? _(" (new)") : ""));
  if (a.fichas > 0) decir(std::string(_("student tokens written to")) + " " + a.archivo_fichas);
  decir(std::string(_("class code for this run:")) + " " + codigo);
  if (!a.vista.empty()) {
    std::string dv;
    int32_t pv = 0, pv_real = 0;
    if (!red_partir_direccion(a.vista, dv, pv) ||
        !vista_arrancar(dv, pv, o.certificado, o.clave, &pv_real, &error)) {
      std::fprintf(stderr, "tablero: --view %s: %s\n", a.vista.c_str(),
                   error.empty() ? _("expected [ADDRESS:]PORT") : error.c_str());
      return 1;
    }
    std::string h = dv.find(':') != std::string::npos ? "[" + dv + "]" : dv;
    decir(std::string(_("live view at")) + " https://" + h + ":" + std::to_string(pv_real) + "/");
  }
  std::string h = o.direccion.find(':') != std::string::npos ? "[" + o.direccion + "]"
                                                             : o.direccion;
  decir(std::string(_("serving the board at")) + " tls://" + h + ":" + std::to_string(puerto));
  std::fflush(stdout);
  red_servir(o, &parar);
  vista_parar();
  decir(_("stopped: outputs off"));
  // Connection threads may still be finishing (a refusal's delay, a lingering close):
  // the process ends without tearing down what they use; the outputs are off already.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
