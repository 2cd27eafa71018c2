#!/usr/bin/env bash
# The main job: builds the module and checks it the way a host meets it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/main.configure.log 2>&1 ||
  { cat build/main.configure.log; exit 1; }
ninja -C build/main >build/main.build.log 2>&1 || { tail -n 60 build/main.build.log; exit 1; }
echo "module: build/main/micblender.64bit.so"
bash tests/module_symbols.sh build/main/micblender.64bit.so
build/main/tests/module_allocation_test --gtest_brief=1
