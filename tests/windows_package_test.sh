#!/usr/bin/env bash
# The package for players, made from the built DLL and unpacked: exactly its
# four files in one folder named with the project's version; the DLL in it
# exports exactly getapiversion and init and imports only Windows' own DLLs
# (module_symbols.sh); the README names the version and explains all nine
# console variables; the notices hold the licence of every library linked
# into the DLL.
set -eu
dll=$1
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
work=$(cd "$(mktemp -d "$(dirname "$dll")/windowspackage.XXXXXX")" && pwd)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$1"
  exit 1
}

version=$(sed -nE 's/^project\(micblender VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
name=micblender-$version-win64
zip=$(bash "$top/scripts/windows/package.sh" "$dll" "$work")
[ "$zip" = "$work/$name.zip" ] || fail "package at $zip, not $work/$name.zip"

unzip -q "$zip" -d "$work/unpacked"
files=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
expected="./$name/LICENSE.txt ./$name/README.txt ./$name/THIRD-PARTY-NOTICES.txt ./$name/micblender.64bit.dll "
[ "$files" = "$expected" ] || fail "files: $files; expected: $expected"

package=$work/unpacked/$name
bash "$here/module_symbols.sh" "$package/micblender.64bit.dll"

grep -q "micblender $version for 64-bit Windows" "$package/README.txt" || fail "README without the version $version"
for variable in start stop devices device mixratio srcgain mixgain prefill debug; do
  grep -qE "^  $variable +[a-z]" "$package/README.txt" || fail "README does not explain $variable"
done

for library in 'PortAudio' 'SDL 1.2' 'zlib for Windows' 'ENet' 'speexdsp' 'mingw-w64 runtime' 'winpthreads' \
  'libgcc and libstdc++'; do
  grep -q "^$library (Debian package" "$package/THIRD-PARTY-NOTICES.txt" || fail "no licence for $library"
done
grep -q '^GNU Lesser General Public License, version 2.1' "$package/THIRD-PARTY-NOTICES.txt" ||
  fail "no LGPL text for SDL 1.2"
echo "package: $name.zip: $files"
