#!/usr/bin/env bash
# The installed package as a host programmer meets it: `cmake --install` of
# the build tree into a temporary prefix, then the README's example built
# against it with find_package(micblender) and with pkg-config, each once
# plain and once with the allocation operators. Every build must mount a
# corpus zip and read a member and a gzip file as the corpus manifest says,
# and only the builds that ask for the operators may define them. The
# installed host must load the installed module.
# Usage: package_test.sh BUILDDIR CORPUSDIR CXX "CXXFLAGS" "LDFLAGS"
set -euo pipefail
build=$1 corpus=$2 cxx=$3 cxxflags=$4 ldflags=$5
source=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(micblender VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The example is the README's C++ block.
awk '/^```cpp$/ {on = 1; next} on && /^```$/ {exit} on {print}' "$source/README.md" >"$work/example.cpp"
grep -q mountarchive "$work/example.cpp" || { echo "README.md: no example found"; exit 1; }

mkdir "$work/cmake"
cat >"$work/cmake/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.18)
project(example LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(micblender $version EXACT REQUIRED)
# again, as another part of a project would
find_package(micblender REQUIRED)
add_executable(example ../example.cpp)
target_link_libraries(example PRIVATE micblender::shared)
add_executable(example-allocation ../example.cpp)
target_link_libraries(example-allocation PRIVATE micblender::shared micblender::allocation)
file(GENERATE OUTPUT module.txt CONTENT "\$<TARGET_FILE:micblender::module>")
END
cmake -S "$work/cmake" -B "$work/cmake/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
ninja -C "$work/cmake/build" >"$work/ninja.log" 2>&1 || { cat "$work/ninja.log"; exit 1; }
module=$(cat "$work/cmake/build/module.txt")
case "$module" in
"$prefix"/*) [ -f "$module" ] || { echo "micblender::module: $module is not there"; exit 1; } ;;
*) echo "micblender::module lies outside the prefix: $module"; exit 1 ;;
esac
# The installed host reports the project's version and loads the installed
# module, not the build tree's (the dynamic loader names what it loads; SDL's
# dummy output needs no sound server; the system's sound libraries leave
# blocks behind that are not the host's).
got=$("$prefix/bin/micblender-host" --version)
[ "${got##* }" = "$version" ] || { echo "micblender-host --version: $got, the project's is $version"; exit 1; }
loaded=$(LD_DEBUG=files SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
  "$prefix/bin/micblender-host" --time 0 2>&1 >/dev/null |
  sed -n 's/.*file=\(.*micblender\.64bit\.so\) .*dynamically loaded.*/\1/p')
loaded=${loaded%%$'\n'*}
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$module")" ] ||
  { echo "the installed host loaded ${loaded:-no module}, not $module"; exit 1; }

pcdir=$(dirname "$(find "$prefix" -name micblender.pc)")
export PKG_CONFIG_PATH=$pcdir
for name in micblender micblender-allocation; do
  got=$(pkg-config --modversion $name)
  [ "$got" = "$version" ] || { echo "$name.pc: version $got, the project's is $version"; exit 1; }
done
[ -f "$(pkg-config --variable=moduledir micblender)/$(basename "$module")" ] ||
  { echo "micblender.pc: the module is not in moduledir"; exit 1; }
# shellcheck disable=SC2046,SC2086 # the flags are lists of words
$cxx -std=c++17 $cxxflags "$work/example.cpp" -o "$work/example-pc" $(pkg-config --cflags --libs micblender) $ldflags
# shellcheck disable=SC2046,SC2086
$cxx -std=c++17 $cxxflags "$work/example.cpp" -o "$work/example-pc-allocation" \
  $(pkg-config --cflags --libs micblender-allocation) $ldflags

# What the example must print: the member's bytes, then the gzip member's.
expect() { # file, member: "size sha256" from the manifest
  awk -F '\t' -v f="$1" -v m="$2" '$1 == f && $2 == m {print $4, $5}' "$corpus/MANIFEST.tsv"
}
read -r membersize membersum < <(expect infozip-mixed.zip packages/base/a.cfg)
read -r gzipsize gzipsum < <(expect gzip-named.gz "(first member)")

# The global allocation operators a file defines.
operators() {
  nm --defined-only "$1" 2>/dev/null | awk '$3 ~ /^_Z(nw|na|dl|da)/ {print $3}'
}
status=0
library=$(find "$prefix" -name libmicblendershared.a)
[ -z "$(operators "$library")" ] || { echo "libmicblendershared.a defines allocation operators"; status=1; }
for program in cmake/build/example cmake/build/example-allocation example-pc example-pc-allocation; do
  defined=$(operators "$work/$program")
  case "$program" in
  *-allocation) [ -n "$defined" ] || { echo "$program: asked for the allocation operators, has none"; status=1; } ;;
  *) [ -z "$defined" ] || { echo "$program: defines allocation operators it did not ask for:" $defined; status=1; } ;;
  esac
  if ! "$work/$program" "$corpus/infozip-mixed.zip" packages/base/a.cfg "$corpus/gzip-named.gz" >"$work/out"; then
    echo "$program: failed"
    status=1
    continue
  fi
  got=$(head -c "$membersize" "$work/out" | sha256sum | cut -d' ' -f1)
  [ "$got" = "$membersum" ] || { echo "$program: the member's bytes differ"; status=1; }
  got=$(tail -c +"$((membersize + 1))" "$work/out" | sha256sum | cut -d' ' -f1)
  [ "$got" = "$gzipsum" ] || { echo "$program: the gzip member's bytes differ"; status=1; }
  [ "$(stat -c %s "$work/out")" -eq "$((membersize + gzipsize))" ] || { echo "$program: output length"; status=1; }
done
[ $status -eq 0 ] && echo "package: installed, found by CMake and pkg-config, example read the archive and the gzip file"
exit $status
