#!/usr/bin/env bash
# Cross-builds the Windows module's dependencies into build/windows-deps/prefix:
# PortAudio (MME, DirectSound and WASAPI), SDL 1.2, ENet and speexdsp from
# Debian's own source packages, GoogleTest from the googletest package's sources. zlib is Debian's
# libz-mingw-w64-dev. The sources come through apt-get source with a private
# apt configuration in build/windows-deps/apt (the system's sources are left
# as they are); each finished step leaves a stamp, so a rerun is quick. The
# source packages themselves, zlib's too, are kept whole in
# build/windows-deps/sources for the players' source zip (package.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
bash scripts/setup.sh test

host=x86_64-w64-mingw32
work=$top/build/windows-deps
prefix=$work/prefix
stamps=$work/stamps
jobs=${JOBS:-$(nproc)}
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$stamps"

# A step is done when its stamp holds the same recipe.
done_() { [ "$(cat "$stamps/$1" 2>/dev/null)" = "$2" ]; }
stamp() { echo "$2" >"$stamps/$1"; }

# --- sources -----------------------------------------------------------------
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || { echo "windows: /etc/os-release names no release (VERSION_CODENAME)"; exit 1; }
# The release after this one, from distro-info-data's table of Debian's
# releases (version,codename,series,...; the rows without a version, sid
# and experimental, are not releases).
table=/usr/share/distro-info/debian.csv
next=$(awk -F, -v code="$codename" 'found && $1 != "" { print $3; exit } $3 == code { found = 1 }' "$table" 2>/dev/null || true)
[ -n "$next" ] || { echo "windows: no Debian release after $codename in $table (distro-info-data)"; exit 1; }
apt=$work/apt
aptoptions=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources.list.d"
  -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root)

# deb-src twins of the system's Debian entries for this release, plus the
# same archive's next release for sources this one's mirror lacks.
writesources() {
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  local next=$1 list=$apt/sources.list.d/debian-src.list
  : >"$list"
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v code="$codename" -v next_="$next" '
      $1 == "deb" {
        i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        suite = $(i + 1)
        if (suite != code && index(suite, code "-") != 1) next
        $1 = "deb-src"; print
        if (suite == code) { $(i + 1) = next_; print }
      }' "$file" >>"$list"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v code="$codename" -v next_="$next" '
      BEGIN { RS = ""; FS = "\n" }
      {
        keep = 0; main = 0
        for (i = 1; i <= NF; i++) if ($i ~ /^Suites:/) {
          n = split(substr($i, 8), s, " ")
          for (j = 1; j <= n; j++) {
            if (s[j] == code || index(s[j], code "-") == 1) keep = 1
            if (s[j] == code) main = 1
          }
        }
        if (!keep) next
        for (i = 1; i <= NF; i++) print ($i ~ /^Types:/ ? "Types: deb-src" : $i); print ""
        if (main) {
          for (i = 1; i <= NF; i++) print ($i ~ /^Types:/ ? "Types: deb-src" : $i ~ /^Suites:/ ? "Suites: " next_ : $i)
          print ""
        }
      }' "$file" >"$apt/sources.list.d/$(basename "$file" .sources)-src.sources"
  done
}

updated=no
aptupdate() {
  [ $updated = yes ] && return
  writesources "$next"
  apt-get "${aptoptions[@]}" update >"$apt/update.log" 2>&1 || { cat "$apt/update.log"; exit 1; }
  updated=yes
}

# fetch package suite...: unpacks the package's source into $work/src/package,
# from the first suite that serves it: the whole source package (Debian's
# patches applied) where it can, else its upstream tarball alone. apt checks
# every file against the signed index either way.
fetch() {
  local package=$1; shift
  aptupdate
  local suite dir
  for suite in "$@"; do
    dir=$work/download/$package/$suite
    mkdir -p "$dir"
    (cd "$dir" && apt-get "${aptoptions[@]}" source --download-only "$package/$suite") >"$dir.log" 2>&1 || true
    rm -rf "$work/src/$package"
    mkdir -p "$work/src"
    local dsc orig
    dsc=$(ls "$dir"/*.dsc 2>/dev/null | head -n 1 || true)
    if [ -n "$dsc" ] && dpkg-source -x "$dsc" "$work/src/$package" >>"$dir.log" 2>&1; then
      echo "windows: $package source from $suite"
      return
    fi
    orig=$(ls "$dir"/*.orig.tar.* 2>/dev/null | head -n 1 || true)
    if [ -n "$orig" ]; then
      mkdir -p "$work/src/$package"
      tar -xf "$orig" -C "$work/src/$package" --strip-components=1
      echo "windows: $package upstream tarball from $suite"
      return
    fi
  done
  echo "windows: no suite serves the source of $package (logs in $work/download/$package)"
  exit 1
}

# Cross builds see only Windows libraries.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig PKG_CONFIG_PATH=
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib

log() { echo "$work/$1.log"; }
run() { # step, then the command; its output goes to the step's log
  local step=$1; shift
  "$@" >>"$(log "$step")" 2>&1 || { tail -n 40 "$(log "$step")"; echo "windows: $step failed"; exit 1; }
}

# --- PortAudio ---------------------------------------------------------------
# WASAPI needs a small patch to build against this mingw-w64's headers; the
# next release's source package is the same 19.6, so it would not help.
patchfile=$top/scripts/windows/portaudio-wasapi.patch
recipe="portaudio19 $codename wmme,directx,wasapi static $(sha256sum <"$patchfile" | cut -c1-16)"
if ! done_ portaudio "$recipe"; then
  fetch portaudio19 "$codename"
  : >"$(log portaudio)"
  cd "$work/src/portaudio19"
  run portaudio patch -p1 -i "$patchfile"
  run portaudio ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
    --with-winapi=wmme,directx,wasapi --with-dxdir=/usr/$host --without-jack --without-alsa --without-oss
  run portaudio make -j"$jobs" lib/libportaudio.la
  run portaudio make install
  cd "$top"
  stamp portaudio "$recipe"
fi

# --- SDL 1.2 -----------------------------------------------------------------
recipe="libsdl1.2 $codename static nomain noexports"
if ! done_ sdl "$recipe"; then
  fetch libsdl1.2 "$codename"
  : >"$(log sdl)"
  cd "$work/src/libsdl1.2"
  # DECLSPEC empty: the static objects then carry no dllexport, and the
  # module exports none of SDL's functions.
  run sdl ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
    CFLAGS="-O2 -g -DDECLSPEC="
  run sdl make -j"$jobs"
  run sdl make install-hdrs install-lib install-data
  # Neither the module nor the test programs take SDL's WinMain wrapper:
  # the module has no main, and the tests keep their own console main.
  sed -i -e 's/ -Dmain=SDL_main//' -e 's/-lmingw32 -lSDLmain -lSDL  *-mwindows //' \
    "$prefix/lib/pkgconfig/sdl.pc"
  cd "$top"
  stamp sdl "$recipe"
fi

# --- ENet 1.3 ----------------------------------------------------------------
# Bookworm's enet tarballs are missing from the mirror here; the next
# release's ENet is the same 1.3 interface.
enetsuites=("$codename" "$next")
recipe="enet $codename,$next static"
if ! done_ enet "$recipe"; then
  fetch enet "${enetsuites[@]}"
  : >"$(log enet)"
  cd "$work/src/enet"
  rm -rf objects && mkdir objects
  for source in callbacks compress host list packet peer protocol win32; do
    run enet "$CC" -O2 -g -Iinclude -c $source.c -o objects/$source.o
  done
  rm -f "$prefix/lib/libenet.a"
  run enet "$AR" rcs "$prefix/lib/libenet.a" objects/*.o
  rm -rf "$prefix/include/enet" && cp -r include/enet "$prefix/include/"
  version=$(awk '/define ENET_VERSION_(MAJOR|MINOR|PATCH)/ {v = v (v ? "." : "") $3} END {print v}' include/enet/enet.h)
  cat >"$prefix/lib/pkgconfig/libenet.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libenet
Description: Low-latency UDP networking library supporting optional reliability
Version: $version
Cflags: -I\${includedir}
Libs: -L\${libdir} -lenet
Libs.private: -lws2_32 -lwinmm
PC
  cd "$top"
  stamp enet "$recipe"
fi

# --- speexdsp ---------------------------------------------------------------
# The resampler that holds the capture's latency; the fixed-point build is not
# wanted (the float one is what the Linux module links).
speexdsp() {
  local recipe="speexdsp $codename static float"
  done_ speexdsp "$recipe" && return
  fetch speexdsp "$codename"
  : >"$(log speexdsp)"
  cd "$work/src/speexdsp"
  [ -x configure ] || run speexdsp autoreconf -fi
  run speexdsp ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
    --disable-examples
  run speexdsp make -j"$jobs" -C libspeexdsp
  run speexdsp make install-pkgconfigDATA
  run speexdsp make -C libspeexdsp install
  run speexdsp make -C include install
  cd "$top"
  stamp speexdsp "$recipe"
}
speexdsp

# --- GoogleTest --------------------------------------------------------------
recipe="googletest $(dpkg-query -W -f='${Version}' googletest) static"
if ! done_ googletest "$recipe"; then
  : >"$(log googletest)"
  rm -rf "$work/googletest"
  run googletest cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$host.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix"
  run googletest ninja -C "$work/googletest" install
  stamp googletest "$recipe"
fi

# --- source packages for the players' source zip ---------------------------
# sources package suite...: the package's whole Debian source package (the
# .dsc and every file it names, checked by apt) in $work/sources, from the
# first suite that serves all of it, as the steps above fetched theirs. zlib
# is not among them: it is Debian's binary libz-mingw-w64-dev, which only the
# library and the tests link (neither shipped file reaches the library's
# gzip or zip code), and this release's source of it is missing from the
# mirror here, as ENet's is.
sources() {
  local package=$1; shift
  local suite dir=$work/sources/$package recipe="$package $*"
  done_ "sources-$package" "$recipe" && return
  aptupdate
  for suite in "$@"; do
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && apt-get "${aptoptions[@]}" source --download-only "$package/$suite") >"$dir.log" 2>&1; then
      stamp "sources-$package" "$recipe"
      return
    fi
  done
  cat "$dir.log"
  echo "windows: no suite serves the whole source package of $package"
  exit 1
}
sources portaudio19 "$codename"
sources libsdl1.2 "$codename"
sources enet "${enetsuites[@]}"
sources speexdsp "$codename"
