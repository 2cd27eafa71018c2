#!/usr/bin/env bash
# Installed files as a host programmer meets them, wherever they were put (an
# install prefix, a Debian package unpacked): the README's example built
# against them with find_package(micblender) and with pkg-config (plain,
# --static, and with the allocation operators), every installed header
# included alone as <micblender/...>, and a program that defines its own
# PkgConfig::SDL (zlib under SDL's name) before finding the package and calls
# the library's SDL and ENet parts, and one that asks the version. Every build of the example must mount a
# corpus zip and read a member and a gzip file as the corpus manifest says,
# and only the builds that ask for the operators may define them.
# pkg-config's compile flags are the package's include folder alone.
# Usage: package_consumer.sh PREFIX CORPUSDIR CXX "CXXFLAGS" "LDFLAGS"
# PREFIX is where include/ lies (/usr inside an unpacked package).
set -euo pipefail
prefix=$1 corpus=$2 cxx=$3 cxxflags=$4 ldflags=$5
source=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(micblender VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$1"
  exit 1
}

# The example is the README's C++ block.
awk '/^```cpp$/ {on = 1; next} on && /^```$/ {exit} on {print}' "$source/README.md" >"$work/example.cpp"
grep -q mountarchive "$work/example.cpp" || fail "README.md: no example found"
grep -q '^#include <micblender/shared/' "$work/example.cpp" || fail "README.md: the example does not include <micblender/shared/...>"

[ ! -e "$prefix/include/micblender/shared/zlibversion.h" ] || fail "an internal header, zlibversion.h, is installed"
headers=$(cd "$prefix/include" && find micblender -name '*.h' | sort)
for folder in mod platform plugin shared; do
  grep -q "^micblender/$folder/" <<<"$headers" || fail "no header installed in include/micblender/$folder"
done
# One source per installed header, which includes it alone.
mkdir "$work/headers"
for header in $headers; do
  echo "#include <$header>" >"$work/headers/$(echo "$header" | tr / _).cpp"
done

# The CMake package, found twice as two parts of a project would; each
# header through the target that gives its folder.
mkdir "$work/cmake"
cat >"$work/cmake/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.18)
project(example LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(micblender $version EXACT REQUIRED)
find_package(micblender REQUIRED)
add_executable(example ../example.cpp)
target_link_libraries(example PRIVATE micblender::shared)
add_executable(example-allocation ../example.cpp)
target_link_libraries(example-allocation PRIVATE micblender::shared micblender::allocation)
file(GLOB headers ../headers/*.cpp)
add_library(headers OBJECT \${headers})
target_link_libraries(headers PRIVATE micblender::shared)
target_include_directories(headers PRIVATE \$<TARGET_PROPERTY:micblender::module,INTERFACE_INCLUDE_DIRECTORIES>)
file(GENERATE OUTPUT module.txt CONTENT "\$<TARGET_FILE:micblender::module>")
END
# A program whose own PkgConfig::SDL is another library: the package must
# still link its own SDL and ENet.
cat >"$work/clash.cpp" <<'END'
#include <micblender/shared/packing.h>
#include <micblender/shared/rwops.h>

// SDL 1.2's call, declared here: this program has no SDL headers of its own.
extern "C" void SDL_FreeRW(SDL_RWops *area);

int main()
{
    // makerwops calls SDL_AllocRW; enlargepacket calls enet_packet_resize
    // when the writer has a packet, and this one has none.
    SDL_RWops *record = makerwops(nullptr);
    if (!record)
        return 1;
    SDL_FreeRW(record);
    uchar bytes[8];
    packetwriter w(bytes, sizeof bytes);
    enlargepacket(w, 1);
    writeunsigned(w, 300);
    return w.pos == 2 ? 0 : 1;
}
END
mkdir "$work/clash"
cat >"$work/clash/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.18)
project(clash LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET zlib)
find_package(micblender REQUIRED)
add_executable(clash ../clash.cpp)
target_link_libraries(clash PRIVATE micblender::shared PkgConfig::SDL)
add_executable(example ../example.cpp)
target_link_libraries(example PRIVATE PkgConfig::SDL micblender::shared)
END
for project in cmake clash; do
  cmake -S "$work/$project" -B "$work/$project/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    >"$work/$project.log" 2>&1 || { cat "$work/$project.log"; exit 1; }
  ninja -C "$work/$project/build" >"$work/$project.ninja.log" 2>&1 || { cat "$work/$project.ninja.log"; exit 1; }
done
"$work/clash/build/clash" || fail "clash: the program with its own PkgConfig::SDL failed"
module=$(cat "$work/cmake/build/module.txt")
case "$module" in
"$prefix"/*) [ -f "$module" ] || fail "micblender::module: $module is not there" ;;
*) fail "micblender::module lies outside the prefix: $module" ;;
esac

pcdir=$(dirname "$(find "$prefix" -name micblender.pc)")
export PKG_CONFIG_PATH=$pcdir
for name in micblender micblender-allocation; do
  got=$(pkg-config --modversion $name)
  [ "$got" = "$version" ] || fail "$name.pc: version $got, the project's is $version"
done
[ -f "$(pkg-config --variable=moduledir micblender)/$(basename "$module")" ] ||
  fail "micblender.pc: the module is not in moduledir"
# Nothing but the include folder; pkg-config leaves out /usr/include itself.
cflags=$(pkg-config --cflags micblender | sed 's/ *$//')
case "$(readlink -f "$prefix/include")" in
/usr/include) expected="" ;;
*) expected="-I$(pkg-config --variable=includedir micblender)" ;;
esac
[ "$cflags" = "$expected" ] || fail "pkg-config --cflags micblender: '$cflags', expected '$expected'"
for header in $headers; do
  # shellcheck disable=SC2046,SC2086 # the flags are lists of words
  # the warnings a host programmer's own build may turn into errors
  echo "#include <$header>" | $cxx -std=c++17 $cxxflags -Wall -Wextra -Wshadow -Wpedantic -Werror \
    -x c++ -fsyntax-only - $(pkg-config --cflags micblender) ||
    fail "<$header> does not compile alone with pkg-config's flags and every warning an error"
done
# shellcheck disable=SC2046,SC2086
$cxx -std=c++17 $cxxflags "$work/example.cpp" -o "$work/example-pc" $(pkg-config --cflags --libs micblender) $ldflags
# shellcheck disable=SC2046,SC2086
$cxx -std=c++17 $cxxflags "$work/example.cpp" -o "$work/example-pc-static" \
  $(pkg-config --static --cflags --libs micblender) $ldflags
# shellcheck disable=SC2046,SC2086
$cxx -std=c++17 $cxxflags "$work/example.cpp" -o "$work/example-pc-allocation" \
  $(pkg-config --cflags --libs micblender-allocation) $ldflags

# The installed header's version and the linked library's, both the project's.
cat >"$work/version.cpp" <<'END'
#include <cstdio>

#include <micblender/shared/version.h>

int main()
{
    printf("%s %s\n", MICBLENDER_VERSION_STRING, micblenderversion());
}
END
# shellcheck disable=SC2046,SC2086
$cxx -std=c++17 $cxxflags "$work/version.cpp" -o "$work/version" $(pkg-config --cflags --libs micblender) $ldflags
got=$("$work/version")
[ "$got" = "$version $version" ] || fail "version: header and call say $got, the project's is $version"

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
for program in cmake/build/example cmake/build/example-allocation clash/build/example example-pc \
  example-pc-static example-pc-allocation; do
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
[ $status -eq 0 ] && echo "consumer: found by CMake (also beside a PkgConfig::SDL of its own) and pkg-config, every header alone, the example read the archive and the gzip file"
exit $status
