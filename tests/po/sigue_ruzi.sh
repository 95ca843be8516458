#!/bin/sh
# SPDX-License-Identifier: MIT
# Ruzi says a line of its own in the user's words and runs on: started (under an X display,
# see con_xvfb.sh) in a fresh folder whose ruzi.bmp is a FIFO, its standard error holds the
# text while it still runs; then SIGTERM ends it.
#   sigue_ruzi.sh FOLDER TEXT RUZI
carpeta=$1 texto=$2 ruzi=$3
rm -rf "$carpeta"
mkdir -p "$carpeta" || exit 1
mkfifo "$carpeta/ruzi.bmp" || exit 1
cd "$carpeta" || exit 1
IO_SIM_FILE=$carpeta/tablero "$ruzi" 2>errores &
pid=$!
dicho=0
for _ in $(seq 100); do
  grep -qF -- "$texto" errores && { dicho=1; break; }
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
vivo=0
kill -0 "$pid" 2>/dev/null && vivo=1
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ $dicho = 1 ] || { echo "FAIL: not said: $texto"; cat errores; exit 1; }
[ $vivo = 1 ] || { echo "FAIL: Ruzi did not run on"; cat errores; exit 1; }
