#!/usr/bin/env bash
# The module exports exactly getapiversion and init, and takes no allocation
# operator from the process that loads it.
set -eu
module=$1
exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "getapiversion init " ]; then
  echo "unexpected exports: $exports"
  exit 1
fi
imported=$(nm -D --undefined-only "$module" | awk '{print $2}' | grep -E '^_Zn[wa]|^_Zd[la]' || true)
if [ -n "$imported" ]; then
  echo "allocation operators taken from the loading process: $imported"
  exit 1
fi
echo "exports: $exports"
