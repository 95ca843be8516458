// SPDX-License-Identifier: MIT
// Why a client of `tablero servir` left, as the server's log line says it (socket and pipe alike).
#include "servir.h"
#include "traduccion.h"

const char* servir_motivo(FinSesion f) {
  switch (f) {
    case FIN_ADIOS: return _("said goodbye");
    case FIN_CERRADO: return _("closed the connection");
    case FIN_VERSION: return _("speaks another major version");
    case FIN_OCUPADO: return _("no room: as many clients as allowed are served");
    case FIN_ERRORES: return _("too many bad frames");
    case FIN_SILENCIO: return _("said nothing in time");
    default: return _("the server ended");
  }
}
