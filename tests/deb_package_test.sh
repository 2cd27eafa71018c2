#!/usr/bin/env bash
# The Debian packages as a player and a programmer get them: scripts/deb.sh
# builds them (in BUILDDIR/deb, with this build's compilers), and each is
# unpacked into a scratch root with dpkg -x. micblender must hold the module,
# the host and the documents and depend on the sound libraries the module
# loads (found by dpkg-shlibdeps); micblender-dev the library, the headers
# and the package files, and depend on micblender and the dependencies' -dev
# packages. The unpacked host reports the project's version and loads the
# unpacked module, both carry the version's text (stripped as they are),
# and package_consumer.sh builds the README's example and the other programs
# against the unpacked files. lintian finds no error and no warning in
# either package, no unpacked file names the build or the source folder,
# and man renders the manual page without a warning.
# Usage: deb_package_test.sh BUILDDIR CORPUSDIR CC CXX "CXXFLAGS" "LDFLAGS"
set -euo pipefail
build=$1 corpus=$2 cc=$3 cxx=$4 cxxflags=$5 ldflags=$6
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(micblender VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$1"
  exit 1
}

debs=$(CC=$cc CXX=$cxx bash "$here/../scripts/deb.sh" "$build/deb")
arch=$(dpkg --print-architecture)
runtime=$build/deb/micblender_${version}_$arch.deb
development=$build/deb/micblender-dev_${version}_$arch.deb
[ "$debs" = "$development"$'\n'"$runtime" ] || fail "deb.sh made $debs"

command -v lintian >/dev/null || fail "no lintian (scripts/setup.sh test installs it)"
# the informational tags shown too; as root it says so on standard error,
# which is no finding
lintian --display-info "$runtime" "$development" >"$work/lintian" 2>"$work/lintian.errors" || true
if grep -q '^[EW]: ' "$work/lintian"; then
  cat "$work/lintian"
  fail "lintian: errors or warnings in the packages"
fi

field() { dpkg-deb -f "$1" "$2"; }
depends() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//'; }
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
for deb in "$runtime" "$development"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "$deb: version $(field "$deb" Version)"
done
for depend in libportaudio2 libsdl1.2debian libspeexdsp1; do
  depends "$runtime" | grep -qE "^$depend( |$)" ||
    fail "micblender does not depend on $depend: $(field "$runtime" Depends)"
done
for depend in "micblender (= $version)" zlib1g-dev libsdl1.2-dev libenet-dev; do
  depends "$development" | grep -qxF "$depend" ||
    fail "micblender-dev does not depend on $depend: $(field "$development" Depends)"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for file in /usr/lib/$multiarch/micblender/micblender.64bit.so /usr/lib/$multiarch/micblender/micblender-host \
  /usr/bin/micblender-host /usr/share/doc/micblender/README.md /usr/share/doc/micblender/THIRD-PARTY-NOTICES; do
  contents "$runtime" | grep -qxF "$file" || fail "micblender lacks $file"
done
! contents "$runtime" | grep -q '^/usr/include/' || fail "micblender holds headers"
developmentfiles=$(contents "$development")
for file in /usr/lib/$multiarch/libmicblendershared.a /usr/include/micblender/shared/zip.h \
  /usr/include/micblender/shared/version.h /usr/lib/$multiarch/cmake/micblender/micblenderConfig.cmake \
  /usr/lib/$multiarch/pkgconfig/micblender.pc /usr/share/doc/micblender-dev/html/index.html; do
  # listed once: grep -q leaving early would break dpkg-deb's pipe
  grep -qxF "$file" <<<"$developmentfiles" || fail "micblender-dev lacks $file"
done
! grep -q '\.so$' <<<"$developmentfiles" || fail "micblender-dev holds the module"

root=$work/root
dpkg -x "$runtime" "$root"
dpkg -x "$development" "$root"
host=$root/usr/bin/micblender-host
got=$("$host" --version)
[ "$got" = "micblender-host $version" ] || fail "micblender-host --version: $got"
module=$root/usr/lib/$multiarch/micblender/micblender.64bit.so
loaded=$(LD_DEBUG=files SDL_AUDIODRIVER=dummy "$host" --time 0 2>&1 >/dev/null |
  sed -n 's/.*file=\(.*micblender\.64bit\.so\) .*dynamically loaded.*/\1/p')
loaded=${loaded%%$'\n'*}
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$module")" ] ||
  fail "the unpacked host loaded ${loaded:-no module}, not $module"
bash "$here/version_files.sh" "$module" "$root/usr/lib/$multiarch/micblender/micblender-host"

# nothing installed keeps a path of the machine that built it
top=$(cd "$here/.." && pwd)
found=$(grep -rlaF -e "$(cd "$build/deb" && pwd)" -e "$top" "$root" || true)
[ -z "$found" ] || fail "files name the build or source folder: $found"

manual=$root/usr/share/man/man1/micblender-host.1.gz
[ -f "$manual" ] || fail "micblender lacks the manual page micblender-host(1)"
# as lintian renders it; lines wide enough to hold each paragraph whole
page=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man --warnings -l "$manual" 2>"$work/man.errors" | tr -s ' ') ||
  fail "man cannot render $manual: $(cat "$work/man.errors")"
[ ! -s "$work/man.errors" ] || fail "man warns about $manual: $(cat "$work/man.errors")"
# (hyphens and minus signs render as characters of their own)
for text in "a host that plays a sound and blends the microphone in" "record FILE" "unknown command"; do
  grep -qF -- "$text" <<<"$page" || fail "the manual page lacks \"$text\""
done

bash "$here/package_consumer.sh" "$root/usr" "$corpus" "$cxx" "$cxxflags" "$ldflags"
echo "debian packages: $(basename "$runtime") ($(field "$runtime" Depends)), $(basename "$development")"
echo "lintian: no error, no warning; $(grep -c . "$work/lintian" || true) informational tags:"
sed 's/^/  /' "$work/lintian"
