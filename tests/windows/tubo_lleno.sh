#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tablero.exe servir under Wine when it is full: tubo_lleno.exe fills every place on the
# named pipe and checks that the next client, and a class starting together, hear a
# session or "busy" at once, never silence.
#   tubo_lleno.sh <wine_ejecutar.sh> <tablero.exe> <tubo_lleno.exe>
set -u
ej=$1
tablero=$2
prueba=$3
tmp=$(mktemp -d)
tubo=ruzi-lleno-$$
servidor=""
fin() {
  [ -n "$servidor" ] && { kill "$servidor" 2>/dev/null; wait "$servidor" 2>/dev/null; }
  rm -rf "$tmp"
}
trap fin EXIT
fallo() { echo "FALLO: $*" >&2; exit 1; }

# Started by wine itself, so that the pid is its own and the end can stop it.
IO_SIM_FILE=lleno_$$ wine "$tablero" servir --pipe "$tubo" --clients 16 >"$tmp/servidor.txt" 2>&1 &
servidor=$!
for _ in $(seq 300); do grep -q serving "$tmp/servidor.txt" && break; sleep 0.1; done
grep -q serving "$tmp/servidor.txt" || { cat "$tmp/servidor.txt"; fallo "the server did not start"; }
timeout 120 "$ej" "$prueba" "$tubo" || { tail -n 20 "$tmp/servidor.txt"; fallo "a full pipe server"; }
