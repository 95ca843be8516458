#!/bin/sh
# SPDX-License-Identifier: MIT
# The command-line convention of the scripts, as the tools have it: -h/--help prints the
# script's header comment on standard output, -V/--version the project's version (from the
# project() line of CMakeLists.txt), both with exit 0; an unknown option is named on
# standard error with exit 2. Sourced by each script:
#   . "$(dirname "$0")/convencion.sh"
#   scripts/convencion.sh -h|--help, -V|--version
#   convencion_comun "$1" || ...      # exits after -h/-V, else returns 1
#   convencion_desconocida "$1"       # the usage error, exit 2
#   convencion_un_argumento DIR "$@"  # exactly one argument, not an option
#   texto "MESSAGE"; textof "FORMAT" ARGUMENT...  # a message in the user's language (po/)
# A script installed under another name (grabar_puente.sh as ruzi-grabar-puente) sets
# convencion_fuente to its own name first: its help then names it as it was run. The
# installed copy of this file (libexec/ruzi/) carries the version, where no CMakeLists.txt is.

convencion_nombre=$(basename "$0")
convencion_fuente=${convencion_fuente:-$convencion_nombre}
convencion_version_instalada="@PROJECT_VERSION@"

# The scripts' messages in the user's language, as the tools' (gettext, domain ruzi): the
# catalogue of the install beside the script (../share/locale), else the checkout's build
# tree ($RUZI_BUILD, else build/), else the system's. English where gettext is missing.
convencion_catalogo=${TEXTDOMAINDIR:-}
if [ -z "$convencion_catalogo" ]; then
  for convencion_locale in "$(dirname "$0")/../share/locale" "${RUZI_BUILD:-$(dirname "$0")/../build}/share/locale"; do
    if [ -d "$convencion_locale" ]; then
      convencion_catalogo=$convencion_locale
      break
    fi
  done
fi
# texto MSGID: the message, translated (no newline added).
texto() {
  if command -v gettext >/dev/null 2>&1; then
    TEXTDOMAIN=ruzi TEXTDOMAINDIR=${convencion_catalogo:-/usr/share/locale} gettext "$1"
  else
    printf '%s' "$1"
  fi
}
# textof FORMAT ARGUMENT...: printf with the translated FORMAT (no newline added).
textof() {
  convencion_formato=$(texto "$1")
  shift
  # shellcheck disable=SC2059
  printf "$convencion_formato" "$@"
}
# "Run 'NAME --help' for usage." on standard error.
convencion_pista() { echo "$(textof "Run '%s --help' for usage." "$convencion_nombre")" >&2; }

convencion_version() {
  case $convencion_version_instalada in
    @*) sed -n 's/^project([A-Za-z0-9_]* VERSION \([0-9][0-9.]*\).*/\1/p' \
          "$(dirname "$0")/../CMakeLists.txt" | head -n 1 ;;
    *) echo "$convencion_version_instalada" ;;
  esac
}

# The help, in the tools' layout: "usage:" and the header's command lines (those that
# start with the script's path), then the rest of the header comment (from line 2 to the
# first line that is not a comment; the licence's SPDX line is not help). Installed under
# another name, that name starts them.
convencion_ayuda() {
  awk -v nombre="$convencion_nombre" -v fuente="$convencion_fuente" '
    NR == 1 && /^#!/ { next }
    /^# SPDX-License-Identifier:/ { next }
    /^#/ {
      sub(/^# ?/, "")
      linea = $0
      sub(/^ +/, "", linea)
      if (index(linea, "scripts/" fuente) == 1 || index(linea, fuente) == 1) {
        if (nombre != fuente) {
          sub(/^(scripts\/)?[^ ]+/, "", linea)
          linea = nombre linea
        }
        usos[++n] = linea
      } else {
        resto[++m] = $0
      }
      next
    }
    { exit }
    END {
      for (i = 1; i <= n; i++) print (i == 1 ? "usage: " : "       ") usos[i]
      for (i = 1; i <= m; i++) print resto[i]
    }' "$0"
}

convencion_comun() {
  case "${1:-}" in
    -h|--help) convencion_ayuda; exit 0 ;;
    -V|--version) echo "$convencion_nombre $(convencion_version)"; exit 0 ;;
  esac
  return 1
}

convencion_desconocida() {
  case "$1" in
    -*) echo "$convencion_nombre: $(textof "unknown option '%s'" "$1")" >&2 ;;
    *) echo "$convencion_nombre: $(textof "unexpected argument '%s'" "$1")" >&2 ;;
  esac
  convencion_pista
  exit 2
}

# A missing argument, named as the header's usage line names it.
convencion_falta() { # NAME
  echo "$convencion_nombre: $(textof "missing %s" "$1")" >&2
  convencion_pista
  exit 2
}

# A script that takes one argument and no options: -h/-V answered, anything else a
# usage error.
convencion_un_argumento() { # NAME, the script's arguments
  convencion_comun "${2:-}" || true
  case "${2:-}" in
    "") convencion_falta "$1" ;;
    -*) convencion_desconocida "$2" ;;
  esac
  [ $# -le 2 ] || convencion_desconocida "$3"
}

# An option's value: present, else a usage error naming the option.
convencion_valor() { # option, number of arguments left after it
  if [ "$2" -lt 1 ]; then
    echo "$convencion_nombre: $(textof "option '%s' needs a value" "$1")" >&2
    convencion_pista
    exit 2
  fi
}

# Run itself (not sourced): it answers -h and -V as the scripts do, and says what it is.
if [ "$convencion_nombre" = convencion.sh ]; then
  convencion_comun "${1:-}" || true
  [ -z "${1:-}" ] && { convencion_ayuda; exit 0; }
  convencion_desconocida "$1"
fi
