#!/usr/bin/env bash
# The package for players, micblender-<version>-win64.zip, and beside it the
# source that goes with it, micblender-<version>-source.zip; the version read
# from the top CMakeLists.txt.
#   package.sh [BUILDDIR [DIRECTORY]]
# packages micblender.64bit.dll and micblender-host.exe from BUILDDIR
# (default: build/windows, both built first by scripts/windows/test.sh's
# steps without the tests) into DIRECTORY (default: BUILDDIR) and prints the
# two zips' paths.
#
# The players' zip: the DLL, the host to try the microphone with, the
# player's README, the licence and the notices of the libraries the two
# files contain. The source zip: the project's source at the commit checked
# out (git archive) and the Debian source packages the cross build used
# (build/windows-deps/sources, from scripts/windows/setup.sh), so that both
# are offered from one place, as SDL 1.2's licence asks of a statically
# linked SDL.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -nE 's/^project\(micblender VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "package: no version in $top/CMakeLists.txt" >&2; exit 1; }
sources=$top/build/windows-deps/sources

build=${1:-}
if [ -z "$build" ]; then
  build=$top/build/windows
  bash "$top/scripts/windows/setup.sh"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/x86_64-w64-mingw32.cmake" \
    -DMICBLENDER_WERROR=ON -DMICBLENDER_BENCH=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
  ninja -C "$build" micblender micblender-host >"$build.build.log" 2>&1 || { tail -n 60 "$build.build.log"; exit 1; }
fi
build=$(cd "$build" && pwd)
for file in micblender.64bit.dll micblender-host.exe; do
  [ -f "$build/$file" ] || { echo "package: no $build/$file" >&2; exit 1; }
done
[ -d "$sources" ] || { echo "package: no $sources (scripts/windows/setup.sh makes it)" >&2; exit 1; }
git -C "$top" rev-parse --verify -q HEAD >/dev/null || { echo "package: $top is not a git checkout" >&2; exit 1; }
commit=$(git -C "$top" rev-parse HEAD)
[ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] ||
  echo "package: the tree has changes not committed; the source zip holds commit $commit" >&2
out=$(cd "${2:-$build}" && pwd)

name=micblender-$version-win64
sourcename=micblender-$version-source
stage=$(mktemp -d "$out/package.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# The players' zip. Without their debugging sections; the build tree's files
# keep them for reading a report's addresses.
mkdir "$stage/$name"
for file in micblender.64bit.dll micblender-host.exe; do
  x86_64-w64-mingw32-strip --strip-debug -o "$stage/$name/$file" "$build/$file"
done
sed -e "s/@VERSION@/$version/g" -e "s/@SOURCEZIP@/$sourcename.zip/g" "$top/scripts/windows/package-readme.txt" \
  >"$stage/$name/README.txt"
cp "$top/LICENSE" "$stage/$name/LICENSE.txt"
# The notices: the players' account of the two files, then the licence
# texts of what they contain, as THIRD-PARTY-NOTICES holds them.
{
  sed -e "s/@SOURCEZIP@/$sourcename.zip/g" "$top/scripts/windows/package-notices.txt"
  printf '\n\n'
  # A section runs from its heading, a line underlined with "=", to the next.
  awk -v keep='^(PortAudio|SDL 1\\.2|speexdsp|mingw-w64 runtime|winpthreads|libgcc and libstdc\\+\\+|GNU Lesser General Public License)[ ,]' '
    { line[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        if (i < NR && line[i] != "" && line[i + 1] ~ /^=+$/)
          on = line[i] ~ keep
        if (on)
          print line[i]
      }
    }' "$top/THIRD-PARTY-NOTICES"
} >"$stage/$name/THIRD-PARTY-NOTICES.txt"
# Windows' own editors read the texts with its line ends.
sed -i 's/$/\r/' "$stage/$name"/*.txt
rm -f "$out/$name.zip"
(cd "$stage" && zip -q -X -r "$out/$name.zip" "$name")

# The source zip: the commit's files under micblender-<version>/, the Debian
# source packages under debian-sources/ as apt fetched them (dpkg-source -x
# unpacks each .dsc there), and a README.txt saying what is where.
mkdir "$stage/$sourcename" "$stage/$sourcename/debian-sources"
git -C "$top" archive --format=tar --prefix="micblender-$version/" "$commit" | tar -x -C "$stage/$sourcename"
find "$sources" -mindepth 2 -maxdepth 2 -type f -exec cp {} "$stage/$sourcename/debian-sources/" \;
{
  sed -e "s/@VERSION@/$version/g" -e "s/@COMMIT@/$commit/g" "$top/scripts/windows/package-source-readme.txt"
  (cd "$stage/$sourcename/debian-sources" && ls -- *.dsc | sed 's/^/  debian-sources\//')
} >"$stage/$sourcename/README.txt"
sed -i 's/$/\r/' "$stage/$sourcename/README.txt"
rm -f "$out/$sourcename.zip"
(cd "$stage" && zip -q -X -r "$out/$sourcename.zip" "$sourcename")
echo "$out/$name.zip"
echo "$out/$sourcename.zip"
