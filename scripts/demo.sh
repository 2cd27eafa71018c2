#!/usr/bin/env bash
# The main job: shows the module at work in a running host, on a machine
# without sound hardware. It sets up and builds everything, starts a private
# PulseAudio server with a virtual microphone and virtual speakers, plays a
# spoken phrase and then a tone into the microphone while micblender-host
# plays a tone of its own with capture started, and prints the level of
# each sound in the host's output and the latency from microphone to output
# (beside PulseAudio's module-loopback). It leaves build/demo/demo.png, a
# spectrogram of the host's own sound, the microphone and the blended output,
# writes its figures between their markers in README.md, and stops
# everything it started. It fails when a level lies more than 0.5 dB from
# what the blend predicts or the latency was not measured.
#   demo.sh                   set up, build build/main (JOBS compile jobs at
#                             once, default ninja's), measure
#   demo.sh --measure BUILD   measure only, with the host and module built in
#                             BUILD (the test command's check); README.md is
#                             left as it is; status 2 when PulseAudio
#                             cannot run here
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/main measureonly=no
if [ "${1:-}" = --measure ]; then
  build=${2:?usage: demo.sh [--measure BUILD]} measureonly=yes
else
  bash scripts/setup.sh demo
  mkdir -p build
  cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMICBLENDER_TESTS=OFF -DMICBLENDER_BENCH=OFF >build/main.configure.log 2>&1 ||
    { cat build/main.configure.log; exit 1; }
  ninja -C build/main ${JOBS:+-j "$JOBS"} >build/main.build.log 2>&1 || { tail -n 60 build/main.build.log; exit 1; }
  echo "module: build/main/micblender.64bit.so"
  bash tests/module_symbols.sh build/main/micblender.64bit.so
fi

host=$build/micblender-host
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
# the server's socket path must stay short
server=$(mktemp -d /tmp/micblender-demo-XXXXXX)
player=
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null
  bash tests/fixtures/soundserver.sh stop "$server"
  rm -rf "$server"
}
trap cleanup EXIT

hosttone=440 hostvolume=50 mictone=1000 micvolume=50 seconds=6
share() { awk -v p="$1" 'BEGIN { print p / 100 }'; }
# dB of full scale of a peak level in percent, times a factor
decibels() { awk -v p="$1" -v f="${2:-1}" 'BEGIN { printf "%.1f", 20 * log(p / 100 * f) / log(10) }'; }
echo "sound server: starting a private PulseAudio with a virtual microphone and virtual speakers"
bash tests/fixtures/soundserver.sh start "$server" $$ ||
  { echo "demo: the demo needs PulseAudio, which cannot run here"; exit 2; }
. "$server/env"
export SDL_AUDIODRIVER=pulse

# The microphone hears a phrase, then a steady tone the levels are read from.
espeak-ng -w "$demo/phrase.wav" "This is the microphone, heard in the game."
sox "$demo/phrase.wav" -r 44100 -c 2 -b 16 "$demo/phrase44.wav" gain -n -3 pad 0 0.3
sox -n -r 44100 -c 2 -b 16 "$demo/tone.wav" synth $((seconds + 4)) sine $mictone vol "$(share $micvolume)"
sox "$demo/phrase44.wav" "$demo/tone.wav" "$demo/microphone.wav"

echo "host: micblender-host plays a $hosttone Hz tone at $hostvolume% for $seconds s; capture started"
paplay --device=microphone "$demo/microphone.wav" &
player=$!
status=0
"$host" --tone $hosttone --volume $hostvolume --record "$demo/output.wav" --time $seconds \
  "devices 1" "start 1" 2>"$demo/host.errors" | tee "$demo/host.log" | sed 's/^/  /' || status=$?
kill "$player" 2>/dev/null || true
wait "$player" 2>/dev/null || true
player=
sed 's/^/  /' "$demo/host.errors"
if [ $status -ne 0 ] || grep -q '^error:' "$demo/host.log" "$demo/host.errors"; then
  echo "demo: the host reported errors (status $status)"
  exit 1
fi

# The drift compensation may resample the microphone's tone by up to the
# resampler's limit while it steers (its glide to the level held lasts past
# the run), so each tone is read where it lies within that of its pitch.
limit=$(sed -n 's/^const double resamplerlimit = \([0-9.]*\);.*/\1/p' plugin/audio/resampler.h)
[ -n "$limit" ] || { echo "demo: no resamplerlimit in plugin/audio/resampler.h"; exit 1; }
read -r _ hostlevel hostfound < <(python3 scripts/levels.py --within "$limit" "$demo/output.wav" 1.5 0.25 $hosttone)
read -r _ miclevel micfound < <(python3 scripts/levels.py --within "$limit" "$demo/output.wav" 1.5 0.25 $mictone)

# Picture: the host's own sound, the microphone as played, and the output.
duration=$(soxi -D "$demo/output.wav")
sox -n -r 44100 -c 1 -b 16 "$demo/hostsound.wav" synth "$duration" sine $hosttone vol "$(share $hostvolume)"
sox -M "$demo/hostsound.wav" "|sox $demo/microphone.wav -p remix 1 trim 0 $duration" \
  "|sox $demo/output.wav -p remix 1" "$demo/picture.wav"
sox "$demo/picture.wav" -n rate 8k spectrogram -x 1000 -y 160 -z 90 -t "micblender demo" \
  -c "top: the host's own sound; middle: the microphone; bottom: the host's output after mix" \
  -o "$demo/demo.png"

echo "latency: clicks into the microphone, found on the speakers"
# its progress and errors on the console; a failed measurement shows as "-"
MICBLENDER_BUILD=$build MICBLENDER_SOUNDSERVER=$server bash bench/latency.sh --tsv 1024:20 >"$demo/latency.tsv" ||
  echo "latency: the measurement failed (see above)"
hostlatency=$(awk -F'\t' '$1 == "host" && $4 == 1024 && $5 == 20 { print $6 }' "$demo/latency.tsv")
looplatency=$(awk -F'\t' '$1 == "loopback" && $3 == "defaults" { print $6 }' "$demo/latency.tsv")
hostlatency=${hostlatency:--}
looplatency=${looplatency:--}

percentlimit=$(awk -v l="$limit" 'BEGIN { print l * 100 }')
summary=$demo/summary.txt
{
  echo "== micblender demo"
  # the blend at the defaults: each sound at half its level
  echo "host's own sound ($hosttone Hz) in the output: $hostlevel dBFS at $hostfound Hz (sent at $(decibels $hostvolume) dBFS; the blend predicts $(decibels $hostvolume 0.5))"
  echo "microphone ($mictone Hz) in the output:        $miclevel dBFS at $micfound Hz (played at $(decibels $micvolume) dBFS; the blend predicts $(decibels $micvolume 0.5); the drift compensation may move it by $percentlimit%)"
  echo "latency, microphone to output:               $hostlatency ms at the defaults (PulseAudio's module-loopback: $looplatency ms)"
  echo "picture:                                     $demo/demo.png"
  echo "recording of the output:                     $demo/output.wav"
} >"$summary"
echo
cat "$summary"

# What the demo shows must hold: each level within 0.5 dB of the blend's
# prediction (the exact one, not the rounded figure printed), a latency.
faults=()
for sound in "host's own sound:$hostlevel:$hostvolume" "microphone:$miclevel:$micvolume"; do
  IFS=: read -r name level volume <<<"$sound"
  awk -v l="$level" -v p="$volume" 'BEGIN { d = l - 20 * log(p / 100 * 0.5) / log(10); exit !(d >= -0.5 && d <= 0.5) }' ||
    faults+=("the $name lies more than 0.5 dB from the blend's prediction")
done
[ "$hostlatency" != - ] || faults+=("the latency was not measured")
if [ ${#faults[@]} -gt 0 ]; then
  printf 'demo: %s\n' "${faults[@]}"
  exit 1
fi
if [ $measureonly = no ]; then
  . bench/lib/doctable.sh
  sed 's/^/    /' "$summary" >"$summary.indented"
  writedoctable scripts/demo.sh scripts/demo.sh "micblender-host with the module of build/main" "$summary.indented" README.md
fi
