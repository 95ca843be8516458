#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The board's lock under Wine with a stopped client, on a board of its own:
#  1. one writer and three readers hammer the board; the writer is stopped (SIGSTOP, which
#     Wine cannot see: a suspended process) for 4 s and let go on. No reader waits a whole
#     second on every access meanwhile (at most twice: once for the stopped holder, once
#     for a loaded machine), none names "pid 0", and the writer loses no write.
#  2. a client holds the board and is stopped: each reader waits once, names the holder's
#     pid and program, and skips its accesses at once from then on; killed (SIGKILL), the
#     holder is taken over by one of them ("died holding it"), once.
#   cerrojo_parado.sh cerrojo_parado.exe WORKDIR
set -uo pipefail
exe=$1 obra=$2
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
rm -rf "$obra"
mkdir -p "$obra"
export WINEARCH=win32 WINEDEBUG=-all
[ -n "${WINEPREFIX:-}" ] || { echo "FALLO: no WINEPREFIX"; exit 1; }
unset DISPLAY
esperar_linea() { # file, regex, seconds
  for _ in $(seq $(($3 * 10))); do grep -qE "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# Under Wine the process that bash starts is the Windows process itself (wine execs into
# it), so its pid is the one to stop.
lanzar() { # name, args...: starts in the background; its pid in $lanzado
  local n=$1
  shift
  wine "$exe" "$@" >"$obra/$n.txt" 2>&1 &
  lanzado=$!
}

# 1. A stopped writer among three readers.
export IO_SIM_FILE='Local\prueba_cerrojo_1'
for i in 1 2 3; do lanzar lector$i lector 7; done
lanzar escritor escritor 7
escritor=$lanzado
esperar_linea "$obra/escritor.txt" '^listo' 30 || falla "the writer did not start: $(cat "$obra/escritor.txt")"
sleep 1
kill -STOP "$escritor"
sleep 4
kill -CONT "$escritor"
wait
for i in 1 2 3; do
  linea=$(grep '^lecturas' "$obra/lector$i.txt")
  echo "reader $i: $linea"
  read -r _ n _ largas _ _ <<<"$linea"
  [ -n "$linea" ] && [ "${n:-0}" -gt 1000 ] || falla "reader $i made too few reads: $(cat "$obra/lector$i.txt")"
  [ "${largas:-9}" -le 2 ] || falla "reader $i waited a whole second $largas times for one stopped writer"
  grep -q 'pid 0\b' "$obra/lector$i.txt" && falla "reader $i names pid 0: $(grep 'pid 0' "$obra/lector$i.txt")"
done
linea=$(grep '^escritas' "$obra/escritor.txt")
echo "writer: $linea"
read -r _ n _ perdidas _ _ <<<"$linea"
[ -n "$linea" ] && [ "${n:-0}" -gt 1000 ] || falla "the writer made too few writes: $(cat "$obra/escritor.txt")"
[ "${perdidas:-1}" = 0 ] || falla "the resumed writer lost $perdidas writes"

# 2. A stopped holder, then a dead one.
export IO_SIM_FILE='Local\prueba_cerrojo_2'
lanzar retener retener 60
retener=$lanzado
esperar_linea "$obra/retener.txt" '^retenido' 30 || falla "the holder did not take the board: $(cat "$obra/retener.txt")"
pid=$(sed -n 's/^listo \([0-9]*\).*/\1/p' "$obra/retener.txt")
kill -STOP "$retener"
for i in 1 2 3; do lanzar parado$i lector 6; done
sleep 3.5
kill -9 "$retener"
wait
for i in 1 2 3; do
  f=$obra/parado$i.txt
  echo "reader $i of a stopped holder: $(tr '\n' ' ' <"$f")"
  [ "$(grep -c "held by pid $pid (cerrojo_parado.exe) for over 1000 ms" "$f")" = 1 ] ||
    falla "reader $i did not name the holder, pid $pid (cerrojo_parado.exe), once: $(cat "$f")"
  read -r _ n _ largas _ _ <<<"$(grep '^lecturas' "$f")"
  [ "${largas:-9}" -le 2 ] || falla "reader $i waited a whole second $largas times for one stopped holder"
  [ "${n:-0}" -gt 1000 ] || falla "reader $i read too little after the holder's end"
done
# One of them takes over from the dead holder, once.
herederos=$(cat "$obra"/parado?.txt | grep -c "pid $pid died holding it; taken over")
[ "$herederos" = 1 ] || falla "the dead holder pid $pid was taken over $herederos times, expected once"
[ $fallos = 0 ] && echo "board lock under Wine: a stopped writer costs each reader at most one wait and loses no write; a stopped holder is named once, a dead one taken over"
exit $((fallos > 0))
