#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix, build/wine:
# 64-bit, headless and quiet, with a home of its own so that the folders the
# programs see (documents, temporary files) lie in the build tree. The Windows
# tests run through this.
#   wine.sh program.exe args...   runs the program
#   wine.sh --stop                ends the session's Wine processes
# The first run starts a session (and makes the prefix on first use) that
# lasts a minute past the last program. Wine's background processes (desktop,
# services) outlive the program that started them and keep its standard
# output and error: so the program writes to files, relayed as they grow,
# and the caller's pipes close when the program ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
base=$top/build/wine
export WINEPREFIX=$base/prefix WINEARCH=win64 HOME=$base/home
export WINEDEBUG=${WINEDEBUG:--all}
# no Mono or Gecko to install, no window
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Debian's wine64 package keeps the 64-bit loader in /usr/lib/wine: wine64
# in bookworm, wine in the Wine releases that dropped the separate 64-bit
# loader; elsewhere it is on the PATH.
wine=
for candidate in /usr/lib/wine/wine64 /usr/lib/wine/wine "$(command -v wine64 || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine=$candidate
    break
  fi
done
[ -n "$wine" ] || { echo "wine.sh: no 64-bit Wine loader found (scripts/setup.sh test installs wine64)" >&2; exit 1; }
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=$(command -v wineserver || true)
[ -n "$server" ] || { echo "wine.sh: no wineserver beside $wine" >&2; exit 1; }

if [ "${1:-}" = --stop ]; then
  [ -d "$WINEPREFIX" ] || exit 0
  "$server" -k 2>/dev/null || true
  exec "$server" -w
fi

mkdir -p "$HOME" "$WINEPREFIX"
(
  flock 9
  # starting the server fails when the session is already there
  if "$server" -p60 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot --init </dev/null >"$base/wineboot.log" 2>&1 9>&-
  fi
) 9>"$base/lock"
# The program's own ALSA configuration, empty until its virtual sound
# devices are written into it (tests/fixtures/virtualdevices.h), unless the
# caller names one in MICBLENDER_WINE_ALSA_CONFIG.
mkdir -p "$base/alsa"
ownconfig=$(mktemp "$base/alsa/XXXXXX.conf")
export ALSA_CONFIG_PATH=${MICBLENDER_WINE_ALSA_CONFIG:-$ownconfig}
output=$(mktemp "$base/output.XXXXXX")
errors=$(mktemp "$base/errors.XXXXXX")
"$wine" "$@" >"$output" 2>"$errors" &
program=$!
trap 'kill $program 2>/dev/null' INT TERM
tail -q -n +1 -s 0.05 --pid=$program -f "$output" &
tail -q -n +1 -s 0.05 --pid=$program -f "$errors" >&2 &
status=0
wait $program || status=$?
wait
rm -f "$output" "$errors" "$ownconfig"*
exit $status
