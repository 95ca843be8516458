#!/bin/sh
# SPDX-License-Identifier: MIT
# A usage error said in the user's words: the command fails and its standard error holds
# the text.
#   dice.sh OUT TEXT COMMAND [ARGUMENTS...]
salida=$1 texto=$2
shift 2
if "$@" 2>"$salida"; then
  echo "FAIL: $* succeeded"
  exit 1
fi
grep -qF -- "$texto" "$salida" || { cat "$salida"; exit 1; }
