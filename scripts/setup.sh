#!/usr/bin/env bash
# Installs what the project needs from Debian's packages. Run as root (or
# with sudo available); quick when everything is there already.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev binutils
  # libraries the module and the library use
  portaudio19-dev libsdl1.2-dev zlib1g-dev libenet-dev libspeexdsp-dev
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev libzip-dev
  # the writers of the big corpus files (scripts/corpus.py)
  zip gzip pigz python3
  # virtual sound devices and the tools the tests drive
  alsa-utils libasound2-plugins pulseaudio pulseaudio-utils libpulse-dev espeak-ng sox
  # the Windows build: cross toolchain, Windows zlib, Wine to run the tests,
  # dpkg-source to unpack the dependencies' Debian sources
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev
)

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
