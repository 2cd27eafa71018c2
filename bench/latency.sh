#!/usr/bin/env bash
# Microphone-to-output latency of micblender-host with the module, beside
# PulseAudio's own module-loopback between the same two sinks, in one run.
# Clicks go into the virtual microphone of a private sound server
# (tests/fixtures/soundserver.sh) and are found on the virtual speakers by
# build/main/bench/latencyprobe; the host plays silence of its own meanwhile.
#
#   bench/latency.sh [CHUNK:PREFILL ...]
#
# Each CHUNK:PREFILL is one row: the frames per pass the host asks of SDL and
# the module's prefill in percent. SDL's PulseAudio output grants half the
# frames asked, and the granted chunk is the one the module works with, so
# the default rows ask 1024, 2048 and 4096 frames to give the module chunks
# of 512, 1024 and 2048, each at prefill 20 and 80, and 512 and 256 frames for
# chunks of 256 and 128 at prefill 20; 1024:20 is the host's and the
# module's defaults. module-loopback runs at its defaults and at latency_msec
# 50 and 20. Prints (and writes between its markers in docs/benchmarks.md)
# a Markdown table, then a second one with where the time
# of each host row goes: the ring's prefill share, the server's account of
# the host's output stream and of the capture stream, PortAudio's capture
# latency (build/main/bench/capturelatency) and what is left. MICBLENDER_BUILD names the build tree
# (default build/main); MICBLENDER_SOUNDSERVER the directory of a server
# already running (otherwise one is started and stopped here).
#
#   bench/latency.sh --windows [HOSTAPI:CHUNK:PREFILL ...]
#
# times the Windows path instead: micblender-host.exe with its DLL (from
# MICBLENDER_WINDOWS_BUILD, default build/windows) under Wine, whose audio
# reaches the same server through ALSA's pulse plug-in; the host plays
# through SDL 1.2's Windows output and the module captures through the host
# API named, mme, directsound or wasapi. SDL's Windows output grants the
# frames asked. The probe is still the Linux one of MICBLENDER_BUILD, and
# there is no table of where the time goes.
#
# With --tsv (before the rows) it prints one tab-separated table for
# scripts instead: a header line, then per row its kind (host, windows or
# loopback), the host API (or -), the frames granted and asked (loopback:
# its latency_msec, or defaults, and -), the prefill, the median, min and
# max in ms, the clicks heard and the clicks played.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=
tsv=
while [ $# -gt 0 ]; do
  case $1 in
    --windows) windows=yes ;;
    --tsv) tsv=yes ;;
    *) break ;;
  esac
  shift
done
build=${MICBLENDER_BUILD:-build/main}
. bench/lib/pacedrun.sh
. bench/lib/doctable.sh
host=$build/micblender-host
[ -z "$windows" ] || host=${MICBLENDER_WINDOWS_BUILD:-build/windows}/micblender-host.exe
probe=$build/bench/latencyprobe
clicks=10
warmup=2
# The module's rows play their clicks once it has settled: blending starts
# with two margins and glides down to the level it holds within seconds.
settled=25
rows=("$@")
[ ${#rows[@]} -gt 0 ] || [ -z "$windows" ] ||
  rows=(mme:1024:20 directsound:1024:20 wasapi:1024:20 mme:512:20 directsound:512:20 wasapi:512:20)
[ ${#rows[@]} -gt 0 ] || rows=(1024:20 1024:80 2048:20 2048:80 4096:20 4096:80 512:20 256:20)
capturelatency=$build/bench/capturelatency
for program in "$host" "$probe" "$capturelatency"; do
  [ -x "$program" ] || { echo "latency: $program is missing; build $build first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/micblender-latency-XXXXXX)
server=${MICBLENDER_SOUNDSERVER:-}
ownserver=
hostpid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$hostpid" ] && kill "$hostpid" 2>/dev/null
  [ -n "$ownserver" ] && bash tests/fixtures/soundserver.sh stop "$server"
  [ -n "$windows" ] && bash scripts/windows/wine.sh --stop
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "$server" ]; then
  server=$work/server
  ownserver=yes
  bash tests/fixtures/soundserver.sh start "$server" $$
fi
. "$server/env"
export SDL_AUDIODRIVER=pulse

# "median M ms, min A ms, max B ms, N of C clicks" from the probe's last line
measure() { # warmup
  local result
  result=$("$probe" "$clicks" "$1" | tail -n 1)
  case $result in
    "latency: median"*) echo "$result" | sed -E 's/latency: median ([0-9.]+) ms, min ([0-9.]+) ms, max ([0-9.]+) ms, ([0-9]+) of ([0-9]+) clicks/\1 \2 \3 \4/' ;;
    *) echo "- - - 0" ;;
  esac
}

# The server's account of a stream's latency in ms, "buffer+device", from
# `pactl list` of KIND (sink-inputs or source-outputs) for the stream whose
# application.name is NAME.
streamlatency() {
  pactl list "$1" | awk -v name="$2" '
    /^(Sink Input|Source Output) #/ { buffer = device = "" }
    /Buffer Latency:/ { buffer = $3 }
    /(Sink|Source) Latency:/ { device = $3 }
    index($0, "application.name = \"" name "\"") { printf "%.1f+%.1f\n", buffer / 1000, device / 1000; exit }'
}

# The mean of lines "B+D B+D" (output stream, capture stream), as one line.
averagestreams() {
  awk '{ for (k = 1; k <= 2; k++) { split($k, v, "+"); b[k] += v[1]; d[k] += v[2] } n++ }
    END { if (n) printf "%.1f+%.1f %.1f+%.1f\n", b[1] / n, d[1] / n, b[2] / n, d[2] / n }'
}

# One row of the host: chunk, prefill. Prints "granted median min max found"
# and leaves the server's account of the host's output and capture streams,
# the mean of five readings a second apart while the clicks play, in
# $work/streams.
measurehost() {
  local chunk=$1 prefill=$2 granted numbers
  rm -f "$work/console" "$work/streams"
  mkfifo "$work/console"
  "$host" --tone 0 --chunk "$chunk" <"$work/console" >"$work/host.log" 2>"$work/host.errors" &
  hostpid=$!
  exec 3>"$work/console"
  echo "prefill $prefill" >&3
  echo "debug 1" >&3
  echo "start 1" >&3
  (for sample in 1 2 3 4 5; do
     sleep 1
     echo "$(streamlatency sink-inputs micblender-host) $(streamlatency source-outputs "ALSA plug-in [micblender-host]")"
   done | averagestreams >"$work/streams") &
  numbers=$(measure $settled)
  wait $! 2>/dev/null || true
  echo quit >&3
  exec 3>&-
  wait "$hostpid" || true
  hostpid=
  echo "$(hostgranted) $numbers"
}

# The level the module held, in ms: the mean of its "drift: level" reports
# (ring and resampler, sampled before each pass drains, every two seconds)
# while the clicks play.
heldlevel() {
  driftlevels "$work/host.log" | awk -v from=$((settled / 2)) 'NR > from { sum += $2; n++ } END { if (n) printf "%.1f", sum / n; else printf "?" }'
}

# The frames per pass the host's output granted; its errors go to stderr.
hostgranted() {
  if grep -q '^error:' "$work/host.log"; then
    echo "latency: the host reported errors:" >&2
    grep '^error:' "$work/host.log" >&2
  fi
  local granted
  granted=$(sed -nE 's/.* ([0-9]+) frames per pass[[:space:]]*$/\1/p' "$work/host.log")
  echo "${granted:-?}"
}

# Its arguments as one line of the --tsv table.
tsvrow() {
  local IFS=$'\t'
  echo "$*"
}

# median / loopback's median
ratio() {
  if [ "$1" != - ] && [ "$loopmedian" != - ]; then
    awk -v a="$1" -v b="$loopmedian" 'BEGIN { printf "%.2f", a / b }'
  else
    echo -
  fi
}

# --- the Windows path ---------------------------------------------------------
# Wine's ALSA driver gets two PCMs of the pulse plug-in, the server's
# microphone monitor and its speakers (a configuration of their own, named
# in Wine's registry as the tests do). SDL picks its own Windows output.
winehost() {
  env -u SDL_AUDIODRIVER MICBLENDER_WINE_ALSA_CONFIG="$work/wine-alsa.conf" bash scripts/windows/wine.sh "$host" "$@"
}

setupwine() {
  cat >"$work/wine-alsa.conf" <<CONF
pcm.micblendermicrophone { type pulse device "microphone.monitor" }
pcm.micblenderspeakers { type pulse device "speakers" }
CONF
  local wine=scripts/windows/wine.sh drivers='HKCU\Software\Wine\Drivers'
  bash $wine reg add "$drivers" /v Audio /d alsa /f >/dev/null
  bash $wine reg add "$drivers\winealsa.drv" /v ALSAInputDevices /t REG_MULTI_SZ /d micblendermicrophone /f >/dev/null
  bash $wine reg add "$drivers\winealsa.drv" /v ALSAOutputDevices /t REG_MULTI_SZ /d micblenderspeakers /f >/dev/null
}

# The module's id of the microphone through a host API: the listing names it
# once per host API, in PortAudio's order MME, DirectSound, WASAPI.
windowsdevice() {
  local nth
  case $1 in
    mme) nth=1 ;;
    directsound) nth=2 ;;
    wasapi) nth=3 ;;
    *) echo "latency: no host API $1 (mme, directsound, wasapi)" >&2; exit 1 ;;
  esac
  winehost --tone 0 --time 0 "devices 1" 2>/dev/null |
    sed -nE 's/^info: micblender: ([0-9]+): In: micblendermicrophone.*/\1/p' | sed -n "${nth}p"
}

# One row of the Windows host: host API, chunk, prefill. Prints "granted
# median min max found". Its console is the command line, so it plays for a
# fixed time: Wine's start, the probe's warm-up and clicks, and some spare.
measurewindowshost() {
  local api=$1 chunk=$2 prefill=$3 device numbers
  device=$(windowsdevice "$api")
  [ -n "$device" ] || { echo "latency: no $api microphone in the listing" >&2; echo "? - - - 0"; return; }
  winehost --tone 0 --chunk "$chunk" --time $((settled + clicks + 6)) "prefill $prefill" "device $device" \
    "start 1" >"$work/host.log" 2>"$work/host.errors" &
  hostpid=$!
  sleep 3
  numbers=$(measure $settled)
  wait "$hostpid" || true
  hostpid=
  echo "$(hostgranted) $numbers"
}

windowsrow() { # host API:chunk:prefill; adds its line to the table
  local api=${1%%:*} rest=${1#*:} chunk prefill granted median min max found
  chunk=${rest%:*}
  prefill=${rest#*:}
  echo "latency: Windows host under Wine, $api, chunk $chunk, prefill $prefill" >&2
  read -r granted median min max found <<<"$(measurewindowshost "$api" "$chunk" "$prefill")"
  tsvrows+=("$(tsvrow windows "$api" "$granted" "$chunk" "$prefill" "$median" "$min" "$max" "$found" "$clicks")")
  local what="Windows host under Wine, capture through $api, chunk $granted frames (asked $chunk), prefill $prefill"
  [ "$rest" = 1024:20 ] && what="$what (defaults)"
  lines+=("| $what | $median | $min | $max | $found/$clicks | $(ratio "$median") |")
}

# PulseAudio's module-loopback, at its defaults or at latency_msec $1.
measureloopback() {
  local module numbers
  module=$(pactl load-module module-loopback source=microphone.monitor sink=speakers ${1:+latency_msec=$1})
  numbers=$(measure $warmup)
  pactl unload-module "$module"
  echo "$numbers"
}

echo "latency: PulseAudio's module-loopback at its defaults" >&2
read -r loopmedian loopmin loopmax loopfound <<<"$(measureloopback)"
echo "latency: PulseAudio's module-loopback at latency_msec 50 and 20" >&2
read -r loop50median loop50min loop50max loop50found <<<"$(measureloopback 50)"
read -r loop20median loop20min loop20max loop20found <<<"$(measureloopback 20)"
echo "latency: PortAudio's capture latency" >&2
capture=$("$capturelatency" 2>/dev/null | sed -nE 's/^capture: input latency ([0-9.]+) ms.*/\1/p')
lines=()
parts=()
tsvrows=()
[ -z "$windows" ] || setupwine
for row in "${rows[@]}"; do
  if [ -n "$windows" ]; then
    windowsrow "$row"
    continue
  fi
  chunk=${row%:*}
  prefill=${row#*:}
  echo "latency: host, chunk $chunk, prefill $prefill" >&2
  read -r granted median min max found <<<"$(measurehost "$chunk" "$prefill")"
  tsvrows+=("$(tsvrow host - "$granted" "$chunk" "$prefill" "$median" "$min" "$max" "$found" "$clicks")")
  what="host, chunk $granted frames (asked $chunk), prefill $prefill"
  [ "$row" = 1024:20 ] && what="$what (defaults)"
  lines+=("| $what | $median | $min | $max | $found/$clicks | $(ratio "$median") |")
  # Where the time goes: the level the module held (its ring and
  # resampler; beside it the prefill share of ten chunks, which it holds
  # with the margins blending waits for), the host's output stream and the
  # capture stream as the server accounts for them (its buffer + the
  # device's), PortAudio's capture latency, and the rest.
  read -r output input <<<"$(cat "$work/streams" 2>/dev/null)"
  parts+=("$(awk -v what="$what" -v median="$median" -v granted="$granted" -v prefill="$prefill" \
    -v held="$(heldlevel)" -v output="${output:-?}" -v input="${input:-?}" -v capture="${capture:-?}" 'BEGIN {
      share = prefill / 100 * 10 * granted / 44100 * 1000
      split(output, o, "+"); split(input, i, "+")
      rest = median - held - o[1] - o[2] - i[1] - i[2] - capture
      printf "| %s | %s | %s | %.1f | %s | %s | %s | %.1f |", what, median, held, share, output, capture, input, rest }')")
done

if [ -n "$tsv" ]; then
  tsvrow kind hostapi granted asked prefill median min max heard clicks
  printf '%s\n' "${tsvrows[@]}"
  tsvrow loopback - defaults - - "$loopmedian" "$loopmin" "$loopmax" "$loopfound" "$clicks"
  tsvrow loopback - 50 - - "$loop50median" "$loop50min" "$loop50max" "$loop50found" "$clicks"
  tsvrow loopback - 20 - - "$loop20median" "$loop20min" "$loop20max" "$loop20found" "$clicks"
  exit 0
fi
# The tables, printed and written between their markers in
# docs/benchmarks.md (the Windows rows, a run of their own, between theirs).
table() {
  echo "| microphone to output | median ms | min ms | max ms | clicks heard | median / loopback |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${lines[@]}"
  echo "| PulseAudio module-loopback, defaults | $loopmedian | $loopmin | $loopmax | $loopfound/$clicks | 1.00 |"
  for msec in 50 20; do
    eval "m=\$loop${msec}median a=\$loop${msec}min b=\$loop${msec}max n=\$loop${msec}found"
    ratio=$(awk -v a="$m" -v b="$loopmedian" 'BEGIN { if (a + 0 && b + 0) printf "%.2f", a / b; else print "-" }')
    echo "| PulseAudio module-loopback, latency_msec $msec | $m | $a | $b | $n/$clicks | $ratio |"
  done
  [ ${#parts[@]} -gt 0 ] || return 0
  echo
  echo "| where the time goes (ms) | median | level the module held | of it, the prefill share | host's output stream (buffer+sink) | PortAudio's capture latency | capture stream (buffer+source) | rest |"
  echo "|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${parts[@]}"
}
table >"$work/table"
cat "$work/table"
if [ -n "$windows" ]; then
  writedoctable "bench/latency.sh Windows rows" "bench/latency.sh --windows" "micblender-host.exe and the DLL under Wine, beside module-loopback" "$work/table"
else
  writedoctable bench/latency.sh bench/latency.sh "micblender-host with the module of $build, beside module-loopback" "$work/table"
fi
