// SPDX-License-Identifier: MIT
#include "cliente_schannel.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#define SECURITY_WIN32
#include <bcrypt.h>
#include <schannel.h>
#include <security.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "conocidos_red.h"
#include "destino_red.h"
#include "huella_red.h"
#include "texto_io.h"

enum : int32_t {
  CONEXION_MS = 3000,    // a connect that hangs (a host that drops packets) gives up
  SALUDO_MS = 5000,      // the whole handshake, as the server allows it
  ENTRADA_MAX = 1 << 15  // the handshake's records and one whole record of data fit in it
};

struct ConexionTls {
  SOCKET s = INVALID_SOCKET;
  CtxtHandle contexto{};
  bool con_contexto = false;
  SecPkgContext_StreamSizes tam{};
  std::vector<char> entrada;  // records received, not yet decrypted: [0, n_entrada)
  size_t n_entrada = 0;
  std::vector<char> claro;  // decrypted, not yet handed out: [ini_claro, end)
  size_t ini_claro = 0;
  bool cerrada = false;  // close_notify, a failure, or a renegotiation asked for
  uint64_t leidos = 0;   // bytes ever received (none: the server turned us away)
};

namespace {

int64_t ahora_ms() { return static_cast<int64_t>(GetTickCount64()); }

int32_t restante(int64_t limite) {
  int64_t r = limite - ahora_ms();
  return r < 0 ? 0 : static_cast<int32_t>(r);
}

std::string texto_error(int e) {
  char texto[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(e), 0, texto, sizeof texto, nullptr);
  while (n > 0 && (texto[n - 1] == '\r' || texto[n - 1] == '\n' || texto[n - 1] == '.'))
    texto[--n] = '\0';
  if (n == 0)
    std::snprintf(texto, sizeof texto, _("Windows error %lu"), static_cast<unsigned long>(e));
  return texto;
}

// Waits for the socket to read (or write): true when it may, false after ms.
bool esperar(SOCKET s, bool escribir, int32_t ms) {
  fd_set c;
  FD_ZERO(&c);
  FD_SET(s, &c);
  fd_set fallo;
  FD_ZERO(&fallo);
  FD_SET(s, &fallo);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(0, escribir ? nullptr : &c, escribir ? &c : nullptr, &fallo, &tv) > 0;
}

bool enviar_todo(SOCKET s, const char* p, size_t n, int64_t limite) {
  while (n > 0) {
    int k = send(s, p, static_cast<int>(n), 0);
    if (k > 0) {
      p += k;
      n -= static_cast<size_t>(k);
      continue;
    }
    if (k < 0 && WSAGetLastError() == WSAEWOULDBLOCK && esperar(s, true, restante(limite)))
      continue;
    return false;
  }
  return true;
}

// More records into c->entrada, waiting until limite: >0 bytes, 0 none in time, -1 closed.
int32_t recibir(ConexionTls* c, int64_t limite) {
  if (c->n_entrada == c->entrada.size()) {  // no record is that long
    c->cerrada = true;
    return -1;
  }
  for (;;) {
    int k = recv(c->s, c->entrada.data() + c->n_entrada,
                 static_cast<int>(c->entrada.size() - c->n_entrada), 0);
    if (k > 0) {
      c->n_entrada += static_cast<size_t>(k);
      c->leidos += static_cast<uint64_t>(k);
      return k;
    }
    if (k == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
      c->cerrada = true;
      return -1;
    }
    if (!esperar(c->s, false, restante(limite))) return 0;
  }
}

SOCKET conectar(const std::string& host, const std::string& puerto, std::string* error) {
  addrinfo pista{}, *lista = nullptr;
  pista.ai_socktype = SOCK_STREAM;
  pista.ai_flags = AI_NUMERICSERV;
  int e = getaddrinfo(host.c_str(), puerto.c_str(), &pista, &lista);
  if (e != 0) {
    *error = std::string(_("cannot find the server")) + " (" + texto_error(e) + ")";
    return INVALID_SOCKET;
  }
  SOCKET s = INVALID_SOCKET;
  int ultimo = 0;
  for (addrinfo* a = lista; a && s == INVALID_SOCKET; a = a->ai_next) {
    s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                   WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) continue;
    u_long sin_bloqueo = 1;
    ioctlsocket(s, FIONBIO, &sin_bloqueo);
    int r = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
    if (r != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
      int fallo_socket = WSAETIMEDOUT;
      int l = sizeof fallo_socket;
      // A refused connect is said as an exception, a made one as writable.
      if (esperar(s, true, CONEXION_MS))
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&fallo_socket), &l);
      r = fallo_socket == 0 ? 0 : -1;
      WSASetLastError(fallo_socket);
    }
    if (r != 0) {
      ultimo = WSAGetLastError();
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  freeaddrinfo(lista);
  if (s == INVALID_SOCKET)
    *error = std::string(_("cannot connect to the server")) + " (" + texto_error(ultimo) + ")";
  return s;
}

// Schannel's outbound credential, made once and kept: its first making loads the TLS
// library (Wine's GnuTLS takes seconds), which must not eat into the time the server gives
// a new connection for TLS and the token.
CredHandle credencial{};
bool con_credencial = false;

bool credencial_lista() {
  if (con_credencial) return true;
  SCHANNEL_CRED cred{};
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  // TLS 1.2, as the server's floor: no post-handshake messages (TLS 1.3's tickets reach
  // Schannel's callers as a renegotiation), and Schannel never renegotiates on its own.
  cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  // The certificate is self-signed: no chain, no name; it is checked by its pinned
  // fingerprint afterwards. No client certificate either.
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_SERVERNAME_CHECK |
                 SCH_CRED_NO_DEFAULT_CREDS;
  wchar_t paquete[] = UNISP_NAME_W;
  con_credencial = AcquireCredentialsHandleW(nullptr, paquete, SECPKG_CRED_OUTBOUND, nullptr, &cred,
                                             nullptr, nullptr, &credencial, nullptr) == SEC_E_OK;
  return con_credencial;
}

// True once the process is ending: its DLLs are being told in the reverse order of their
// start, so Schannel's own (loaded by secur32 after io.dll) may have ended already, and
// none of it is called then. The socket just closes: the server ends the turn on a lost
// connection as on a goodbye, outputs off.
bool proceso_terminando() {
  typedef BOOLEAN(WINAPI * Funcion)(void);
  static Funcion f = reinterpret_cast<Funcion>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
  return f && f();
}

void liberar(ConexionTls* c) {
  if (c->con_contexto && !proceso_terminando()) DeleteSecurityContext(&c->contexto);
  if (c->s != INVALID_SOCKET) closesocket(c->s);
  delete c;
}

bool descifrar(ConexionTls* c);

// The handshake on c->s: true with c's context and sizes, and what came with its last
// records (the server's announcement often does) decrypted already.
bool saludar(ConexionTls* c, const std::string& host) {
  std::vector<wchar_t> nombre(host.size() + 1);
  MultiByteToWideChar(CP_UTF8, 0, host.c_str(), -1, nombre.data(), static_cast<int>(nombre.size()));
  const DWORD pedido = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                       ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;
  const int64_t limite = ahora_ms() + SALUDO_MS;
  bool primera = true;
  for (;;) {
    if (ahora_ms() > limite) return false;
    SecBuffer dentro[2] = {
        {static_cast<unsigned long>(c->n_entrada), SECBUFFER_TOKEN, c->entrada.data()},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc_dentro{SECBUFFER_VERSION, 2, dentro};
    SecBuffer fuera{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc desc_fuera{SECBUFFER_VERSION, 1, &fuera};
    ULONG obtenido = 0;
    SECURITY_STATUS r = InitializeSecurityContextW(&credencial, primera ? nullptr : &c->contexto,
                                                   primera ? nombre.data() : nullptr, pedido, 0, 0,
                                                   primera ? nullptr : &desc_dentro, 0,
                                                   &c->contexto, &desc_fuera, &obtenido, nullptr);
    if (primera) c->con_contexto = r == SEC_I_CONTINUE_NEEDED || r == SEC_E_OK;
    primera = false;
    if (fuera.pvBuffer) {
      bool enviado = fuera.cbBuffer == 0 ||
                     enviar_todo(c->s, static_cast<const char*>(fuera.pvBuffer), fuera.cbBuffer,
                                 limite);
      FreeContextBuffer(fuera.pvBuffer);
      if (!enviado) return false;
    }
    if (r == SEC_E_INCOMPLETE_MESSAGE) {
      if (recibir(c, limite) <= 0) return false;
      continue;
    }
    if (r != SEC_E_OK && r != SEC_I_CONTINUE_NEEDED && r != SEC_I_INCOMPLETE_CREDENTIALS)
      return false;
    // What Schannel did not take is the start of the next record.
    if (dentro[1].BufferType == SECBUFFER_EXTRA && dentro[1].cbBuffer > 0) {
      std::memmove(c->entrada.data(), c->entrada.data() + (c->n_entrada - dentro[1].cbBuffer),
                   dentro[1].cbBuffer);
      c->n_entrada = dentro[1].cbBuffer;
    } else if (r != SEC_I_INCOMPLETE_CREDENTIALS) {
      c->n_entrada = 0;
    }
    if (r == SEC_E_OK) break;
    if (r == SEC_I_CONTINUE_NEEDED && c->n_entrada == 0 && recibir(c, limite) <= 0) return false;
  }
  if (QueryContextAttributesW(&c->contexto, SECPKG_ATTR_STREAM_SIZES, &c->tam) != SEC_E_OK)
    return false;
  if (c->n_entrada > 0 && !descifrar(c)) c->cerrada = true;
  return true;
}

// The SHA-256 of the certificate the server showed, as the server prints it; "" when none.
std::string huella_servidor(ConexionTls* c) {
  PCCERT_CONTEXT cert = nullptr;
  if (QueryContextAttributesW(&c->contexto, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK ||
      !cert)
    return "";
  unsigned char md[32];
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE h = nullptr;
  bool bien = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
              BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) == 0 &&
              BCryptHashData(h, cert->pbCertEncoded, cert->cbCertEncoded, 0) == 0 &&
              BCryptFinishHash(h, md, sizeof md, 0) == 0;
  if (h) BCryptDestroyHash(h);
  if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  CertFreeCertificateContext(cert);
  return bien ? red_huella_resumen(md, sizeof md) : "";
}

struct Intento {
  const std::string& host;
  const std::string& puerto;
  ConexionTls* c;
};

bool intentar(void* datos, bool* apartada, std::string* error) {
  Intento* i = static_cast<Intento*>(datos);
  SOCKET s = conectar(i->host, i->puerto, error);
  if (s == INVALID_SOCKET) return false;
  BOOL uno = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&uno), sizeof uno);
  ConexionTls* c = new ConexionTls;
  c->s = s;
  c->entrada.resize(ENTRADA_MAX);
  if (!saludar(c, i->host)) {
    // Closed before a byte of TLS came back: the server is full (not a time-out).
    *apartada = c->leidos == 0 && c->cerrada;
    *error = _("no TLS server answers there");
    liberar(c);
    return false;
  }
  i->c = c;
  return true;
}

// Decrypts what whole records c->entrada holds into c->claro: false once the stream is
// over (close_notify, a failure, a renegotiation asked for).
bool descifrar(ConexionTls* c) {
  while (c->n_entrada > 0) {
    SecBuffer b[4] = {{static_cast<unsigned long>(c->n_entrada), SECBUFFER_DATA, c->entrada.data()},
                      {0, SECBUFFER_EMPTY, nullptr},
                      {0, SECBUFFER_EMPTY, nullptr},
                      {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
    SECURITY_STATUS r = DecryptMessage(&c->contexto, &desc, 0, nullptr);
    if (r == SEC_E_INCOMPLETE_MESSAGE) return true;
    if (r != SEC_E_OK) return false;  // SEC_I_CONTEXT_EXPIRED, SEC_I_RENEGOTIATE, a bad record
    SecBuffer* extra = nullptr;
    for (SecBuffer& x : b) {
      if (x.BufferType == SECBUFFER_DATA && x.cbBuffer > 0) {
        const char* p = static_cast<const char*>(x.pvBuffer);
        c->claro.insert(c->claro.end(), p, p + x.cbBuffer);
      } else if (x.BufferType == SECBUFFER_EXTRA && x.cbBuffer > 0) {
        extra = &x;
      }
    }
    if (extra) {
      std::memmove(c->entrada.data(), c->entrada.data() + (c->n_entrada - extra->cbBuffer),
                   extra->cbBuffer);
      c->n_entrada = extra->cbBuffer;
    } else {
      c->n_entrada = 0;
    }
  }
  return true;
}

}  // namespace

ConexionTls* schannel_abrir(const char* destino, std::string* error) {
  std::string host, puerto;
  if (!red_partir_destino(destino, host, puerto)) {
    *error = _("expected tls://HOST:PORT");
    return nullptr;
  }
  static bool winsock = false;  // the stream client's lock is held: one caller at a time
  if (!winsock) {
    WSADATA w;
    winsock = WSAStartup(MAKEWORD(2, 2), &w) == 0;
  }
  if (!winsock || !credencial_lista()) {
    *error = _("TLS could not be set up");
    return nullptr;
  }
  Intento i{host, puerto, nullptr};
  if (!red_reintentar(intentar, &i, error)) return nullptr;
  std::string huella = huella_servidor(i.c);
  if (huella.empty() || !red_comprobar_huella(red_quien(host, puerto), huella, error)) {
    if (huella.empty()) *error = _("the server showed no certificate");
    liberar(i.c);
    return nullptr;
  }
  return i.c;
}

int32_t schannel_leer(ConexionTls* c, uint8_t* buf, int32_t max, int32_t ms) {
  const int64_t limite = ahora_ms() + ms;
  for (;;) {
    size_t hay = c->claro.size() - c->ini_claro;
    if (hay > 0) {
      size_t n = hay < static_cast<size_t>(max) ? hay : static_cast<size_t>(max);
      std::memcpy(buf, c->claro.data() + c->ini_claro, n);
      c->ini_claro += n;
      if (c->ini_claro == c->claro.size()) {
        c->claro.clear();
        c->ini_claro = 0;
      }
      return static_cast<int32_t>(n);
    }
    if (c->cerrada) return -1;
    int32_t k = recibir(c, limite);
    if (k == 0) return 0;
    if (k < 0 || !descifrar(c)) c->cerrada = true;  // what was decrypted is still given
  }
}

bool schannel_escribir(ConexionTls* c, const uint8_t* datos, int32_t n, int32_t ms) {
  if (c->cerrada || proceso_terminando()) return false;
  const int64_t limite = ahora_ms() + ms;
  std::vector<char> registro(c->tam.cbHeader + c->tam.cbMaximumMessage + c->tam.cbTrailer);
  while (n > 0) {
    DWORD parte = static_cast<DWORD>(n) < c->tam.cbMaximumMessage ? static_cast<DWORD>(n)
                                                                  : c->tam.cbMaximumMessage;
    std::memcpy(registro.data() + c->tam.cbHeader, datos, parte);
    SecBuffer b[4] = {
        {c->tam.cbHeader, SECBUFFER_STREAM_HEADER, registro.data()},
        {parte, SECBUFFER_DATA, registro.data() + c->tam.cbHeader},
        {c->tam.cbTrailer, SECBUFFER_STREAM_TRAILER, registro.data() + c->tam.cbHeader + parte},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
    // The record is sent as long as its own header says: the trailer's buffer is not
    // shrunk to what was used by every Schannel (Wine's leaves it whole).
    bool bien = EncryptMessage(&c->contexto, 0, &desc, 0) == SEC_E_OK;
    const size_t largo_registro = 5 + (static_cast<size_t>(static_cast<uint8_t>(registro[3])) << 8 |
                                       static_cast<uint8_t>(registro[4]));
    if (!bien || largo_registro > registro.size() ||
        !enviar_todo(c->s, registro.data(), largo_registro, limite)) {
      c->cerrada = true;
      return false;
    }
    datos += parte;
    n -= static_cast<int32_t>(parte);
  }
  return true;
}

void schannel_cerrar(ConexionTls* c) {
  if (c) liberar(c);
}
