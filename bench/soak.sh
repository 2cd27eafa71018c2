#!/usr/bin/env bash
# Soak: micblender-host plays and captures through a private PulseAudio
# server for a long time while its console is worked the way a player works
# it: capture toggled every few seconds, the mix settings changed every
# second, the sound output restarted in another format now and then (the
# module is told each new format through setformat), the device list read.
# Debug messages stay on, so the module reports every drop-out it sees.
#
#   bench/soak.sh [--seconds N] [--host PATH] [--module PATH] [--dir DIR]
#
# Every five seconds it samples the host's resident memory, open file
# descriptors and processor time (DIR/samples.csv) and at the end prints
# - memory: at the end of the warm-up (the first minute, or the first third
#   of a shorter run), the lowest and highest after it, and the last;
# - file descriptors: the same;
# - errors: the module's and the host's error messages and PortAudio's
#   complaints on standard error;
# - drop-outs, by the module's own words: captured bytes that found the ring
#   full ("buffer overflow:"; those just before the output came back were
#   dropped while it restarted), mix passes with less captured sound than
#   the buffer ("buffer underflow"), and overruns PortAudio flagged.
# It fails (exit 1) when the host crashes, hangs or exits with an error, on
# any error message, when the descriptors grow after the warm-up, or when
# memory grows by more than the allowance after it. Exit 2: PulseAudio
# cannot run here (the reason is printed).
set -u
cd "$(dirname "$0")/.."

seconds=1800
host=build/main/micblender-host
dir=build/soak
module=()
allowancekb=512
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --host) host=$2; shift 2 ;;
    --module) module=(--module "$2"); shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) echo "usage: bench/soak.sh [--seconds N] [--host PATH] [--module PATH] [--dir DIR]" >&2; exit 1 ;;
  esac
done
[ -x "$host" ] || { echo "soak: no host at $host (build it first)" >&2; exit 1; }
warmup=$((seconds / 3 < 60 ? seconds / 3 : 60))

rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
server=$dir/server
hostpid="" feederpid=""
finish() {
  exec 3>&- 2>/dev/null
  [ -n "$hostpid" ] && kill -KILL "$hostpid" 2>/dev/null
  [ -n "$feederpid" ] && kill "$feederpid" 2>/dev/null
  bash tests/fixtures/soundserver.sh stop "$server"
}
trap finish EXIT

bash tests/fixtures/soundserver.sh start "$server" $$ || exit 2
. "$server/env"

# The microphone: a 1 kHz tone, made as it plays.
sox -n -r 44100 -c 2 -b 16 -e signed -t raw - synth "$((seconds + 60))" sine 1000 vol 0.5 2>/dev/null |
  pacat --playback --device=microphone --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 &
feederpid=$!

mkfifo "$dir/console"
# ALSA's PulseAudio plug-in leaves its client's memory unreachable when it
# is unloaded; a sanitizer build of the host must not count that.
ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 SDL_AUDIODRIVER=pulse \
  "$host" "${module[@]}" --tone 440 --volume 50 <"$dir/console" >"$dir/host.out" 2>"$dir/host.err" &
hostpid=$!
exec 3>"$dir/console"
say() { echo "$1" >&3; }

sample() { # elapsed seconds
  local rss fds cpu
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$hostpid/status" 2>/dev/null) || return 1
  fds=$(ls "/proc/$hostpid/fd" 2>/dev/null | wc -l)
  cpu=$(awk '{print $14 + $15}' "/proc/$hostpid/stat" 2>/dev/null)
  echo "$1,$rss,$fds,$cpu,$capturing" >>"$dir/samples.csv"
}

formats=("--format s16 --rate 44100 --channels 2 --chunk 1024"
  "--format u8 --rate 22050 --channels 1 --chunk 512"
  "--format s8 --rate 48000 --channels 2 --chunk 2048"
  "--format s16 --rate 32000 --channels 1 --chunk 512")
echo "seconds,rsskb,fds,cputicks,capturing" >"$dir/samples.csv"
say "debug 1"
capturing=0 toggles=0 restarts=0 settings=0
start=$(date +%s)
for ((t = 0; t < seconds; t++)); do
  kill -0 "$hostpid" 2>/dev/null || break
  ((t % 5 == 0)) && sample "$t"
  if ((t % 3 == 0)); then
    if ((capturing)); then say "stop 1"; else say "start 1"; fi
    capturing=$((1 - capturing)) toggles=$((toggles + 1))
  fi
  if ((t % 20 == 10)); then
    say "output ${formats[restarts % ${#formats[@]}]}"
    restarts=$((restarts + 1))
  fi
  ((t % 30 == 15)) && say "devices 1"
  case $((RANDOM % 4)) in
    0) say "mixratio $((RANDOM % 201))" ;;
    1) say "srcgain $((RANDOM % 201))" ;;
    2) say "mixgain $((RANDOM % 201))" ;;
    3) say "prefill $((20 + RANDOM % 61))" ;;
  esac
  settings=$((settings + 1))
  # keep to the clock, whatever the commands took
  while (($(date +%s) - start < t + 1)); do sleep 0.2; done
done
sample "$seconds"
((capturing)) && say "stop 1"
say "quit"
exec 3>&-
status=hung
for _ in $(seq 100); do
  if ! kill -0 "$hostpid" 2>/dev/null; then
    wait "$hostpid"
    status=$?
    hostpid=""
    break
  fi
  sleep 0.1
done

summary() { # column, warm-up second
  awk -F, -v c="$1" -v w="$2" 'NR > 1 {
      if ($1 <= w) at = $c
      else { if (lo == "" || $c < lo) lo = $c; if (hi == "" || $c > hi) hi = $c }
      last = $c }
    END { if (lo == "") lo = hi = at; printf "%d %d %d %d\n", at, lo, hi, last }' "$dir/samples.csv"
}
read -r rssat rsslo rsshi rsslast < <(summary 2 "$warmup")
read -r fdat fdlo fdhi fdlast < <(summary 3 "$warmup")
# A capture stream holds descriptors of its own: descriptors grow when,
# capturing or not, a sample after the warm-up holds more than the first
# samples in the same state did.
fdgrowth=$(awk -F, -v w="$warmup" 'NR > 1 {
    s = $5
    if ($1 <= w || !(s in ref)) { if (!(s in ref) || $3 > ref[s]) ref[s] = $3; next }
    if ($3 - ref[s] > g) g = $3 - ref[s] }
  END { print g + 0 }' "$dir/samples.csv")
cputicks=$(tail -n 1 "$dir/samples.csv" | cut -d, -f4)
errors=$(grep -c '^error:' "$dir/host.out")
complaints=$(grep -c "^Expression '" "$dir/host.err")
ringfull=$(grep -c 'micblender: buffer overflow:' "$dir/host.out")
# Blocks that found the ring full just before the output came back: while
# the host restarts its output nothing drains the ring.
restartfull=$(awk '/micblender: buffer overflow:/ { run++; next }
    { if (run && /sound output /) n += run; run = 0 } END { print n + 0 }' "$dir/host.out")
underflows=$(grep -c 'micblender: buffer underflow' "$dir/host.out")
xruns=$(grep -c 'micblender: portaudio buffer' "$dir/host.out")
usage=$(grep -c 'micblender: buffer usage' "$dir/host.out")

echo "soak: $seconds s through a private PulseAudio server; $toggles capture toggles, $restarts output" \
  "restarts in another format, $settings setting changes; host exit status $status," \
  "$(awk -v t="$cputicks" -v h="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", t / h }') s of processor time"
echo "memory (resident, KB): $rssat after the ${warmup} s warm-up; after it lowest $rsslo, highest $rsshi," \
  "last $rsslast (growth $((rsshi - rssat)) KB)"
echo "file descriptors: $fdat after the warm-up; after it lowest $fdlo, highest $fdhi, last $fdlast" \
  "(growth in the same capture state $fdgrowth)"
echo "errors: $errors error messages, $complaints PortAudio complaints"
echo "drop-outs: $ringfull blocks that found the ring full ($restartfull of them while the output" \
  "restarted), $underflows mix passes short of sound, $xruns PortAudio overruns ($usage usage reports)"
echo "samples: $dir/samples.csv, console output: $dir/host.out"

failed=0
[ "$status" = 0 ] || { echo "soak: FAILED: the host ended with status $status"; failed=1; }
[ "$errors" -eq 0 ] && [ "$complaints" -eq 0 ] || {
  echo "soak: FAILED: errors:"; grep -h -m 5 -e '^error:' -e "^Expression '" "$dir/host.out" "$dir/host.err"; failed=1; }
[ "$fdgrowth" -eq 0 ] || { echo "soak: FAILED: file descriptors grew"; failed=1; }
[ $((rsshi - rssat)) -le "$allowancekb" ] || { echo "soak: FAILED: memory grew by more than $allowancekb KB"; failed=1; }
exit $failed
