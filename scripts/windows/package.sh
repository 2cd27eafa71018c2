#!/usr/bin/env bash
# The package for players: micblender-<version>-win64.zip with the DLL, the
# player's README and the licence texts, the version read from the top
# CMakeLists.txt.
#   package.sh [DLL [DIRECTORY]]
# packages the DLL given (default: build/windows/micblender.64bit.dll, built
# first by scripts/windows/test.sh's steps without the tests) into DIRECTORY
# (default build/windows) and prints the zip's path.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -nE 's/^project\(micblender VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "package: no version in $top/CMakeLists.txt" >&2; exit 1; }

dll=${1:-}
if [ -z "$dll" ]; then
  dir=$top/build/windows
  bash "$top/scripts/windows/setup.sh"
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/x86_64-w64-mingw32.cmake" \
    -DMICBLENDER_WERROR=ON -DMICBLENDER_BENCH=OFF >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
  ninja -C "$dir" micblender >"$dir.build.log" 2>&1 || { tail -n 60 "$dir.build.log"; exit 1; }
  dll=$dir/micblender.64bit.dll
fi
[ -f "$dll" ] || { echo "package: no $dll" >&2; exit 1; }
out=$(cd "${2:-$top/build/windows}" && pwd)

name=micblender-$version-win64
stage=$(mktemp -d "$out/package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
# without its debugging sections; the build tree's DLL keeps them for
# reading a report's addresses
x86_64-w64-mingw32-strip --strip-debug -o "$stage/$name/micblender.64bit.dll" "$dll"
sed "s/@VERSION@/$version/g" "$top/scripts/windows/package-readme.txt" >"$stage/$name/README.txt"
cp "$top/LICENSE" "$stage/$name/LICENSE.txt"
cp "$top/THIRD-PARTY-NOTICES" "$stage/$name/THIRD-PARTY-NOTICES.txt"
# Windows' own editors read the texts with its line ends.
sed -i 's/$/\r/' "$stage/$name"/*.txt
rm -f "$out/$name.zip"
(cd "$stage" && zip -q -X -r "$out/$name.zip" "$name")
echo "$out/$name.zip"
