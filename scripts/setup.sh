#!/usr/bin/env bash
# Installs what a command needs from Debian's packages. Run as root (or
# with sudo available); quick when everything is there already.
#   setup.sh demo   what scripts/demo.sh builds and runs
#   setup.sh test   that and what scripts/test.sh needs besides (the default)
set -euo pipefail

demo=(
  # toolchain
  build-essential cmake ninja-build pkg-config binutils
  # libraries the module, the library and the host use (the host's console
  # editing and its --wav files: libedit, libsndfile)
  portaudio19-dev libsdl1.2-dev zlib1g-dev libenet-dev libspeexdsp-dev libedit-dev libsndfile1-dev
  # the private sound server, the microphone's sounds, their levels and the
  # latency probe
  libasound2-plugins pulseaudio pulseaudio-utils libpulse-dev espeak-ng sox python3
  # scripts/deb.sh: dpkg-shlibdeps and dpkg-buildflags
  dpkg-dev
)
test=(
  # the second compiler (its sanitizer and fuzzer runtimes follow below)
  clang
  # tests and benchmarks; sox's FLAC and Ogg Vorbis writers for the host's
  # --wav tests; the API reference from the public headers
  googletest libgtest-dev libbenchmark-dev libzip-dev libsox-fmt-base doxygen
  # the writers of the big corpus files (scripts/corpus.py) and the tools
  # that check what the library writes
  zip gzip pigz alsa-utils
  # the Windows build: cross toolchain, Windows zlib, Wine to run the tests,
  # Debian's table of its releases to find the next one's (dpkg-source, in
  # dpkg-dev above, unpacks the dependencies' Debian sources), unzip to
  # check the players' package
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 distro-info-data unzip
  # the Debian packages' checks: lintian, and man for their manual page
  lintian man-db
  # the reader of the Windows files' version resource
  python3-pefile
  # the private JACK server and its metronome, a microphone that records
  # only in its own format (tests/fixtures/jackserver.sh)
  jackd2
)

mode=${1:-test}
case "$mode" in
demo) packages=("${demo[@]}") ;;
test) packages=("${demo[@]}" "${test[@]}") ;;
*)
  echo "usage: setup.sh [demo|test]" >&2
  exit 2
  ;;
esac

updated=no
install() { # the packages of those given that are not installed yet
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ $updated = no ]; then
    $sudo apt-get update -q
    updated=yes
  fi
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

install "${packages[@]}"
[ "$mode" = test ] || exit 0
# The sanitizer and fuzzer runtimes of the clang just installed: Debian
# names the package after clang's major version.
major=$(clang -dumpversion | cut -d. -f1)
[ -n "$major" ] || { echo "setup: cannot tell clang's version" >&2; exit 1; }
install "libclang-rt-$major-dev"
