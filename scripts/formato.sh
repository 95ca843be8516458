#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one formatting rule (.clang-format, for Debian's clang-format 14) and the licence's
# SPDX line, over every file git tracks in this tree.
#   scripts/formato.sh --comprobar   names each file out of rule, exit 1 when there is one
#   scripts/formato.sh --aplicar     puts every file in rule, in place
#   scripts/formato.sh -h|--help, -V|--version
# In rule: a C or C++ file (*.c, *.cpp, *.h) as clang-format writes it, and every C, C++,
# CMake (CMakeLists.txt, *.cmake), shell (*.sh, or a #! line naming sh or bash) and Python
# (*.py) file with the SPDX line first (after a #! line):
#   // SPDX-License-Identifier: MIT       C++, and C that writes // comments
#   /* SPDX-License-Identifier: MIT */    C that writes /* */ comments only
#   # SPDX-License-Identifier: MIT        CMake, shell, Python
# --aplicar adds the missing lines first, then formats; a second run changes nothing.
set -euo pipefail
. "$(dirname "$0")/convencion.sh"
modo=
for opcion in "$@"; do
  convencion_comun "$opcion" || true
  case "$opcion" in
    --comprobar | --aplicar)
      if [ -n "$modo" ]; then
        echo "$convencion_nombre: $modo or $opcion, not both" >&2
        exit 2
      fi
      modo=$opcion ;;
    *) convencion_desconocida "$opcion" ;;
  esac
done
[ -n "$modo" ] || convencion_falta "--comprobar or --aplicar"
cd "$(dirname "$0")/.."

# The rule is version 14's: another version formats some lines otherwise.
formateador=${RUZI_CLANG_FORMAT:-clang-format}
if ! "$formateador" --version 2>/dev/null | grep -q 'version 14\.'; then
  echo "$convencion_nombre: needs clang-format 14 (Debian's clang-format; scripts/preparar.sh linux)" >&2
  exit 1
fi
SPDX='SPDX-License-Identifier: MIT'

# The SPDX line FILE should carry, "" for a file outside the rule.
linea_spdx() {
  local f=$1
  case "$f" in
    *.cpp) echo "// $SPDX" ;;
    *.c | *.h)
      if grep -qE '^[[:space:]]*//' "$f"; then echo "// $SPDX"; else echo "/* $SPDX */"; fi ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.py) echo "# $SPDX" ;;
    *) head -n 1 "$f" 2>/dev/null | grep -qE '^#!.*\b(ba)?sh\b' && echo "# $SPDX" ;;
  esac
  return 0
}

# Whether FILE carries its SPDX line where it belongs (first, or after a #! line).
tiene_spdx() { # FILE LINE
  local primera
  primera=$(head -n 1 "$1")
  case "$primera" in
    '#!'*) sed -n 2p "$1" | grep -qxF "$2" ;;
    *) [ "$primera" = "$2" ] ;;
  esac
}

poner_spdx() { # FILE LINE: the file's mode and owner are kept (written in place)
  local f=$1 linea=$2 tmp
  tmp=$(mktemp)
  if head -n 1 "$f" | grep -q '^#!'; then
    { head -n 1 "$f"; echo "$linea"; tail -n +2 "$f"; } >"$tmp"
  else
    { echo "$linea"; cat "$f"; } >"$tmp"
  fi
  cat "$tmp" >"$f"
  rm -f "$tmp"
}

# The whole pass is one function, read by bash before it runs: --aplicar may write this
# very file.
pasada() {
  fuera=0
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    linea=$(linea_spdx "$f")
    [ -n "$linea" ] || continue
    case "$f" in *.c | *.cpp | *.h) c=1 ;; *) c=0 ;; esac
    if [ "$modo" = --aplicar ]; then
      tiene_spdx "$f" "$linea" || poner_spdx "$f" "$linea"
      [ $c = 0 ] || "$formateador" -i --style=file "$f"
    else
      motivo=
      tiene_spdx "$f" "$linea" || motivo="no SPDX line"
      if [ $c = 1 ] && ! "$formateador" --style=file "$f" | cmp -s - "$f"; then
        motivo=${motivo:+$motivo, }"not formatted"
      fi
      if [ -n "$motivo" ]; then
        echo "$f: $motivo"
        fuera=$((fuera + 1))
      fi
    fi
  done < <(git ls-files -z)

  if [ "$modo" = --comprobar ] && [ $fuera -gt 0 ]; then
    echo "$convencion_nombre: $fuera files out of rule; scripts/formato.sh --aplicar puts them in" >&2
    exit 1
  fi
  exit 0
}
pasada
