#!/usr/bin/env bash
# Installs what a command needs from Debian's packages. Run as root (or
# with sudo available); quick when everything is there already.
#   setup.sh demo   what scripts/demo.sh builds and runs
#   setup.sh test   that and what scripts/test.sh needs besides (the default)
set -euo pipefail

demo=(
  # toolchain
  build-essential cmake ninja-build pkg-config binutils
  # libraries the module, the library and the host use
  portaudio19-dev libsdl1.2-dev zlib1g-dev libenet-dev libspeexdsp-dev
  # the private sound server, the microphone's sounds, their levels and the
  # latency probe
  libasound2-plugins pulseaudio pulseaudio-utils libpulse-dev espeak-ng sox python3
)
test=(
  # the second compiler and its sanitizer and fuzzer runtimes
  clang libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev libzip-dev
  # the writers of the big corpus files (scripts/corpus.py) and the tools
  # that check what the library writes
  zip gzip pigz alsa-utils
  # the Windows build: cross toolchain, Windows zlib, Wine to run the tests,
  # dpkg-source to unpack the dependencies' Debian sources, unzip to check
  # the players' package
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev unzip
)

case "${1:-test}" in
demo) packages=("${demo[@]}") ;;
test) packages=("${demo[@]}" "${test[@]}") ;;
*)
  echo "usage: setup.sh [demo|test]" >&2
  exit 2
  ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
