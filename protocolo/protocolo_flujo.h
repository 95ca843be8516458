/* SPDX-License-Identifier: MIT */
/* The board-stream protocol: the parallel port's three registers at the other end of a
 * byte stream (a Unix socket, an inherited descriptor, a named pipe, a serial link to the
 * bridge firmware). docs/protocolo_flujo.md is the description a peer is written from;
 * this header is its one encoding, shared by the io client, the board server and the
 * firmware, so it is C99 as well as C++ and allocates nothing.
 *
 * Frame: SYNC, TYPE, LEN, LEN bytes of data, CRC-8 over TYPE, LEN and the data.
 */
#ifndef PROTOCOLO_FLUJO_H
#define PROTOCOLO_FLUJO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  FLUJO_SYNC = 0xA5,
  FLUJO_MAX_DATOS = 48,                  /* largest data part of a frame */
  FLUJO_MAX_TRAMA = FLUJO_MAX_DATOS + 4, /* SYNC, TYPE, LEN, data, CRC */
  FLUJO_VERSION_MAYOR = 1,
  FLUJO_VERSION_MENOR = 2,
  FLUJO_MAX_OPERACIONES = (FLUJO_MAX_DATOS - 1) / 2, /* ops in one batch frame: 23 */
  FLUJO_MAX_LECTURAS = FLUJO_MAX_DATOS - 1           /* (1.2) reads in a whole batch, over all its
                                                      * frames: what one RESULTADO holds (47) */
};

/* Message types. Server to client: ANUNCIO, ACEPTADO, VALOR, RESULTADO, PONG, ERROR. */
enum {
  FLUJO_ANUNCIO = 0x01, /* 12 bytes, see below; unprompted, first */
  FLUJO_HOLA = 0x02,    /* client: major, minor, flags, fail-safe time (100 ms units) */
  FLUJO_ACEPTADO =
      0x03,          /* server: major, minor (1.1: and the room in flight); announcements stop */
  FLUJO_PING = 0x04, /* seq */
  FLUJO_PONG = 0x05, /* seq */
  FLUJO_RETENIDO = 0x06, /* (1.1) server: empty; the message it waits on waits for another's hold */
  FLUJO_ESCRIBIR = 0x10, /* reg, value; no answer */
  FLUJO_LEER = 0x11,     /* seq, reg */
  FLUJO_VALOR = 0x12,    /* seq, value */
  FLUJO_RETENER = 0x20,  /* empty; no answer */
  FLUJO_SOLTAR = 0x21,   /* empty; no answer */
  FLUJO_LOTE = 0x30,     /* seq, then (op, value) pairs; answered only if it reads */
  FLUJO_RESULTADO = 0x31,  /* seq, then one byte per read of the batch, in order */
  FLUJO_LOTE_SIGUE = 0x32, /* (1.2) as LOTE, and the batch goes on in the next frame: carried
                            * out now, its reads answered with those of the LOTE that ends it */
  FLUJO_ERROR = 0x7E,      /* code, type of the frame at fault (0: none) */
  FLUJO_ADIOS = 0x7F       /* reason (FLUJO_ADIOS_*); either side, then it closes */
  /* 0x40..0x4F: the network server's turns and tokens (see below). */
};

/* The network server (ANUNCIO byte 6 = FLUJO_CLASE_RED): tokens and turns. */
enum {
  FLUJO_FICHA = 0x40,     /* client: the token's characters, 1..48; before HOLA */
  FLUJO_NEGADA = 0x41,    /* server: empty; token refused (one reason for all), then ADIOS 0 */
  FLUJO_ESPERA = 0x42,    /* server: clients ahead (255: 255 or more); instead of ACEPTADO */
  FLUJO_FIN_TURNO = 0x43, /* server: why (FLUJO_FIN_*), then ADIOS 0 */
  FLUJO_ORDEN = 0x44      /* client with the teacher's token: FLUJO_ORDEN_* */
};
enum {
  FLUJO_FIN_TIEMPO = 0,
  FLUJO_FIN_DOCENTE = 1,
  FLUJO_FIN_PARADA = 2,
  FLUJO_FIN_SILENCIO = 3,
  FLUJO_FIN_SERVIDOR = 4 /* the server is stopping */
};
enum { FLUJO_ORDEN_PARAR = 1, FLUJO_ORDEN_TERMINAR = 2 };

/* Registers, as offsets from the port's base 888 (0x378). No other address crosses. */
enum { FLUJO_REG_DATOS = 0, FLUJO_REG_ESTADO = 1, FLUJO_REG_CONTROL = 2 };

/* A batch operation's first byte: kind in the high nibble, register in the low one. */
enum {
  FLUJO_OP_ESCRIBIR = 0x00, /* write value to reg */
  FLUJO_OP_LEER = 0x10,     /* read reg (value ignored, send 0) */
  FLUJO_OP_PAUSA = 0x20     /* wait value milliseconds (0: none); exactly 0x20, as no reg */
};

/* What serves the board (ANUNCIO byte 6). */
enum {
  FLUJO_CLASE_SIMULADO = 1,
  FLUJO_CLASE_PUERTO = 2,
  FLUJO_CLASE_PUENTE = 3,
  FLUJO_CLASE_RED = 4
};

/* ANUNCIO byte 10, flags. */
enum {
  FLUJO_ANUNCIO_VARIOS = 0x01,    /* several clients share it: RETENER keeps the others out */
  FLUJO_ANUNCIO_SEGURIDAD = 0x02, /* offers the fail-safe (HOLA byte 3) */
  FLUJO_ANUNCIO_SESION = 0x04,    /* said again inside a session that lives on: not a restart */
  FLUJO_ANUNCIO_ARRANQUE =
      0x08, /* (1.1) started since: its outputs were switched off, no session */
  FLUJO_ANUNCIO_RAPIDO =
      0x10 /* (1.1) a serial link it can run at FLUJO_BAUDIOS_RAPIDOS in a session */
};

/* HOLA byte 2, flags (1.1; a 1.0 client sends 0). ACEPTADO 1.1's last byte: those it took. */
enum {
  FLUJO_HOLA_RAPIDO = 0x01 /* this session at FLUJO_BAUDIOS_RAPIDOS, from the byte after ACEPTADO */
};
#define FLUJO_BAUDIOS_RAPIDOS 1000000L /* exact at 16 MHz with the UART's speed doubler */

/* ERROR codes. */
enum {
  FLUJO_ERR_CRC = 1,       /* the check byte did not match */
  FLUJO_ERR_LONGITUD = 2,  /* LEN over FLUJO_MAX_DATOS, or wrong for its type */
  FLUJO_ERR_TIPO = 3,      /* a type this peer does not know */
  FLUJO_ERR_VERSION = 4,   /* HOLA with a major version this server does not speak */
  FLUJO_ERR_SIN_HOLA = 5,  /* a board message before HOLA was accepted */
  FLUJO_ERR_OPERACION = 6, /* a batch operation or register that does not exist */
  FLUJO_ERR_INCOMPLETA = 7 /* a frame cut off by silence in its middle */
};

enum {
  FLUJO_ADIOS_FIN = 0,
  FLUJO_ADIOS_OCUPADO = 1,
  FLUJO_ADIOS_VERSION = 2,
  FLUJO_ADIOS_ERRORES = 3, /* over FLUJO_MAX_MALAS bad frames in a row, or FLUJO_MAX_BASURA bytes */
  FLUJO_ADIOS_SILENCIO = 4, /* no HOLA in time (a server on a socket: FLUJO_HOLA_SOCKET_MS) */
  FLUJO_ADIOS_LLENO = 5,    /* network server: its queue is full; byte 1: how many wait */
  FLUJO_ADIOS_REPETIDA = 6  /* network server: this token already waits or drives */
};

/* Data lengths of the fixed messages. */
enum {
  FLUJO_ANUNCIO_LARGO = 12,
  FLUJO_HOLA_LARGO = 4,
  FLUJO_ACEPTADO_LARGO = 2,   /* to a 1.0 client */
  FLUJO_ACEPTADO_LARGO_11 = 5 /* 1.1: then the bytes it can take in flight, low byte first (0: no
                               * bound), and the HOLA flags it took */
};
#define FLUJO_MAGIA "RUZI"

/* The limits and time-outs both ends keep (docs/protocolo_flujo.md, "Time-outs"). */
enum {
  FLUJO_MAX_MALAS = 32,           /* bad frames in a row a receiver bears; one more: ADIOS 3 */
  FLUJO_MAX_BASURA = 4096,        /* bytes hunted past with no good frame; one more: ADIOS 3 */
  FLUJO_TRAMA_SERIE_MS = 100,     /* a frame cut in its middle, on a serial link */
  FLUJO_TRAMA_SOCKET_MS = 1000,   /* the same on a socket or pipe */
  FLUJO_HOLA_SOCKET_MS = 1000,    /* a server on a socket: no HOLA by then, ADIOS 4 */
  FLUJO_ANUNCIO_CADA_MS = 500,    /* a bridge outside a session announces this often */
  FLUJO_SESION_CALLADA_MS = 2000, /* a bridge's session without fail-safe, host quiet: announce */
  FLUJO_ESPERA_ANUNCIO_MS = 2000, /* the client waits this long for the announcement */
  FLUJO_ESPERA_ANUNCIO_SERIE_MS = 3000, /* on a serial device (the chip may be starting) */
  FLUJO_ESPERA_RESPUESTA_MS = 1000,     /* the client waits this long for an answer (plus pauses) */
  FLUJO_SITIO_MINIMO = 64,         /* the least room in flight a peer may say: a frame and a PING */
  FLUJO_RETENCION_MAX_MS = 2000,   /* a shared server lets any hold go after this long ... */
  FLUJO_RETENCION_TOPE_MS = 10000, /* ... or after at most this long, when started so */
  FLUJO_RETENIDO_CADA_MS = 250 /* a 1.1 client waiting behind a hold hears RETENIDO this often */
};

/* ANUNCIO's 12 data bytes, by name. Packed and read only by the two functions below. */
typedef struct {
  uint8_t mayor, menor;    /* bytes 4, 5: the version the server speaks */
  uint8_t clase;           /* 6: FLUJO_CLASE_* */
  uint8_t max_operaciones; /* 7: most operations in one LOTE */
  uint8_t max_datos;       /* 8: largest data part it accepts */
  uint8_t mapa;            /* 9: pin map version (bridge; 0 otherwise) */
  uint8_t banderas;        /* 10: FLUJO_ANUNCIO_* */
  uint8_t revision;        /* 11: the server's own revision */
} FlujoAnuncio;            /* bytes 0-3 are the magic FLUJO_MAGIA */

static inline void flujo_anuncio_armar(const FlujoAnuncio* a,
                                       uint8_t* out /* FLUJO_ANUNCIO_LARGO */) {
  out[0] = 'R';
  out[1] = 'U';
  out[2] = 'Z';
  out[3] = 'I';
  out[4] = a->mayor;
  out[5] = a->menor;
  out[6] = a->clase;
  out[7] = a->max_operaciones;
  out[8] = a->max_datos;
  out[9] = a->mapa;
  out[10] = a->banderas;
  out[11] = a->revision;
}

/* 1 when datos/len is an announcement (its length, the magic), filled into *a; 0 if not. */
static inline int flujo_anuncio_leer(const uint8_t* datos, uint8_t len, FlujoAnuncio* a) {
  if (len != FLUJO_ANUNCIO_LARGO || datos[0] != 'R' || datos[1] != 'U' || datos[2] != 'Z' ||
      datos[3] != 'I')
    return 0;
  a->mayor = datos[4];
  a->menor = datos[5];
  a->clase = datos[6];
  a->max_operaciones = datos[7];
  a->max_datos = datos[8];
  a->mapa = datos[9];
  a->banderas = datos[10];
  a->revision = datos[11];
  return 1;
}

/* CRC-8, polynomial x^8+x^2+x+1 (0x07), start 0, not reflected (CRC-8/SMBUS; the check
 * value of "123456789" is 0xF4). avr-libc's _crc8_ccitt_update computes the same. Four bits
 * at a time from a 16-entry table (each entry: its index, as the high nibble, through four
 * steps of the polynomial): the bridge checks a byte in a few cycles rather than eight
 * steps, well inside the 160 cycles a byte lasts at 1000000 baud. */
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
static inline uint8_t
flujo_crc8(uint8_t crc, uint8_t byte) {
  static const uint8_t tabla[16] = {0x00, 0x07, 0x0E, 0x09, 0x1C, 0x1B, 0x12, 0x15,
                                    0x38, 0x3F, 0x36, 0x31, 0x24, 0x23, 0x2A, 0x2D};
  crc ^= byte;
  crc = (uint8_t)((crc << 4) ^ tabla[crc >> 4]);
  return (uint8_t)((crc << 4) ^ tabla[crc >> 4]);
}

/* A whole frame, one byte at a time to poner as it is made: a UART sends each byte while
 * the next one is worked out, so the first goes at once. len must be at most
 * FLUJO_MAX_DATOS. */
typedef void (*FlujoPoner)(void* ctx, uint8_t b);
static inline void flujo_emitir(uint8_t tipo, const uint8_t* datos, uint8_t len, FlujoPoner poner,
                                void* ctx) {
  uint8_t crc = flujo_crc8(flujo_crc8(0, tipo), len), i;
  poner(ctx, FLUJO_SYNC);
  poner(ctx, tipo);
  poner(ctx, len);
  for (i = 0; i < len; ++i) {
    poner(ctx, datos[i]);
    crc = flujo_crc8(crc, datos[i]);
  }
  poner(ctx, crc);
}

typedef struct {
  uint8_t* out;
  int n;
} FlujoEnBuffer;
static inline void flujo_poner_en_buffer(void* ctx, uint8_t b) {
  FlujoEnBuffer* f = (FlujoEnBuffer*)ctx;
  f->out[f->n++] = b;
}

/* Writes a whole frame into out (at least FLUJO_MAX_TRAMA bytes). Returns its length, or 0
 * when len is over FLUJO_MAX_DATOS. */
static inline int flujo_armar(uint8_t* out, uint8_t tipo, const uint8_t* datos, uint8_t len) {
  FlujoEnBuffer f;
  if (len > FLUJO_MAX_DATOS) return 0;
  f.out = out;
  f.n = 0;
  flujo_emitir(tipo, datos, len, flujo_poner_en_buffer, &f);
  return f.n;
}

/* The receiver: fed one byte at a time, it hands back whole frames whose check byte
 * matched. After a bad frame it hunts again from the byte after that frame's SYNC, so a
 * lost or extra byte costs at most the frames it touched. The caller decides whether a
 * valid frame's TYPE and LEN make sense for it. */
typedef struct {
  uint8_t buf[FLUJO_MAX_TRAMA];
  uint8_t n;    /* bytes held in buf, from its SYNC */
  uint8_t crc;  /* of what buf holds past its SYNC, kept as the bytes come */
  uint8_t tipo; /* the last whole frame, valid after FLUJO_TRAMA */
  uint8_t len;
  uint8_t datos[FLUJO_MAX_DATOS];
  uint8_t error; /* the last FLUJO_ERR_* given with FLUJO_MALA */
} FlujoReceptor;

enum {
  FLUJO_NADA = 0,  /* byte taken, no frame yet */
  FLUJO_TRAMA = 1, /* a whole valid frame is in tipo, len, datos */
  FLUJO_MALA = 2   /* a frame was bad (error says why) and was dropped */
};

static inline void flujo_receptor_iniciar(FlujoReceptor* r) {
  r->n = 0;
  r->error = 0;
}

/* Drops what is held up to (not including) the next SYNC after buf[0]; returns the number
 * of bytes kept, which the caller feeds again. */
static inline uint8_t flujo_receptor_resincronizar(FlujoReceptor* r, uint8_t* resto) {
  uint8_t i, k = 0;
  for (i = 1; i < r->n; ++i)
    if (r->buf[i] == FLUJO_SYNC) break;
  for (; i < r->n; ++i) resto[k++] = r->buf[i];
  r->n = 0;
  return k;
}

/* One byte in. On FLUJO_MALA the bytes after the bad frame's SYNC still have to be fed
 * again: flujo_receptor_dar does that for the caller. */
static inline int flujo_receptor_byte(FlujoReceptor* r, uint8_t b) {
  if (r->n == 0) {
    if (b != FLUJO_SYNC) return FLUJO_NADA; /* hunting: garbage between frames */
    r->buf[r->n++] = b;
    r->crc = 0;
    return FLUJO_NADA;
  }
  r->buf[r->n++] = b;
  if (r->n == 3 && r->buf[2] > FLUJO_MAX_DATOS) {
    r->error = FLUJO_ERR_LONGITUD;
    return FLUJO_MALA;
  }
  if (r->n >= 3 && r->n == (uint8_t)(r->buf[2] + 4)) {
    uint8_t i;
    if (r->crc != b) {
      r->error = FLUJO_ERR_CRC;
      return FLUJO_MALA;
    }
    r->tipo = r->buf[1];
    r->len = r->buf[2];
    for (i = 0; i < r->len; ++i) r->datos[i] = r->buf[3 + i];
    r->n = 0;
    return FLUJO_TRAMA;
  }
  /* Checked as it comes, so a whole frame costs nothing more at its end. */
  r->crc = flujo_crc8(r->crc, b);
  return FLUJO_NADA;
}

/* Feeds b and, after a bad frame, the bytes it held past its SYNC. Calls al_mal (if not
 * null) once per bad frame and al_bien once per good one; returns the number of good
 * frames. Used where frames are handled as they come (the server, the firmware). */
typedef void (*FlujoAlBien)(FlujoReceptor* r, void* ctx);
typedef void (*FlujoAlMal)(FlujoReceptor* r, void* ctx);
static inline int flujo_receptor_dar(FlujoReceptor* r, uint8_t b, FlujoAlBien al_bien,
                                     FlujoAlMal al_mal, void* ctx) {
  uint8_t pendientes[FLUJO_MAX_TRAMA];
  uint8_t np = 0, ip = 0;
  int buenas = 0;
  pendientes[np++] = b;
  while (ip < np) {
    int e = flujo_receptor_byte(r, pendientes[ip++]);
    if (e == FLUJO_TRAMA) {
      ++buenas;
      if (al_bien) al_bien(r, ctx);
    } else if (e == FLUJO_MALA) {
      uint8_t resto[FLUJO_MAX_TRAMA];
      uint8_t k = flujo_receptor_resincronizar(r, resto), j;
      if (al_mal) al_mal(r, ctx);
      /* what was not yet fed goes after what the bad frame held */
      for (j = ip; j < np; ++j) resto[k++] = pendientes[j];
      for (j = 0; j < k; ++j) pendientes[j] = resto[j];
      np = k;
      ip = 0;
    }
  }
  return buenas;
}

/* A frame cut off by silence (no byte for the peer's time-out in its middle): dropped with all
 * it held. flujo_receptor_silencio_dar below also gives back the frames inside it. */
static inline int flujo_receptor_silencio(FlujoReceptor* r) {
  if (r->n == 0) return FLUJO_NADA;
  r->n = 0;
  r->error = FLUJO_ERR_INCOMPLETA;
  return FLUJO_MALA;
}

/* The same, as rule 5 of the page asks: after the cut frame is reported, the bytes it held
 * past its SYNC are fed again (a lone 0xA5 of garbage must not swallow the whole frame that
 * followed it), and whatever they leave unfinished is cut by the same silence. Returns the
 * number of good frames. */
static inline int flujo_receptor_silencio_dar(FlujoReceptor* r, FlujoAlBien al_bien,
                                              FlujoAlMal al_mal, void* ctx) {
  int buenas = 0;
  while (r->n > 0) {
    uint8_t resto[FLUJO_MAX_TRAMA];
    uint8_t k = 0, j;
    uint8_t i;
    for (i = 1; i < r->n; ++i)
      if (r->buf[i] == FLUJO_SYNC) break;
    for (; i < r->n; ++i) resto[k++] = r->buf[i];
    r->n = 0;
    r->error = FLUJO_ERR_INCOMPLETA;
    if (al_mal) al_mal(r, ctx);
    for (j = 0; j < k; ++j) buenas += flujo_receptor_dar(r, resto[j], al_bien, al_mal, ctx);
  }
  return buenas;
}

#ifdef __cplusplus
}
#endif

#endif
