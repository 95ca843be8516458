#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/fltk_windows.sh with a bad FLTK tarball: a missing file and a file of other bytes
# each stop the build with one line that names the file and the expected SHA-256, before
# anything is unpacked or built.
#   fltk_fuente.sh WORKDIR
set -uo pipefail
obra=$1
raiz=$(cd "$(dirname "$0")/../.." && pwd)
sha=e30db0c7670ca4852d33cb5ee6690f7e975aaab4c1b6a03e2222eec7155efb13
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }

rm -rf "$obra"
mkdir -p "$obra"
printf 'not fltk\n' >"$obra/otro.tar.gz"
for caso in "falta:$obra/no existe/fltk-1.3.8.tar.gz" "distinto:$obra/otro.tar.gz"; do
  nombre=${caso%%:*} tarball=${caso#*:}
  dir=$obra/$nombre
  RUZI_FLTK_TAR=$tarball bash "$raiz/scripts/fltk_windows.sh" "$dir" >"$obra/$nombre.out" 2>"$obra/$nombre.err"
  rc=$?
  echo "$nombre: rc $rc: $(cat "$obra/$nombre.err")"
  [ $rc = 1 ] || falla "$nombre: exit code $rc, expected 1"
  [ "$(wc -l <"$obra/$nombre.err")" = 1 ] || falla "$nombre: not one line on standard error"
  grep -qF "$tarball" "$obra/$nombre.err" || falla "$nombre: the message does not name $tarball"
  grep -qF "$sha" "$obra/$nombre.err" || falla "$nombre: the message does not give the expected sha256"
  [ -n "$(ls -A "$dir")" ] && falla "$nombre: $dir is not empty: $(ls -A "$dir")"
done
grep -qF "$(sha256sum "$obra/otro.tar.gz" | awk '{print $1}')" "$obra/distinto.err" ||
  falla "distinto: the message does not give the file's own sha256"
exit $((fallos > 0))
