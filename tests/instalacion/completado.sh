#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of every tool, loaded in a bash of its own and asked as a user's TAB
# asks: it offers every verb and option the tool's own --help lists (so a new verb without
# its completion fails here), the verbs of a verb, and nothing where a number comes.
#   completado.sh SOURCE_DIR BIN_DIR
set -uo pipefail
fuente=$1 bin=$2
carpeta=$fuente/instalacion/completado
fallos=0
falla() { echo "FAIL: $*"; fallos=$((fallos + 1)); }

# completar TOOL WORD... : what TAB offers after the words (the last one being typed).
completar() {
  local herramienta=$1
  shift
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    funcion=$(complete -p "$1" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    "$funcion" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$carpeta/$herramienta" "$herramienta" "$@" | sort -u
}
# The verbs a help lists: the words indented two spaces under its "Verbs:" heading.
verbos_de_ayuda() { awk '/^Verbs:$/ { v = 1; next } v && /^  [a-z]/ { print $1; next } v && !/^  / { v = 0 }' | sort -u; }
# The options a help lists: each -x and --long of its option lines.
opciones_de_ayuda() { grep -E '^  -' | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u; }
# ofrece WHAT EXPECTED OFFERED: every expected word is offered.
ofrece() {
  local faltan
  faltan=$(comm -23 <(printf '%s\n' "$2" | sed '/^$/d' | sort -u) <(printf '%s\n' "$3" | sort -u))
  [ -z "$faltan" ] || falla "$1: TAB does not offer: $(echo $faltan)"
  [ -n "$2" ] || falla "$1: the help lists nothing to compare with"
}

export LANGUAGE=C LC_ALL=C
ofrece "tablero" "$("$bin/tablero" --help | verbos_de_ayuda)" "$(completar tablero '')"
ofrece "tablero options" "$("$bin/tablero" --help | opciones_de_ayuda)" "$(completar tablero -)"
for verbo in get set force; do
  ofrece "tablero $verbo" "$("$bin/tablero" $verbo --help | verbos_de_ayuda)" "$(completar tablero $verbo '')"
done
for verbo in trace watch servir; do
  ofrece "tablero $verbo options" "$("$bin/tablero" $verbo --help | opciones_de_ayuda)" "$(completar tablero $verbo -)"
done
# probe takes its device first, then its options.
ofrece "tablero probe options" "$("$bin/tablero" probe --help | opciones_de_ayuda)" "$(completar tablero probe /dev/ttyACM0 -)"
[ "$(completar tablero set)" = set ] || falla "tablero set<TAB>: $(completar tablero set)"
[ "$(completar tablero ser)" = servir ] || falla "tablero ser<TAB>: $(completar tablero ser)"
# Where a value comes that is a word: the words; where a number comes: nothing.
for caso in "set model|off on" "force input 1|0 1 off" "set input 2|0 1" "set status 3|off" "force input|" \
    "set model on|"; do
  palabras=${caso%%|*} esperado=${caso#*|}
  # shellcheck disable=SC2086
  visto=$(echo $(completar tablero $palabras ''))
  [ "$visto" = "$esperado" ] || falla "tablero $palabras <TAB>: '$visto'"
done
completar tablero --file x '' | grep -qx clear || falla "tablero --file PATH <TAB>: not the verbs"

# comprobar_placa's verbs are in its help's text, after "Verbs:".
ofrece "comprobar_placa" "$("$bin/comprobar_placa" --help | verbos_de_ayuda)" "$(completar comprobar_placa '')"
ofrece "comprobar_placa again" "$("$bin/comprobar_placa" --help | verbos_de_ayuda)" "$(completar comprobar_placa off '')"
[ -z "$(completar comprobar_placa output '')" ] || falla "comprobar_placa output <TAB>: a number comes, not words"

ofrece "corregir options" "$("$bin/corregir" --help | opciones_de_ayuda)" "$(completar corregir -)"
ofrece "panel_tablero options" "$("$bin/panel_tablero" --help | opciones_de_ayuda)" "$(completar panel_tablero -)"
ofrece "ruzi options" "$(printf '%s\n' -h --help -V --version)" "$(completar ruzi -)"
ofrece "ruzi-grabar-puente options" "$(bash "$fuente/scripts/grabar_puente.sh" -h | grep -oE '^ +-[a-zA-Z]' | tr -d ' ')" \
  "$(completar ruzi-grabar-puente -)"
[ "$(completar ruzi-grabar-puente -b '' | tr '\n' ' ')" = "nano nano-antiguo uno " ] || falla "ruzi-grabar-puente -b <TAB>"
[ $fallos = 0 ] || exit 1
echo "bash completion: tablero, comprobar_placa, corregir, panel_tablero, ruzi, ruzi-grabar-puente"
