// SPDX-License-Identifier: MIT
// The board's record in time as text for people and scripts: the trace as a table, and
// the lines, registers and analog channels over time as VCD (any waveform viewer) or CSV.
#pragma once

#include <cstddef>
#include <string>

#include "tablero.h"

// The trace table: a header line, then one line per access from accesos[desde] on,
// tab-separated:
//   time clock_ns pid process order access port value repeats last meaning
// time: seconds since the first line shown; clock_ns: the board clock; access W or R;
// value 0xNN; repeats: how many more times its run repeated it; last: the time of its last
// repetition ("-" when none); meaning: what the sequence it completes did (empty on the
// other accesses). Meanings are found over all of `accesos`, so a sequence begun before
// the first line shown is still understood.
std::string traza_tabla(const AccesoPuerto* accesos, size_t n, size_t desde);

// VCD: $timescale 1 ns, time 0 at the oldest access or change given. Module "tablero"
// with outputs out1..out8 and inputs in1..in8 (1 = on / active), model (1 bit), and the
// 8-bit vectors data, control, status and analog1..analog4. Lines, analog channels and
// model come from the change log; the registers from the change log and from every access
// (data and control as written, status as read; a run's accesses at their first and last
// repetition). A signal reads x until its first known value.
std::string traza_vcd(const AccesoPuerto* accesos, size_t na, const CambioTablero* cambios,
                      size_t nc);

// CSV, one row per change, a header line:
//   number,time,clock_ns,pid,process,outputs,inputs,data,control,status,
//   analog1,analog2,analog3,analog4,model,turn,rope,rail
// bytes as 0xNN, time in seconds since the first row, axes 0..1.
std::string traza_csv(const CambioTablero* cambios, size_t nc);
