#!/bin/sh
# SPDX-License-Identifier: MIT
# The messages of the sources into one template:
#   extraer.sh OUT.pot GUIONES XGETTEXT [ARGUMENTS AND C++ SOURCES...]
# The C++ sources as the arguments say, then the shell sources listed in the file GUIONES
# (one a line), whose messages are the arguments of `texto` and `textof`
# (scripts/convencion.sh, the ruzi launcher).
pot=$1 guiones=$2
shift 2
"$@" --output="$pot" || exit 1
"$1" --language=Shell --keyword=texto --keyword=textof --add-comments=TRANSLATORS: --sort-by-file --join-existing \
  --msgid-bugs-address= \
  --files-from="$guiones" --output="$pot"
