#!/usr/bin/env bash
# The module exports exactly getapiversion and init, and takes no allocation
# operator from the process that loads it. An ELF module is read with nm, a
# Windows DLL with the mingw objdump: its export table, and the DLLs it
# imports from, which must be exactly the Windows DLLs that docs/windows.md names
# (the rest is linked in; PortAudio loads DirectSound's and WASAPI's helper
# DLLs itself when it runs).
set -eu
module=$1
case "$module" in
*.dll)
  dump=$(x86_64-w64-mingw32-objdump -p "$module")
  exports=$(echo "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^\t\[/ {print $NF; next} on {on = 0}' |
    sort | tr '\n' ' ')
  # "it imports only from Windows' own DLLs (KERNEL32, msvcrt, ...)"
  doc=$(dirname "$0")/../docs/windows.md
  named=$(tr '\n' ' ' <"$doc" | sed -nE "s/.*imports only from Windows' own DLLs \(([^)]*)\).*/\1/p" |
    tr -d ' ' | tr ',' '\n' | awk '{print tolower($0) ".dll"}' | sort -u | tr '\n' ' ')
  [ -n "$named" ] || { echo "docs/windows.md names no DLLs the module imports"; exit 1; }
  imports=$(echo "$dump" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')
  imported=
  [ "$imports" = "$named" ] || imported="$imports (docs/windows.md names $named)"
  what="DLLs imported"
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
