#!/bin/sh
# SPDX-License-Identifier: MIT
# Every message of the sources as they are now has a translation in one language:
#   completa.sh LANG.po SCRATCH.pot GUIONES XGETTEXT [ARGUMENTS AND SOURCES...]
# (GUIONES: the shell sources, as extraer.sh takes them). Prints the messages that lack
# one (msgcmp) and fails then.
po=$1
shift
sh "$(dirname "$0")/extraer.sh" "$@" || exit 1
msgcmp "$po" "$1"
