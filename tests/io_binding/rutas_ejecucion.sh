#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every program and shared library of the build tree, and of an install into a fresh
# prefix, carries only $ORIGIN-based RUNPATH/RPATH entries: none empty (the loader reads an
# empty entry as the working directory), none absolute or relative to the working directory.
# A fixture with an empty entry is checked first, so the check is seen to fail.
#   rutas_ejecucion.sh BUILD_DIR CMAKE CC
set -uo pipefail
build=$1 cmake=$2 cc=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fallos=0

# Prints the bad entries of one ELF file, nothing when it is clean.
malas() {
  local ruta e
  ruta=$(readelf -d "$1" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  [ -n "$ruta" ] || return 0
  while IFS= read -r e; do
    case $e in
      '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
      *) echo "$1: entry '$e' in '$ruta'" ;;
    esac
  done < <(printf '%s\n' "$ruta" | tr ':' '\n'; case $ruta in *:) echo ;; esac)
}

revisar() { # every ELF file under a folder
  local n=0 f
  while IFS= read -r -d '' f; do
    head -c 4 "$f" 2>/dev/null | grep -q 'ELF' || continue
    case $(readelf -h "$f" 2>/dev/null | sed -n 's/ *Type: *\([A-Z]*\).*/\1/p') in EXEC | DYN) ;; *) continue ;; esac
    n=$((n + 1))
    local m
    m=$(malas "$f")
    [ -z "$m" ] || { echo "FALLO: $m"; fallos=$((fallos + 1)); }
  # Not the students' programs that the checker's tests built in their work folders:
  # those point at the build's own library by an absolute path, as a student's would.
  done < <(find "$1" -type f \( -perm -u+x -o -name '*.so*' \) -not -path '*/CMakeFiles/*' \
    -not -path '*/out/*/trabajo/*' -print0)
  echo "$1: $n ELF files"
  [ "$n" -gt 0 ] || { echo "FALLO: no ELF file under $1"; fallos=$((fallos + 1)); }
}

# The check itself: an empty entry, a trailing one and an absolute one are caught.
echo 'int main(void){return 0;}' >"$tmp/a.c"
for ruta in '$ORIGIN::/x' '$ORIGIN:' '/usr/lib' '.'; do
  "$cc" "$tmp/a.c" -o "$tmp/a" "-Wl,-rpath,$ruta" -Wl,--enable-new-dtags || exit 1
  [ -n "$(malas "$tmp/a")" ] || { echo "FALLO: the check passes RUNPATH '$ruta'"; fallos=$((fallos + 1)); }
done
"$cc" "$tmp/a.c" -o "$tmp/a" '-Wl,-rpath,$ORIGIN:$ORIGIN/../lib' -Wl,--enable-new-dtags || exit 1
[ -z "$(malas "$tmp/a")" ] || { echo "FALLO: the check refuses a clean RUNPATH"; fallos=$((fallos + 1)); }

revisar "$build"
"$cmake" --install "$build" --prefix "$tmp/prefijo" >/dev/null || { echo "FALLO: install"; exit 1; }
revisar "$tmp/prefijo"
exit $((fallos > 0))
