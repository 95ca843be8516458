#!/bin/sh
# Every message of the sources as they are now has a translation in one language:
#   completa.sh LANG.po SCRATCH.pot XGETTEXT [ARGUMENTS AND SOURCES...]
# Prints the messages that lack one (msgcmp) and fails then.
po=$1 pot=$2
shift 2
"$@" --output="$pot" || exit 1
msgcmp "$po" "$pot"
