#!/usr/bin/env bash
# The package for players and its source zip, made from the build tree's
# DLL and host and unpacked.
# The players' zip: exactly its five files in one folder named with the
# project's version; the DLL exports exactly getapiversion and init and
# imports only Windows' own DLLs (module_symbols.sh), the host imports only
# Windows' DLLs too; both carry the version, as text and as a version
# resource; the README names the version, explains all nine console
# variables and gives the microphone's try-out with options the host takes;
# the notices say of each file exactly which libraries it contains, as its
# symbols show, and hold the licence of those and of no other.
# The source zip: the commit's files exactly, the Debian source packages of
# SDL 1.2, PortAudio, speexdsp and ENet whole (every file a .dsc names, with
# its checksum), and a README naming the commit; the players' README and
# notices name the source zip.
# Usage: windows_package_test.sh BUILDDIR
# no pipefail: grep -q ends its pipe early
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
work=$(cd "$(mktemp -d "$build/windowspackage.XXXXXX")" && pwd)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$1"
  exit 1
}

version=$(sed -nE 's/^project\(micblender VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
name=micblender-$version-win64
sourcename=micblender-$version-source
zips=$(bash "$top/scripts/windows/package.sh" "$build" "$work" 2>/dev/null)
[ "$zips" = "$work/$name.zip"$'\n'"$work/$sourcename.zip" ] || fail "package made $zips"

unzip -q "$work/$name.zip" -d "$work/unpacked"
files=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
expected="./$name/LICENSE.txt ./$name/README.txt ./$name/THIRD-PARTY-NOTICES.txt ./$name/micblender-host.exe"
expected+=" ./$name/micblender.64bit.dll "
[ "$files" = "$expected" ] || fail "files: $files; expected: $expected"
package=$work/unpacked/$name
dll=$package/micblender.64bit.dll host=$package/micblender-host.exe
text() { tr -d '\r' <"$package/$1"; }

bash "$here/module_symbols.sh" "$dll"
windowsdlls='^(advapi32|gdi32|kernel32|msvcrt|ole32|shell32|user32|winmm)\.dll$'
others=$(x86_64-w64-mingw32-objdump -p "$host" | awk '/DLL Name:/ {print tolower($3)}' | grep -vE "$windowsdlls" || true)
[ -z "$others" ] || fail "micblender-host.exe imports DLLs that are not Windows' own: $others"
bash "$here/version_files.sh" "$dll" "$host"

text README.txt | grep -q "micblender $version for 64-bit Windows" || fail "README without the version $version"
for variable in start stop devices device mixratio srcgain mixgain prefill debug; do
  text README.txt | grep -qE "^  $variable +[a-z]" || fail "README does not explain $variable"
done
text README.txt | grep -qx 'Try your microphone first' || fail "README has no section Try your microphone first"
tries=$(text README.txt | grep -E '^  micblender-host\.exe ' || true)
grep -q -- '--tone' <<<"$tries" || fail "README: no command that plays a tone and blends the microphone"
usage=$(bash "$top/scripts/windows/wine.sh" "$host" --help 2>/dev/null)
for option in $(grep -oE -- '--[a-z-]+' <<<"$tries" | sort -u); do
  grep -qE -- "^  $option( |$)" <<<"$usage" || fail "README's try-out uses $option, which the host does not take"
done

# The libraries each file contains, by a symbol only that library defines,
# and the headings of their licences in the notices.
libraries=(
  'PortAudio|^Pa_Initialize$|PortAudio ('
  'SDL 1.2|^SDL_CreateMutex$|SDL 1.2 ('
  'speexdsp|^speex_resampler_init$|speexdsp ('
  'zlib|^inflate$|zlib'
  'ENet|^enet_initialize$|ENet ('
  'GoogleTest|^_ZN7testing|GoogleTest'
  'Google Benchmark|^_ZN9benchmark|Google Benchmark'
  'winpthreads|^pthread_create$|winpthreads ('
  'libstdc++|^_ZNSt|libgcc and libstdc++ ('
  'mingw-w64 runtime|^__mingw_|mingw-w64 runtime ('
)
declare -A contained
headings=$(text THIRD-PARTY-NOTICES.txt | awk 'prev != "" && /^=+$/ {print prev} {prev = $0}')
for file in micblender.64bit.dll micblender-host.exe; do
  symbols=$(x86_64-w64-mingw32-nm "$package/$file" | awk '{print $NF}')
  # The notices' entry for the file: its bullet, up to the next one.
  entry=$(text THIRD-PARTY-NOTICES.txt | awk -v f="- $file " 'index($0, f) == 1 {on = 1} on && /^(- |$)/ && index($0, f) != 1 {exit} on' |
    tr '\n' ' ')
  [ -n "$entry" ] || fail "the notices have no entry for $file"
  for library in "${libraries[@]}"; do
    IFS='|' read -r label symbol heading <<<"$library"
    if grep -qE "$symbol" <<<"$symbols"; then
      grep -qF "$heading" <<<"$headings" || fail "$file contains $label; the notices hold no licence for it"
      case "$label" in
      winpthreads | libstdc++ | 'mingw-w64 runtime') ;;
      *) grep -qF "$label" <<<"$entry" || fail "$file contains $label; its entry in the notices does not say so" ;;
      esac
      contained[$label]=1
    else
      ! grep -qF "$label" <<<"$entry" || fail "the notices' entry for $file names $label, which it does not contain"
    fi
  done
done
for library in "${libraries[@]}"; do
  IFS='|' read -r label symbol heading <<<"$library"
  [ -n "${contained[$label]:-}" ] || ! grep -qF "$heading" <<<"$headings" ||
    fail "the notices hold a licence for $label, which neither file contains"
done
text THIRD-PARTY-NOTICES.txt | grep -q '^GNU Lesser General Public License, version 2.1' || fail "no LGPL text for SDL 1.2"
for file in README.txt THIRD-PARTY-NOTICES.txt; do
  text "$file" | tr '\n' ' ' | grep -qF "$sourcename.zip" || fail "$file does not name $sourcename.zip"
done

# The source zip.
unzip -q "$work/$sourcename.zip" -d "$work/source"
source=$work/source/$sourcename
commit=$(tr -d '\r' <"$source/README.txt" | grep -oE '[0-9a-f]{40}' | head -n 1)
[ "$commit" = "$(git -C "$top" rev-parse HEAD)" ] || fail "source README names commit ${commit:-none}, not HEAD"
got=$(cd "$source/micblender-$version" && find . -type f | sed 's|^\./||' | sort)
[ "$got" = "$(git -C "$top" ls-tree -r --name-only "$commit" | sort)" ] ||
  fail "micblender-$version/ in the source zip is not the commit's files"
for package in libsdl1.2 portaudio19 speexdsp enet; do
  dsc=$(ls "$source/debian-sources/${package}_"*.dsc 2>/dev/null || true)
  [ "$(wc -w <<<"$dsc")" -eq 1 ] || fail "source zip: not one .dsc of $package: $dsc"
  grep -qF "debian-sources/$(basename "$dsc")" <(tr -d '\r' <"$source/README.txt") || fail "source README does not list $dsc"
  awk '/^Checksums-Sha256:/ {on = 1; next} on && /^ / {print $1 "  " $3; next} on {exit}' "$dsc" >"$work/sums"
  [ -s "$work/sums" ] || fail "$dsc lists no files"
  (cd "$source/debian-sources" && sha256sum --quiet -c "$work/sums") || fail "source zip: $package's files are not whole"
done
echo "package: $name.zip: $files; $sourcename.zip: commit $commit, $(ls "$source/debian-sources" | grep -c '\.dsc$') source packages"
