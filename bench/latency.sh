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
# of 512, 1024 and 2048, each at prefill 20 and 80; 1024:20 is the host's and
# the module's defaults. Prints a Markdown table. MICBLENDER_BUILD names the build tree
# (default build/main); MICBLENDER_SOUNDSERVER the directory of a server
# already running (otherwise one is started and stopped here).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MICBLENDER_BUILD:-build/main}
host=$build/micblender-host
probe=$build/bench/latencyprobe
clicks=10
warmup=2
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(1024:20 1024:80 2048:20 2048:80 4096:20 4096:80)
for program in "$host" "$probe"; do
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
measure() {
  local result
  result=$("$probe" "$clicks" "$warmup" | tail -n 1)
  case $result in
    "latency: median"*) echo "$result" | sed -E 's/latency: median ([0-9.]+) ms, min ([0-9.]+) ms, max ([0-9.]+) ms, ([0-9]+) of ([0-9]+) clicks/\1 \2 \3 \4/' ;;
    *) echo "- - - 0" ;;
  esac
}

# One row of the host: chunk, prefill. Prints "granted median min max found".
measurehost() {
  local chunk=$1 prefill=$2 granted numbers
  rm -f "$work/console"
  mkfifo "$work/console"
  "$host" --tone 0 --chunk "$chunk" <"$work/console" >"$work/host.log" 2>"$work/host.errors" &
  hostpid=$!
  exec 3>"$work/console"
  echo "prefill $prefill" >&3
  echo "start 1" >&3
  numbers=$(measure)
  echo quit >&3
  exec 3>&-
  wait "$hostpid" || true
  hostpid=
  if grep -q '^error:' "$work/host.log"; then
    echo "latency: the host reported errors:" >&2
    grep '^error:' "$work/host.log" >&2
  fi
  granted=$(sed -nE 's/.* ([0-9]+) frames per pass$/\1/p' "$work/host.log")
  echo "${granted:-?} $numbers"
}

measureloopback() {
  local module numbers
  module=$(pactl load-module module-loopback source=microphone.monitor sink=speakers)
  numbers=$(measure)
  pactl unload-module "$module"
  echo "$numbers"
}

echo "latency: PulseAudio's module-loopback at its defaults" >&2
read -r loopmedian loopmin loopmax loopfound <<<"$(measureloopback)"
lines=()
for row in "${rows[@]}"; do
  chunk=${row%:*}
  prefill=${row#*:}
  echo "latency: host, chunk $chunk, prefill $prefill" >&2
  read -r granted median min max found <<<"$(measurehost "$chunk" "$prefill")"
  ratio=-
  if [ "$median" != - ] && [ "$loopmedian" != - ]; then
    ratio=$(awk -v a="$median" -v b="$loopmedian" 'BEGIN { printf "%.2f", a / b }')
  fi
  what="host, chunk $granted frames (asked $chunk), prefill $prefill"
  [ "$row" = 1024:20 ] && what="$what (defaults)"
  lines+=("| $what | $median | $min | $max | $found/$clicks | $ratio |")
done

echo "| microphone to output | median ms | min ms | max ms | clicks heard | median / loopback |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${lines[@]}"
echo "| PulseAudio module-loopback, defaults | $loopmedian | $loopmin | $loopmax | $loopfound/$clicks | 1.00 |"
