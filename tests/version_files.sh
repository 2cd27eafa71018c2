#!/usr/bin/env bash
# The project's version (the top CMakeLists.txt's project() line) in each
# built file: as text, where `strings` finds it, and in a Windows file's
# version resource as well (versioninfo.py).
# Usage: version_files.sh FILE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(micblender VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
status=0
windows=()
for file in "$@"; do
  strings -a "$file" | grep -wF "$version" >/dev/null || { echo "$file: no text $version"; status=1; }
  case "$file" in
  *.dll | *.exe) windows+=("$file") ;;
  esac
done
if [ ${#windows[@]} -gt 0 ]; then
  # Debian's interpreter, the one python3-pefile is installed for
  /usr/bin/python3 "$here/versioninfo.py" "$version" "${windows[@]}" || status=1
fi
[ $status -eq 0 ] && echo "version $version in $*"
exit $status
