#!/usr/bin/env bash
# The installed package: `cmake --install` of the build tree into a
# temporary prefix; the installed host must report the project's version and
# load the installed module, and package_consumer.sh builds the README's
# example and the other programs against the prefix.
# Usage: package_test.sh BUILDDIR CORPUSDIR CXX "CXXFLAGS" "LDFLAGS"
set -euo pipefail
build=$1 corpus=$2 cxx=$3 cxxflags=$4 ldflags=$5
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(micblender VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
module=$(find "$prefix" -name 'micblender.64bit.so')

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

bash "$here/package_consumer.sh" "$prefix" "$corpus" "$cxx" "$cxxflags" "$ldflags"
