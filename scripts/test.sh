#!/usr/bin/env bash
# Builds and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (g++), the threaded audio tests under
# ThreadSanitizer (clang, which builds every test too, so both compilers see
# all the code), the fuzz targets with libFuzzer over their seeds
# and for a bounded time (clang), a plain build with the benchmarks and a
# one-minute soak of the host through a private sound server, and the
# Windows build (mingw-w64) with its tests under Wine; and the demo's
# measurement on the plain build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

# JOBS: how many compile jobs and tests run at once (default: every processor)
export JOBS=${JOBS:-$(nproc)}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

configure() { # dir, then cmake options
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DMICBLENDER_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
  ninja -C "$dir" -j "$JOBS" >"$dir.build.log" 2>&1 || { tail -n 60 "$dir.build.log"; exit 1; }
}
mkdir -p build

echo "== plain build (g++), benchmarks compiled"
configure build/main -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DMICBLENDER_TESTS=ON -DMICBLENDER_BENCH=ON

echo "== the demo's measurement on the plain build: both levels within 0.5 dB of the blend, a latency"
demo=0
bash scripts/demo.sh --measure build/main || demo=$?
case $demo in
  0) ;;
  2) echo "demo skipped: PulseAudio cannot run here" ;;
  *) exit 1 ;;
esac

echo "== API reference (Doxygen): every public name documented"
ninja -C build/main docs >build/main.docs.log 2>&1 || { cat build/main.docs.log; exit 1; }

echo "== the long drift runs through a private sound server, in real time (plain build)"
(cd build/main && ctest --output-on-failure -L long)

echo "== the Debian packages (scripts/deb.sh), unpacked, their host run and the library built against"
(cd build/main && ctest --output-on-failure -L deb)

echo "== soak: one minute of the host through a private sound server (bench/soak.sh runs it longer)"
soak=0
bash bench/soak.sh --seconds 60 --dir build/soak || soak=$?
case $soak in
  0) ;;
  2) echo "soak skipped: PulseAudio cannot run here" ;;
  *) exit 1 ;;
esac

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (g++): every test"
configure build/asan -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DMICBLENDER_SANITIZE=address -DMICBLENDER_BENCH=OFF
(cd build/asan && ctest --output-on-failure -j "$JOBS")

echo "== ThreadSanitizer (clang): every test built, the audio tests run"
configure build/tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DMICBLENDER_SANITIZE=thread -DMICBLENDER_BENCH=OFF
(cd build/tsan && ctest --output-on-failure -j "$JOBS" -L audio)

echo "== libFuzzer (clang): seeds replayed, then fuzzed for a bounded time"
configure build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DMICBLENDER_FUZZ=ON -DMICBLENDER_SANITIZE=address
(cd build/fuzz && ctest --output-on-failure -j "$JOBS" -L fuzz)

echo "== Windows (mingw-w64): the DLL, every test under Wine"
bash scripts/windows/test.sh
