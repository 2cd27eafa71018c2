#!/usr/bin/env bash
# The Debian packages for Linux players and programmers: builds a tree for
# /usr (the library directory Debian's, lib/<multiarch>) without the tests
# and benchmarks, with Debian's build flags (dpkg-buildflags), and runs
# `cpack -G DEB` in it (cmake/debian.cmake), which
# writes micblender_<version>_<arch>.deb and micblender-dev_<version>_<arch>.deb
# there; prints their paths.
#   deb.sh [BUILDDIR]   (default build/deb; CC and CXX choose the compilers)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
command -v dpkg-shlibdeps >/dev/null ||
  { echo "deb: no dpkg-shlibdeps (dpkg-dev; scripts/setup.sh demo installs it)" >&2; exit 1; }
dir=${1:-$top/build/deb}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# Debian's compiler and linker flags with all of its hardening (bindnow and
# fortify among them; DEB_BUILD_MAINT_OPTIONS chooses otherwise), read in
# the source's folder, which they map to "." in what the compiler writes.
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
buildflag() { (cd "$top" && dpkg-buildflags --get "$1"); }
cppflags=$(buildflag CPPFLAGS) ldflags=$(buildflag LDFLAGS)
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DMICBLENDER_WERROR=ON \
  -DCMAKE_C_FLAGS="$(buildflag CFLAGS) $cppflags" -DCMAKE_CXX_FLAGS="$(buildflag CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DMICBLENDER_TESTS=OFF -DMICBLENDER_BENCH=OFF >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
ninja -C "$dir" -j "${JOBS:-$(nproc)}" >"$dir.build.log" 2>&1 || { tail -n 60 "$dir.build.log"; exit 1; }
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB) >"$dir.cpack.log" 2>&1 || { cat "$dir.cpack.log"; exit 1; }
ls "$dir"/*.deb
