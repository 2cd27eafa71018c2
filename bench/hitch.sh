#!/usr/bin/env bash
# How the latency comes back after hitches: the module, beside PulseAudio's
# module-loopback fed the same microphone and the module as it was landed
# before its latency plan (commit 65bddfa). Each run has a private sound
# server with the drift runs' paced microphone at 0 ppm and a 997 Hz tone
# (bench/lib/pacedrun.sh), the host at its defaults (512-frame passes,
# prefill 20) with debug on. The scenarios:
#   stall150     the microphone stalls 150 ms at 20 s, then delivers its
#                backlog at once
#   drop300      the microphone stalls 300 ms at 20 s, its frames lost
#   hostonce     the host's whole process stopped for 250 ms at 20 s
#                (SIGSTOP, SIGCONT)
#   hostevery10  the same at 20, 30, 40 and 50 s
# For each: the latency before the first hitch (the last report a second
# before it), at its peak (the largest from then on) and 30 s after the last
# hitch (the first report from then on), and the tone's breaks in the whole
# run and from 5 s after the last hitch on. The latency is what the module
# holds (its "drift: level" report, every two seconds: ring and resampler;
# the host's output stream and the capture add a constant of about 38 ms at
# these settings, bench/latency.sh's breakdown) and module-loopback's sink
# input buffer and sink latency, read every second. The breaks are those of
# the tone in the host's recording, and in a recording of the speakers for
# module-loopback, which a host's stop does not reach (no rows for it there).
#
#   bench/hitch.sh [SCENARIO ...]
#
# MICBLENDER_BUILD names the build tree (build/main), MICBLENDER_HITCH_JOBS
# the runs at once (5), MICBLENDER_LANDED the module landed before (else it
# is built from commit 65bddfa in build/landed), MICBLENDER_HITCH_KEEP a
# directory that keeps each run's logs and recording. Prints a Markdown
# table and writes it, with when and how it was made, between its markers
# in docs/benchmarks.md.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MICBLENDER_BUILD:-build/main}
jobs=${MICBLENDER_HITCH_JOBS:-5}
keep=${MICBLENDER_HITCH_KEEP:-}
landedcommit=65bddfa
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(stall150 drop300 hostonce hostevery10)
. bench/lib/pacedrun.sh
. bench/lib/doctable.sh

# A scenario's description, length, feeder options, host stops and the
# seconds of its first and last hitch.
scenario() { # name
  feed=()
  stops=()
  seconds=60
  first=20
  case $1 in
    stall150) what="microphone stalls 150 ms, then its backlog"; feed=(--stall 20:150); last=20.15 ;;
    drop300) what="microphone stalls 300 ms, its frames lost"; feed=(--drop 20:300); last=20.3 ;;
    hostonce) what="host stopped 250 ms once"; stops=(20); last=20.25 ;;
    hostevery10) what="host stopped 250 ms every 10 s"; stops=(20 30 40 50); last=50.25; seconds=90 ;;
    *) echo "hitch: no scenario $1 (stall150, drop300, hostonce, hostevery10)" >&2; exit 1 ;;
  esac
}
for name in "${scenarios[@]}"; do scenario "$name"; done
for program in "$build/micblender-host" "$build/tests/pacedfeeder" "$build/bench/driftprobe"; do
  [ -x "$program" ] || { echo "hitch: $program is missing; build $build first" >&2; exit 1; }
done

# The module as landed before, built once from its commit's files.
landed=${MICBLENDER_LANDED:-}
[ -n "$landed" ] || landed=$(commitmodule "$landedcommit" build/landed hitch) || exit 1
[ -f "$landed" ] || { echo "hitch: no module $landed" >&2; exit 1; }

makework hitch

# module-loopback between the microphone and the speakers for seconds: its
# latency each second in DIR/levels ("SECOND MS"), the speakers in
# DIR/out.wav.
playloopback() { # dir seconds
  local dir=$1 start=$EPOCHREALTIME recorder
  pactl load-module module-loopback source=pacedmicrophone sink=speakers >/dev/null
  parec --device=speakers.monitor --file-format=wav --format=s16le --rate=$rate --channels=2 "$dir/out.wav" &
  recorder=$!
  for _ in $(seq "$2"); do
    sleep 1
    echo "$(awk -v start="$start" -v now="$EPOCHREALTIME" 'BEGIN { printf "%.2f", now - start }') $(loopbacklatency)"
  done >"$dir/levels"
  kill -INT "$recorder"
  wait "$recorder" || true
}

# "BEFORE PEAK AFTER" in ms from DIR/levels.
latencies() { # levels
  awk -v first="$first" -v last="$last" '
    $1 < first - 1 { before = $2 }
    $1 >= first - 1 && (peak == "" || $2 > peak) { peak = $2 }
    $1 >= last + 30 && after == "" { after = $2 }
    END { print (before == "" ? "-" : before), (peak == "" ? "-" : peak), (after == "" ? "-" : after) }' "$1"
}

# One run of a kind (module, landed, loopback) through a scenario; writes
# DIR.result: "BEFORE PEAK AFTER BREAKS BREAKS-AFTER".
run() { # kind scenario
  local kind=$1 dir=$work/$1_$2 amplitude=$heard
  scenario "$2"
  mkdir -p "$dir"
  if ! startpacedserver "$dir"; then
    echo "- - - - -" >"$dir.result"
    return
  fi
  startfeeder "$dir" 0 $((seconds + 30)) "${feed[@]}"
  case $kind in
    loopback) playloopback "$dir" "$seconds"; amplitude=0.9 ;;
    module) playhost "$dir" "" 512 "$seconds" "${stops[@]}" ;;
    landed) playhost "$dir" "$landed" 512 "$seconds" "${stops[@]}" ;;
  esac
  [ "$kind" = loopback ] || driftlevels "$dir/host.log" >"$dir/levels"
  stopfeeder
  read -r all _ <<<"$(breaks "$dir/out.wav" $amplitude)"
  read -r settled _ <<<"$(breaks "$dir/out.wav" $amplitude "$(awk -v last="$last" 'BEGIN { print last + 5 }')")"
  echo "$(latencies "$dir/levels") $all $settled" >"$dir.result"
  stoppacedserver "$dir"
}

for name in "${scenarios[@]}"; do
  scenario "$name"
  kinds=(module landed)
  [ ${#stops[@]} -eq 0 ] && kinds+=(loopback)
  for kind in "${kinds[@]}"; do
    echo "hitch: $kind, $what" >&2
    launch run "$kind" "$name"
  done
done
wait

table() {
  local name kind who before peak after all settled
  echo "| hitch | carried by | latency before ms | peak ms | 30 s after the last ms | breaks | breaks from 5 s after the last |"
  echo "|---|---|---|---|---|---|---|"
  for name in "${scenarios[@]}"; do
    scenario "$name"
    for kind in module landed loopback; do
      [ -f "$work/${kind}_$name.result" ] || continue
      read -r before peak after all settled <"$work/${kind}_$name.result"
      case $kind in
        module) who="the module" ;;
        landed) who="the module of $landedcommit" ;;
        loopback) who="module-loopback" ;;
      esac
      echo "| $what | $who | $before | $peak | $after | $all | $settled |"
    done
  done
}
table >"$work/table"
cat "$work/table"

# Into the docs between the markers, with when and how it was made.
writedoctable bench/hitch.sh bench/hitch.sh "the module of $build, $jobs runs at once; feeder, server threads and host at nice -10" "$work/table"
