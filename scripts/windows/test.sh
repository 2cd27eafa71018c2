#!/usr/bin/env bash
# The Windows build: cross-builds the module and the test programs with
# mingw-w64 into build/windows (warnings are errors) and runs the tests under
# Wine, in one Wine session that ends with the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/windows/setup.sh

dir=build/windows
cmake -S . -B $dir -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
  -DMICBLENDER_WERROR=ON -DMICBLENDER_BENCH=OFF >$dir.configure.log 2>&1 ||
  { cat $dir.configure.log; exit 1; }
ninja -C $dir -j "${JOBS:-$(nproc)}" >$dir.build.log 2>&1 || { tail -n 60 $dir.build.log; exit 1; }
echo "module: $dir/micblender.64bit.dll"

trap 'bash scripts/windows/wine.sh --stop' EXIT
(cd $dir && ctest --output-on-failure -j "${JOBS:-$(nproc)}")
