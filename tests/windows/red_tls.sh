#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# io.dll over tls:// (Schannel) under Wine, against the native network server on loopback
# (tablero servir --network 127.0.0.1:0): a client program that calls every primitive gives
# the same output and makes the same accesses as on a board directly (and as the native
# client through the same server); it pins the server's fingerprint in
# %APPDATA%\ruzi\servidores_conocidos and takes its token from IO_BOARD_TOKEN or
# IO_BOARD_TOKEN_FILE; no token, a wrong one and a changed certificate are refused with
# the native client's very line, without a board access.
#   red_tls.sh <wine_ejecutar.sh> <tablero.exe> <recorrido_primitivas.exe> <WORKDIR>
# RUZI_NATIVO names the native build's folder (bin/tablero, pruebas/recorrido_primitivas);
# without it the test is skipped (exit 77). The prefix's servidores_conocidos is the
# test's: removed before and after.
set -u
ej=$1 tablero=$2 recorrido=$3 obra=$4
nativo=${RUZI_NATIVO:-}
if [ -z "$nativo" ] || [ ! -x "$nativo/bin/tablero" ] || [ ! -x "$nativo/pruebas/recorrido_primitivas" ]; then
  echo "no native build with the network server (RUZI_NATIVO=$nativo): skipped"
  exit 77
fi
rm -rf "$obra"
mkdir -p "$obra"
obra=$(cd "$obra" && pwd)
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
directo=prueba_tls_directo_$$
vigia="" servidor=""
conocidos=""
fin() {
  for p in $vigia $servidor; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "$conocidos" ] && rm -f "$conocidos"
}
trap fin EXIT

# The Wine side's known-hosts file, where io.dll keeps it.
appdata=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
[ -n "$appdata" ] || { echo "FALLO: no %APPDATA% in the prefix"; exit 1; }
conocidos="$(winepath -u "$appdata" 2>/dev/null)/ruzi/servidores_conocidos"
rm -f "$conocidos"

# The native server on a Linux board file; the direct board is Windows', held by a watcher.
export XDG_CONFIG_HOME=$obra/servidor
IO_SIM_FILE=$obra/servido "$nativo/bin/tablero" servir --network 127.0.0.1:0 >"$obra/servidor.txt" 2>&1 &
servidor=$!
IO_SIM_FILE=$directo wine "$tablero" watch --time 120000 >/dev/null 2>&1 &
vigia=$!
for _ in $(seq 100); do grep -q "serving the board at tls://" "$obra/servidor.txt" && break; sleep 0.1; done
destino=$(grep -o 'tls://127\.0\.0\.1:[0-9]*' "$obra/servidor.txt")
[ -n "$destino" ] || { cat "$obra/servidor.txt"; echo "FALLO: the network server did not start"; exit 1; }
quien=${destino#tls://}
huella=$(sed -n 's/.*fingerprint \(SHA256:[0-9A-F:]*\).*/\1/p' "$obra/servidor.txt")
codigo=$(sed -n 's/.*class code for this run: //p' "$obra/servidor.txt")
sleep 0.5
nat() { IO_SIM_FILE=$obra/servido "$nativo/bin/tablero" "$@"; }
win() { IO_SIM_FILE=$directo "$ej" "$tablero" "$@"; }
preparar() {
  for paso in "set model off" "reset" "set runs off" "set inputs 0x05" "set analog 1 40" \
              "set analog 2 100" "set analog 3 200" "clear"; do
    # shellcheck disable=SC2086
    "$1" $paso >/dev/null 2>&1 || falla "tablero $paso ($1)"
  done
}
preparar win
preparar nat
# The client under Wine through the server, for at most $1 s: stdout and stderr (without
# CR) in files named after $2.
por_red() {
  local plazo=$1 nombre=$2 r
  shift 2
  env "$@" IO_BOARD="$destino" IO_SIM_FILE=nada_$$ timeout "$plazo" "$ej" "$recorrido" \
    >"$obra/$nombre.txt" 2>"$obra/$nombre.err"
  r=$?
  sed -i 's/\r$//' "$obra/$nombre.err"
  return $r
}
# The server's outputs off after a turn (control 7, data 0) is all a served trace may add.
solo_apagado() { [ -z "$(grep -v -x -e 'W	890	0x07' -e 'W	888	0x00' "$1")" ]; }

# 1. The same output and accesses directly and through tls://, class code in IO_BOARD_TOKEN.
IO_SIM_FILE=$directo timeout 60 "$ej" "$recorrido" >"$obra/directo.txt" 2>/dev/null || falla "the client on the board directly"
win trace 2>/dev/null | cut -f6-8 | tail -n +2 >"$obra/traza_directa.txt"
n=$(wc -l <"$obra/traza_directa.txt")
[ "$n" -gt 60 ] || falla "only $n accesses on the board directly"
por_red 60 red IO_BOARD_TOKEN="$codigo" || falla "the client through $destino: exit $?"
cmp -s "$obra/directo.txt" "$obra/red.txt" && echo "ok: the same output through $destino" ||
  { diff "$obra/directo.txt" "$obra/red.txt" | head; falla "outputs differ"; }
sleep 0.5  # the outputs off after the turn
nat trace 2>/dev/null | cut -f6-8 | tail -n +2 >"$obra/traza_red.txt"
head -n "$n" "$obra/traza_red.txt" | cmp -s - "$obra/traza_directa.txt" &&
  tail -n +"$((n + 1))" "$obra/traza_red.txt" >"$obra/resto.txt" && solo_apagado "$obra/resto.txt" &&
  echo "ok: the same $n accesses through $destino, then the server's outputs off" ||
  { diff "$obra/traza_directa.txt" "$obra/traza_red.txt" | head; falla "accesses differ"; }
grep -qxF "io: tls://$quien: first connection: pinned the server's certificate $huella" "$obra/red.err" &&
  echo "ok: pinned $huella, said once" || { cat "$obra/red.err"; falla "no pinning line"; }
[ "$(cat "$conocidos" 2>/dev/null)" = "$quien $huella" ] && echo "ok: $conocidos holds the server's line" ||
  falla "$conocidos: '$(cat "$conocidos" 2>/dev/null)'"

# 2. The native client through the same server: the very same accesses.
nat clear >/dev/null 2>&1
XDG_CONFIG_HOME=$obra/alumno IO_BOARD=$destino IO_BOARD_TOKEN=$codigo timeout 60 \
  "$nativo/pruebas/recorrido_primitivas" >"$obra/nativo.txt" 2>"$obra/nativo.err" || falla "the native client: exit $?"
sleep 0.5
nat trace 2>/dev/null | cut -f6-8 | tail -n +2 >"$obra/traza_nativa.txt"
cmp -s "$obra/traza_nativa.txt" "$obra/traza_red.txt" && cmp -s "$obra/nativo.txt" "$obra/red.txt" &&
  echo "ok: the native client's output and accesses are the same" ||
  { diff "$obra/traza_nativa.txt" "$obra/traza_red.txt" | head; falla "the native client differs"; }

# 3. The token from a file (a Windows path), pinned already: drives, says nothing more.
printf '  %s  \r\n' "$codigo" >"$obra/ficha_clase"
nat clear >/dev/null 2>&1
por_red 60 ficha IO_BOARD_TOKEN_FILE="$(winepath -w "$obra/ficha_clase" 2>/dev/null)" || falla "the client with a token file: exit $?"
cmp -s "$obra/directo.txt" "$obra/ficha.txt" && ! grep -q pinned "$obra/ficha.err" &&
  echo "ok: the token from IO_BOARD_TOKEN_FILE" || { cat "$obra/ficha.err"; falla "the token file"; }

# 4. Refusals: each with the native client's line (the file's path aside), and no access.
# Both clients know the server (the right line, or another fingerprint); each run is cut
# short once said (the program then waits on a board that is not there).
limpiar() { grep '^io: ' "$1" | sed 's/ from [^ ]*servidores_conocidos)$/ from FILE)/'; }
cp "$conocidos" "$obra/conocidos.bien"
while read -r caso variables; do
  linea_conocida="$quien $huella"
  [ "$caso" = certificado ] && linea_conocida="$quien SHA256$(printf ':00%.0s' $(seq 32))"
  mkdir -p "$obra/alumno_$caso/ruzi"
  chmod 700 "$obra/alumno_$caso" "$obra/alumno_$caso/ruzi"
  (umask 077; echo "$linea_conocida" >"$obra/alumno_$caso/ruzi/servidores_conocidos")
  echo "$linea_conocida" >"$conocidos"
  nat clear >/dev/null 2>&1
  # shellcheck disable=SC2086
  por_red 8 "$caso" $variables &
  # shellcheck disable=SC2086
  env $variables XDG_CONFIG_HOME="$obra/alumno_$caso" IO_BOARD="$destino" timeout 8 \
    "$nativo/pruebas/recorrido_primitivas" >/dev/null 2>"$obra/$caso.nativo.err"
  wait $!
  linea=$(limpiar "$obra/$caso.err" | sed -n 2p)
  if [ -n "$linea" ] && [ "$(limpiar "$obra/$caso.err")" = "$(limpiar "$obra/$caso.nativo.err")" ]; then
    echo "ok: $caso: $linea"
  else
    falla "$caso: Windows said"; cat "$obra/$caso.err"; echo "  and Linux"; cat "$obra/$caso.nativo.err"
  fi
  [ "$(nat trace 2>/dev/null | cut -f6-8 | tail -n +2 | wc -l)" = 0 ] || falla "$caso: the board was touched"
done <<TABLA
sin_ficha IO_BOARD_TOKEN=
ficha_mala IO_BOARD_TOKEN=no-es-la-ficha
certificado IO_BOARD_TOKEN=$codigo
TABLA
cp "$obra/conocidos.bien" "$conocidos"
grep -q "wrong token" "$obra/servidor.txt" && echo "ok: the server logged the wrong token" ||
  falla "the server's log lacks the wrong token"

[ $fallos = 0 ] && echo "all passed" || { echo "$fallos failures"; exit 1; }
