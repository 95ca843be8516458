/* SPDX-License-Identifier: MIT */
/* The USB bridge's firmware: an ATmega328P (16 MHz, "Uno"/"Nano" class) that presents a PC
 * parallel port's three registers over its serial link, speaking the board-stream
 * protocol (docs/protocolo_flujo.md, encoded in protocolo/protocolo_flujo.h).
 *
 * One loop: bytes from the UART's interrupt ring go through the protocol's receiver; good
 * frames are carried out at once. A 1 ms timer keeps time for the announcement (every
 * 500 ms outside a session), the frame time-out (100 ms) and the fail-safe. When there is
 * nothing to do the chip sleeps in idle mode until the next byte or tick. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdint.h>
#include <util/atomic.h>
#include <util/delay.h>

#ifndef BAUD
#define BAUD 115200UL
#endif
#define BAUD_TOL 3 /* 115200 at 16 MHz is 2.1% off with U2X, as every Uno runs it */
#include <util/setbaud.h>

#include "lineas.h"
#include "protocolo_flujo.h"


/* ---- Time: a 1 ms tick from timer 0 ---- */
static volatile uint32_t milis_cuenta;
ISR(TIMER0_COMPA_vect) { ++milis_cuenta; }
static uint32_t milis(void) {
  uint32_t t;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { t = milis_cuenta; }
  return t;
}

/* ---- Serial: received bytes in a ring filled by the interrupt ---- */
#define ANILLO \
  256 /* the index wraps by itself; room for a batch's pause (announced in ACEPTADO) \
       */
static volatile uint8_t anillo[ANILLO];
static volatile uint8_t anillo_entra, anillo_sale;
ISR(USART_RX_vect) {
  uint8_t b = UDR0;
  uint8_t siguiente = (uint8_t)((anillo_entra + 1) & (ANILLO - 1));
  if (siguiente != anillo_sale) { /* full: the byte is lost; the receiver resynchronises */
    anillo[anillo_entra] = b;
    anillo_entra = siguiente;
  }
}

static void enviar_byte(void* ctx, uint8_t b) {
  (void)ctx;
  while (!(UCSR0A & _BV(UDRE0))) {
  }
  UDR0 = b;
}

/* Each byte goes as soon as it is made: the answer's first byte does not wait for its
 * check byte. */
static void enviar(uint8_t tipo, const uint8_t* datos, uint8_t len) {
  if (len <= FLUJO_MAX_DATOS) flujo_emitir(tipo, datos, len, enviar_byte, 0);
}

/* The session's rate: the build's (BAUD) outside a session, and 1000000 baud (exact at
 * 16 MHz with U2X) in a session whose host asked for it. Only a session with the
 * fail-safe runs fast: a host that goes quiet ends it, and the announcements a new host
 * needs to hear are always said at the build's rate. */
#define RAPIDO_POSIBLE (BAUD != FLUJO_BAUDIOS_RAPIDOS && F_CPU % (8UL * FLUJO_BAUDIOS_RAPIDOS) == 0)
static uint8_t rapido;
#define ESPERA_EN_TRAMA 400 /* spins (8 cycles each) for a frame's next byte */

/* Waits until the last byte has left the shift register (one byte time once the data
 * register is free): the rate must not change under it, and changes before the host,
 * which has to see that byte whole first, can answer. */
static void enviado_del_todo(void) {
  while (!(UCSR0A & _BV(UDRE0))) {
  }
  _delay_us(10 * 1000000.0 / BAUD + 5);
}

static void velocidad(uint8_t rapida) {
  enviado_del_todo();
  if (rapida) {
    UCSR0A |= _BV(U2X0);
    UBRR0H = 0;
    UBRR0L = (uint8_t)(F_CPU / 8UL / FLUJO_BAUDIOS_RAPIDOS - 1);
  } else {
#if USE_2X
    UCSR0A |= _BV(U2X0);
#else
    UCSR0A &= (uint8_t)~_BV(U2X0);
#endif
    UBRR0H = UBRRH_VALUE;
    UBRR0L = UBRRL_VALUE;
  }
  rapido = rapida;
}

/* ---- The port's registers on the pins ---- */

/* The PC port's power-on levels, set before main (the pins are inputs from reset until
 * then: a few microseconds). */
static void lineas_iniciar(void) __attribute__((naked, used, section(".init3")));
static void lineas_iniciar(void) {
  /* After a watchdog reset the watchdog is still on: off, or the chip resets for ever. */
  MCUSR = 0;
  wdt_disable();
  PORTD = (uint8_t)((PORTD & ~PUENTE_MASCARA_D) | PUENTE_DATOS_A_D(PUENTE_DATOS_INICIO));
  PORTB = (uint8_t)(PUENTE_DATOS_A_B(PUENTE_DATOS_INICIO) |
                    PUENTE_CONTROL_A_B(PUENTE_CONTROL_INICIO));
  DDRD |= PUENTE_MASCARA_D;
  DDRB |= PUENTE_MASCARA_B_DATOS | PUENTE_MASCARA_B_CONTROL;
  DDRC &= (uint8_t)~PUENTE_MASCARA_C;
  PORTC |= PUENTE_MASCARA_C; /* pull-ups: an unconnected status line reads high */
}

/* Each access lasts at least 1 us, as an ISA-timed access to a PC port does, so the
 * board's multiplexer and latch see the same settling time. */
static void escribir_registro(uint8_t reg, uint8_t v) {
  if (reg == FLUJO_REG_DATOS) {
    /* Both halves worked out first so the two port writes are back to back, and no
     * received byte's interrupt comes between them: the lines never show half of one
     * byte and half of the other to an open latch. */
    uint8_t d = (uint8_t)((PORTD & ~PUENTE_MASCARA_D) | PUENTE_DATOS_A_D(v));
    uint8_t b = (uint8_t)((PORTB & ~PUENTE_MASCARA_B_DATOS) | PUENTE_DATOS_A_B(v));
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
      PORTD = d;
      PORTB = b;
    }
  } else if (reg == FLUJO_REG_CONTROL) {
    PORTB = (uint8_t)((PORTB & ~PUENTE_MASCARA_B_CONTROL) | PUENTE_CONTROL_A_B(v));
  } /* status: a write does nothing, as on a PC port */
  _delay_us(1);
}

static uint8_t leer_registro(uint8_t reg) {
  _delay_us(1);
  if (reg == FLUJO_REG_DATOS) return PUENTE_DATOS_DE(PIND, PINB); /* the lines as they are */
  if (reg == FLUJO_REG_ESTADO) return PUENTE_ESTADO_DE(PINC);
  return PUENTE_CONTROL_DE(PINB); /* bits 4..7 read 0, as ppdev gives them */
}

/* The board's own output sequence with a 0: every motor off. */
static void salidas_apagar(void) {
  escribir_registro(FLUJO_REG_CONTROL, 7);
  escribir_registro(FLUJO_REG_DATOS, 0);
}

/* ---- The session ---- */
static FlujoReceptor receptor;
static uint8_t en_sesion;
static uint16_t seguridad_ms;   /* HOLA byte 3 × 100; 0: never */
static uint32_t ultimo_byte_ms; /* last byte from the host (a frame cut by silence) */
static uint32_t ultimo_vida_ms; /* last good frame from the host: only these are life */
static uint16_t basura;         /* bytes hunted past in the session since a good frame */
static uint8_t arrancado = 1;   /* no session since the chip started */
static uint32_t ultimo_anuncio_ms;
static uint8_t malas_seguidas;
/* A batch may go on over several frames (1.2: LOTE_SIGUE, then the LOTE that ends it): each
 * frame is carried out as it comes, and the reads of the earlier ones wait here, so the
 * whole batch is answered by one RESULTADO. Any other message ends a batch left open. */
static uint8_t valores[1 + FLUJO_MAX_LECTURAS];
static uint8_t guardadas; /* reads kept from the open batch's earlier frames */


static void anunciar(void) {
  FlujoAnuncio a = {FLUJO_VERSION_MAYOR,     FLUJO_VERSION_MENOR, FLUJO_CLASE_PUENTE,
                    FLUJO_MAX_OPERACIONES,   FLUJO_MAX_DATOS,     PUENTE_MAPA_VERSION,
                    FLUJO_ANUNCIO_SEGURIDAD, PUENTE_REVISION};
  if (RAPIDO_POSIBLE) a.banderas |= FLUJO_ANUNCIO_RAPIDO;
  uint8_t d[FLUJO_ANUNCIO_LARGO];
  /* Said inside a session (no fail-safe, its host quiet): the host that holds it must not
   * take this for a restart, which would drop a session that is still alive. */
  if (en_sesion) a.banderas |= FLUJO_ANUNCIO_SESION;
  /* Every start (power-on, reset, watchdog, brown-out) switched the outputs off: a host
   * whose session this was learns that its board was reset, not that it went quiet. */
  if (arrancado) a.banderas |= FLUJO_ANUNCIO_ARRANQUE;
  flujo_anuncio_armar(&a, d);
  enviar(FLUJO_ANUNCIO, d, FLUJO_ANUNCIO_LARGO);
  ultimo_anuncio_ms = milis();
}

static void error(uint8_t codigo, uint8_t tipo) {
  uint8_t d[2] = {codigo, tipo};
  enviar(FLUJO_ERROR, d, 2);
}

/* The session ends (ADIOS, too many bad frames, the host silent past its fail-safe time):
 * outputs off when the fail-safe was asked for, then back to announcing at once. */
static void sesion_terminar(void) {
  if (en_sesion && seguridad_ms) salidas_apagar();
  if (rapido) velocidad(0); /* what it said last (ADIOS) went at the session's rate */
  en_sesion = 0;
  seguridad_ms = 0;
  guardadas = 0;
  ultimo_anuncio_ms = milis() - FLUJO_ANUNCIO_CADA_MS;
}

static void pausa_ms(uint8_t ms) {
  /* On the tick, sleeping between ticks: the time is the timer's, not a busy count. */
  uint32_t fin = milis() + ms + (ms ? 1u : 0u);
  while ((int32_t)(milis() - fin) < 0) {
    set_sleep_mode(SLEEP_MODE_IDLE);
    sleep_mode();
  }
}

static uint8_t rechazada; /* the frame being carried out was refused with an ERROR */
static void contar_mala(void);
/* A good frame refused (unknown type, wrong length, no session, a register or operation
 * that does not exist): ERROR, and it counts as a bad frame, as on the server. */
static void rechazar(uint8_t codigo, uint8_t tipo) {
  error(codigo, tipo);
  rechazada = 1;
  contar_mala();
}

static void lote(const uint8_t* d, uint8_t len, uint8_t tipo) {
  uint8_t n, i, lecturas = 0;
  if (len < 3 || !(len & 1)) {
    rechazar(FLUJO_ERR_LONGITUD, tipo);
    return;
  }
  for (i = 1; i < len; i += 2) { /* all or nothing: every op checked first */
    uint8_t op = d[i];
    if (op == FLUJO_OP_LEER + 0 || op == FLUJO_OP_LEER + 1 || op == FLUJO_OP_LEER + 2)
      ++lecturas;
    else if (!(op <= FLUJO_OP_ESCRIBIR + 2 || (op & 0xF0) == FLUJO_OP_PAUSA)) {
      rechazar(FLUJO_ERR_OPERACION, tipo);
      return;
    }
  }
  if (guardadas + lecturas > FLUJO_MAX_LECTURAS) { /* its answer would not fit a frame */
    rechazar(FLUJO_ERR_LONGITUD, tipo);
    return;
  }
  n = (uint8_t)(1 + guardadas);
  for (i = 1; i < len; i += 2) {
    uint8_t op = d[i];
    if ((op & 0xF0) == FLUJO_OP_LEER)
      valores[n++] = leer_registro((uint8_t)(op & 0x0F));
    else if ((op & 0xF0) == FLUJO_OP_PAUSA)
      pausa_ms(d[i + 1]);
    else
      escribir_registro(op, d[i + 1]);
  }
  if (tipo == FLUJO_LOTE_SIGUE) {
    guardadas = (uint8_t)(n - 1);
  } else {
    valores[0] = d[0];
    if (n > 1) enviar(FLUJO_RESULTADO, valores, n);
    guardadas = 0;
  }
}

static uint8_t largo_esperado(uint8_t tipo) {
  switch (tipo) {
    case FLUJO_HOLA: return FLUJO_HOLA_LARGO;
    case FLUJO_PING: return 1;
    case FLUJO_ESCRIBIR:
    case FLUJO_LEER:
    case FLUJO_ERROR: return 2;
    case FLUJO_RETENER:
    case FLUJO_SOLTAR: return 0;
    case FLUJO_ADIOS: return 1;
    default: return 0xFF; /* LOTE checks its own; others unknown */
  }
}

/* One whole frame with a good check byte, carried out or refused. */
static void atender(const FlujoReceptor* r) {
  const uint8_t* d = r->datos;
  uint8_t t = r->tipo;
  if (t != FLUJO_LOTE && t != FLUJO_LOTE_SIGUE) {
    guardadas = 0; /* a batch left open ends unanswered (a host drains with PING) */
    uint8_t esperado = largo_esperado(t);
    if (esperado == 0xFF) {
      rechazar(FLUJO_ERR_TIPO, t);
      return;
    }
    if (r->len != esperado) {
      rechazar(FLUJO_ERR_LONGITUD, t);
      return;
    }
  }
  switch (t) {
    case FLUJO_HOLA:
      /* Always taken, also in a session: the host that opened it may be gone unheard
       * (a serial link does not say when its other end closes). */
      if (d[0] != FLUJO_VERSION_MAYOR) {
        uint8_t adios = FLUJO_ADIOS_VERSION;
        error(FLUJO_ERR_VERSION, t);
        enviar(FLUJO_ADIOS, &adios, 1);
        sesion_terminar();
        return;
      } else {
        /* The lower minor of the two; 1.1 hears how many bytes may be in flight: the ring
         * less one (a host that keeps to it never loses a byte, pauses and all). */
        uint8_t menor = d[1] < FLUJO_VERSION_MENOR ? d[1] : FLUJO_VERSION_MENOR;
        uint8_t rapida = RAPIDO_POSIBLE && menor >= 1 && (d[2] & FLUJO_HOLA_RAPIDO) && d[3] != 0;
        uint8_t acepto[FLUJO_ACEPTADO_LARGO_11] = {
            FLUJO_VERSION_MAYOR, menor, (uint8_t)((ANILLO - 1) & 0xFF),
            (uint8_t)((ANILLO - 1) >> 8), rapida ? FLUJO_HOLA_RAPIDO : 0};
        en_sesion = 1;
        arrancado = 0;
        seguridad_ms = (uint16_t)(d[3] * 100u);
        /* ACEPTADO at the rate the HOLA came at; the new session's rate from the next byte. */
        enviar(FLUJO_ACEPTADO, acepto, menor >= 1 ? FLUJO_ACEPTADO_LARGO_11 : FLUJO_ACEPTADO_LARGO);
        if (rapida != rapido) velocidad(rapida);
      }
      return;
    case FLUJO_ADIOS: sesion_terminar(); return;
    case FLUJO_ERROR: return; /* never answered */
    default: break;
  }
  if (!en_sesion) {
    rechazar(FLUJO_ERR_SIN_HOLA, t);
    return;
  }
  switch (t) {
    case FLUJO_PING: enviar(FLUJO_PONG, d, 1); break;
    case FLUJO_ESCRIBIR:
      if (d[0] > FLUJO_REG_CONTROL)
        rechazar(FLUJO_ERR_OPERACION, t);
      else
        escribir_registro(d[0], d[1]);
      break;
    case FLUJO_LEER:
      if (d[1] > FLUJO_REG_CONTROL) {
        rechazar(FLUJO_ERR_OPERACION, t);
      } else {
        uint8_t v[2] = {d[0], leer_registro(d[1])};
        enviar(FLUJO_VALOR, v, 2);
      }
      break;
    case FLUJO_RETENER:
    case FLUJO_SOLTAR: break; /* one host on a serial link: nobody to keep out */
    case FLUJO_LOTE:
    case FLUJO_LOTE_SIGUE: lote(d, r->len, t); break;
    default: break;
  }
}

static void al_bien(FlujoReceptor* r, void* ctx) {
  (void)ctx;
  rechazada = 0;
  atender(r);
  /* A frame carried out: the host is alive, from the frame's end (a batch's own pauses
   * are not the host's silence). Garbage, a noisy line's bad frames and frames refused
   * never keep the outputs on, and count toward the 32 in a row. */
  if (!rechazada) {
    ultimo_vida_ms = milis();
    basura = 0;
    malas_seguidas = 0;
  }
}

/* Too many bad frames or too much garbage: ADIOS 3, and the session (if any) ends. */
static void demasiados_errores(void) {
  uint8_t adios = FLUJO_ADIOS_ERRORES;
  enviar(FLUJO_ADIOS, &adios, 1);
  sesion_terminar();
  malas_seguidas = 0;
  basura = 0;
}

static void contar_mala(void) {
  if (++malas_seguidas > FLUJO_MAX_MALAS) demasiados_errores();
}

static void al_mal(FlujoReceptor* r, void* ctx) {
  (void)ctx;
  error(r->error, r->buf[1]);
  contar_mala();
}

int main(void) {
  /* UART 8N1. The speed doubler first, then the divider (simavr works the rate out when
   * the divider is written). */
#if USE_2X
  UCSR0A |= _BV(U2X0);
#else
  UCSR0A &= (uint8_t)~_BV(U2X0);
#endif
  UBRR0H = UBRRH_VALUE;
  UBRR0L = UBRRL_VALUE;
  UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
  UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
  /* Timer 0: CTC, 16 MHz / 64 / 250 = 1 kHz */
  TCCR0A = _BV(WGM01);
  TCCR0B = _BV(CS01) | _BV(CS00);
  OCR0A = 249;
  TIMSK0 = _BV(OCIE0A);
  flujo_receptor_iniciar(&receptor);
  /* Whatever the board's latch held before this start, its outputs go off through its
   * own output sequence, and the lines then rest at a PC port's power-on levels. */
  salidas_apagar();
  escribir_registro(FLUJO_REG_CONTROL, PUENTE_CONTROL_INICIO);
  sei();
  anunciar();

  for (;;) {
    uint32_t ahora;
    uint8_t hay = 0;
    /* A byte lasts 160 cycles at 1000000 baud: each one is taken straight through the
     * receiver, and only a bad frame goes the long way (its bytes fed again). In the middle
     * of a frame its next byte is a byte time away: it is waited for right here (a spin of
     * about two byte times at 115200 baud), not through the clock's checks and a sleep,
     * so the receiver keeps up with the line and a frame is carried out as its last byte
     * comes. */
    for (;;) {
      uint16_t vueltas = 0;
      while (anillo_sale == anillo_entra && receptor.n && ++vueltas < ESPERA_EN_TRAMA) {
      }
      if (anillo_sale == anillo_entra) break;
      uint8_t b = anillo[anillo_sale];
      int e;
      anillo_sale = (uint8_t)((anillo_sale + 1) & (ANILLO - 1));
      hay = 1;
      if (receptor.n == 0 && b != FLUJO_SYNC) {
        if (en_sesion && ++basura > FLUJO_MAX_BASURA) demasiados_errores();
        continue;
      }
      e = flujo_receptor_byte(&receptor, b);
      if (e == FLUJO_TRAMA) {
        al_bien(&receptor, 0);
      } else if (e == FLUJO_MALA) {
        uint8_t resto[FLUJO_MAX_TRAMA], k, i;
        k = flujo_receptor_resincronizar(&receptor, resto);
        al_mal(&receptor, 0);
        for (i = 0; i < k; ++i) flujo_receptor_dar(&receptor, resto[i], al_bien, al_mal, 0);
      }
    }
    /* The last byte came just now (a long batch's pauses are not a silence after it). */
    if (hay) ultimo_byte_ms = milis();
    ahora = milis();
    if (!hay && receptor.n && ahora - ultimo_byte_ms >= FLUJO_TRAMA_SERIE_MS) {
      /* A frame cut off by silence is bad like any other: the hunt starts again from the
       * byte after its SYNC, with the bytes it held (a lone 0xA5 before a good frame). */
      uint8_t resto[FLUJO_MAX_TRAMA], k, i;
      uint8_t tipo = receptor.n >= 2 ? receptor.buf[1] : 0;
      k = flujo_receptor_resincronizar(&receptor, resto);
      error(FLUJO_ERR_INCOMPLETA, tipo);
      contar_mala();
      for (i = 0; i < k; ++i) flujo_receptor_dar(&receptor, resto[i], al_bien, al_mal, 0);
    }
    if (en_sesion && seguridad_ms && ahora - ultimo_vida_ms >= seguridad_ms) sesion_terminar();
    /* Outside a session, and in a session without fail-safe whose host has gone quiet,
     * say what this is every 500 ms, for a host that opens the port without resetting
     * the chip. A live session keeps its lines either way. */
    if ((!en_sesion || (!seguridad_ms && ahora - ultimo_vida_ms >= FLUJO_SESION_CALLADA_MS)) &&
        ahora - ultimo_anuncio_ms >= FLUJO_ANUNCIO_CADA_MS)
      anunciar();
    cli();
    if (anillo_sale == anillo_entra) {
      set_sleep_mode(SLEEP_MODE_IDLE);
      sleep_enable();
      sei();
      sleep_cpu(); /* the tick or a byte wakes it */
      sleep_disable();
    } else {
      sei();
    }
  }
}
