#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tablero.exe servir under Wine: a client program that calls every primitive gives the
# same output and the same trace, access for access, on the simulated board directly and
# through the named pipe (IO_BOARD=pipe:NAME); a second server on the same pipe is refused.
#   tablero_servido.sh <wine_ejecutar.sh> <tablero.exe> <recorrido_primitivas.exe>
set -u
ej=$1
tablero=$2
recorrido=$3
tmp=$(mktemp -d)
tubo=ruzi-prueba-$$
directo=prueba_directo_$$
servido=prueba_servido_$$
vigia=""
servidor=""
fin() {
  for p in $vigia $servidor; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap fin EXIT
fallo() { echo "FALLO: $*" >&2; exit 1; }

# A Windows board lives while a process holds its mapping: a watcher holds the direct
# one, the server the served one.
# Both started by wine itself, so that the pids are theirs (wine_ejecutar.sh runs wine in
# a pipeline) and the end can stop them.
IO_SIM_FILE=$directo wine "$tablero" watch --time 120000 >/dev/null 2>&1 &
vigia=$!
IO_SIM_FILE=$servido wine "$tablero" servir --pipe "$tubo" >"$tmp/servidor.txt" 2>&1 &
servidor=$!
for _ in $(seq 300); do grep -q serving "$tmp/servidor.txt" && break; sleep 0.1; done
grep -q serving "$tmp/servidor.txt" || { cat "$tmp/servidor.txt"; fallo "the server did not start"; }
sleep 0.5
for f in "$directo" "$servido"; do
  for paso in "set model off" "reset" "set runs off" "set inputs 0x05" "set analog 1 40" \
              "set analog 2 100" "set analog 3 200" "clear"; do
    # shellcheck disable=SC2086
    IO_SIM_FILE=$f "$ej" "$tablero" $paso >/dev/null 2>&1 || fallo "tablero $paso on $f"
  done
  [ "$(IO_SIM_FILE=$f "$ej" "$tablero" get model 2>/dev/null)" = off ] || fallo "$f was not prepared"
done

IO_SIM_FILE=$directo timeout 60 "$ej" "$recorrido" >"$tmp/directo.txt" 2>/dev/null || fallo "the client on the board directly"
IO_BOARD=pipe:$tubo IO_SIM_FILE=otro_$$ timeout 60 "$ej" "$recorrido" >"$tmp/servido.txt" 2>"$tmp/servido.err" ||
  { cat "$tmp/servido.err"; fallo "the client through the pipe"; }
cmp -s "$tmp/directo.txt" "$tmp/servido.txt" || { diff "$tmp/directo.txt" "$tmp/servido.txt" | head; fallo "outputs differ"; }
IO_SIM_FILE=$directo "$ej" "$tablero" trace 2>/dev/null | cut -f6-8 >"$tmp/traza_directa.txt"
IO_SIM_FILE=$servido "$ej" "$tablero" trace 2>/dev/null | cut -f6-8 >"$tmp/traza_servida.txt"
n=$(wc -l <"$tmp/traza_directa.txt")
[ "$n" -gt 60 ] || fallo "only $n trace lines on the board directly"
cmp -s "$tmp/traza_directa.txt" "$tmp/traza_servida.txt" ||
  { diff "$tmp/traza_directa.txt" "$tmp/traza_servida.txt" | head; fallo "traces differ"; }
echo "ok: the same output and the same $((n - 1)) accesses through \\\\.\\pipe\\$tubo"

IO_SIM_FILE=otro_$$ timeout 60 "$ej" "$tablero" servir --pipe "$tubo" >"$tmp/segundo.txt" 2>&1
rc=$?
[ "$rc" = 1 ] && grep -q "already answers" "$tmp/segundo.txt" || { cat "$tmp/segundo.txt"; fallo "a second server on the pipe: exit $rc"; }
grep -q "said goodbye" "$tmp/servidor.txt" || { cat "$tmp/servidor.txt"; fallo "the server did not see the client leave"; }
echo "ok: a second server on the same pipe is refused"
