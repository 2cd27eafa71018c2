#!/usr/bin/env bash
# The module exports exactly getapiversion and init, and takes no allocation
# operator from the process that loads it. An ELF module is read with nm, a
# Windows DLL with the mingw objdump: its export table, and the DLLs it
# imports from, which must all be the system's (the rest is linked in).
set -eu
module=$1
case "$module" in
*.dll)
  dump=$(x86_64-w64-mingw32-objdump -p "$module")
  exports=$(echo "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^\t\[/ {print $NF; next} on {on = 0}' |
    sort | tr '\n' ' ')
  imported=$(echo "$dump" | awk '/DLL Name:/ {print tolower($3)}' |
    grep -vE '^(kernel32|user32|gdi32|shell32|advapi32|ole32|oleaut32|winmm|dsound|msvcrt|ws2_32)\.dll$' || true)
  what="DLLs that are not the system's"
  ;;
*)
  exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
  imported=$(nm -D --undefined-only "$module" | awk '{print $2}' | grep -E '^_Zn[wa]|^_Zd[la]' || true)
  what="allocation operators taken from the loading process"
  ;;
esac
if [ "$exports" != "getapiversion init " ]; then
  echo "unexpected exports: $exports"
  exit 1
fi
if [ -n "$imported" ]; then
  echo "$what: $imported"
  exit 1
fi
echo "exports: $exports"
