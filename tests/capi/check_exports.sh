#!/bin/sh
# Fails unless the shared library exports the C interface and nothing else.
# Usage: check_exports.sh path/to/libtovrin.so
set -eu
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//')

if [ -z "$symbols" ]; then
   echo "no exported symbols in $lib"
   exit 1
fi

stray=$(printf '%s\n' "$symbols" |
   grep -Ev '^(Module|Account|Call|Mixer|Subscription|Message|Dvc|Callback|Acc|Ini|Dest|Vdo|Subscr|Msg)_[A-Za-z0-9]+$|^GetErrorText$' || true)
if [ -n "$stray" ]; then
   echo "symbols outside the C interface:"
   printf '%s\n' "$stray"
   exit 1
fi

for required in Module_Create Module_Initialize Module_UnInitialize GetErrorText Callback_SetEventHandler \
   Call_SetVideoWindow Dvc_SetVideoParams Ini_GetDefault; do
   if ! printf '%s\n' "$symbols" | grep -qx "$required"; then
      echo "missing export: $required"
      exit 1
   fi
done
echo "exports ok"
