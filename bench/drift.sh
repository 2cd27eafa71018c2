#!/usr/bin/env bash
# The module's latency against a microphone whose clock drifts from the
# host's, beside PulseAudio's module-loopback and, given its build, the module
# without drift compensation. Each row runs on a private sound server
# (tests/fixtures/soundserver.sh): a pipe source fed by tests/pacedfeeder
# with a 997 Hz tone at 44100 x (1 + ppm / 10^6) frames per second of the
# speakers' clock, micblender-host playing silence into the speakers with
# debug on, recording what it sent. For every row:
#   breaks per minute: the tone's breaks in the recording after the first
#     prefill (bench/driftprobe; a skipped pass or a dropped block is one);
#   latency at 10 s and at the end: what the module holds (its ring and its
#     resampler; the "drift: level" report, or "buffer usage" of the ring of
#     ten chunks without compensation), and for module-loopback its sink
#     input's buffer and sink latency.
# The feeder, the server's threads and the host run at nice -10 (root may):
# the pace is the point on a busy machine.
#
#   bench/drift.sh [PPM:CHUNK ...]
#
# CHUNK is the module's frames per pass (SDL's PulseAudio output grants half
# of what is asked, so twice that is asked). Default rows: 0, +-100, +-2000
# and +-5000 ppm at 512 and 1024 frames. MICBLENDER_BUILD names the build
# tree (build/main), MICBLENDER_DRIFT_SECONDS the length of a run (120),
# MICBLENDER_DRIFT_JOBS the rows run at once (4), MICBLENDER_UNCOMPENSATED
# the module without compensation to run beside (optional),
# MICBLENDER_DRIFT_KEEP a directory that keeps each row's logs and
# recording. Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MICBLENDER_BUILD:-build/main}
seconds=${MICBLENDER_DRIFT_SECONDS:-120}
jobs=${MICBLENDER_DRIFT_JOBS:-4}
uncompensated=${MICBLENDER_UNCOMPENSATED:-}
keep=${MICBLENDER_DRIFT_KEEP:-}
rows=("$@")
if [ ${#rows[@]} -eq 0 ]; then
  for ppm in 0 100 -100 2000 -2000 5000 -5000; do
    for chunk in 512 1024; do rows+=("$ppm:$chunk"); done
  done
fi
for program in "$build/micblender-host" "$build/tests/pacedfeeder" "$build/bench/driftprobe"; do
  [ -x "$program" ] || { echo "drift: $program is missing; build $build first" >&2; exit 1; }
done
[ -z "$uncompensated" ] || [ -f "$uncompensated" ] || { echo "drift: no module $uncompensated" >&2; exit 1; }

work=$(mktemp -d /tmp/micblender-drift-XXXXXX)
cleanup() {
  local dir
  for dir in "$work"/*/server; do
    [ -d "$dir" ] && bash tests/fixtures/soundserver.sh stop "$dir"
  done
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp -r "$work"/. "$keep"/
  fi
  rm -rf "$work"
}
trap cleanup EXIT
rate=44100
heard=0.45 # the tone's amplitude after the blend at the defaults

# The server's threads, each: its sinks and sources run in threads of their own.
raiseserver() {
  local task
  for task in /proc/"$(cat "$1/pid")"/task/*; do
    renice -n -10 -p "${task##*/}" >/dev/null 2>&1 || true
  done
}

# loopback's sink input latency in ms
loopbacklatency() {
  pactl list sink-inputs | awk '
    /^Sink Input/ { mine = 0 }
    /Driver: module-loopback/ { mine = 1 }
    mine && /Buffer Latency:/ { total += $3 }
    mine && /Sink Latency:/ { total += $3 }
    END { printf "%.1f", total / 1000 }'
}

# The report nearest 10 s after the first line and the last, in ms. The
# host's lines carry the second they came (stamped by bash as they arrive:
# mawk reads a pipe in blocks, so its systime stamps a late block's lines).
hostlatency() { # log, kind, chunk
  awk -v kind="$2" -v chunk="$3" -v rate=$rate '
    NR == 1 { start = $1 }
    kind == "module" && /drift: level/ { v = $6; sub(",", "", v); ms = v / rate * 1000 }
    kind == "uncompensated" && /buffer usage:/ { v = $6; sub("%", "", v); ms = v / 100 * 10 * chunk / rate * 1000 }
    (kind == "module" && /drift: level/) || (kind == "uncompensated" && /buffer usage:/) {
      if (at10 == "" && $1 - start >= 10) at10 = sprintf("%.1f", ms)
      last = sprintf("%.1f", ms)
    }
    END { printf "%s %s", (at10 == "" ? "-" : at10), (last == "" ? "-" : last) }' "$1"
}

# One row of one kind (module, uncompensated, loopback); writes DIR.result:
# "breaks-per-minute latency-at-10-s latency-at-the-end".
row() { # kind ppm chunk
  local kind=$1 ppm=$2 chunk=$3 dir=$work/$1_$2_$3 feeder
  mkdir -p "$dir"
  if ! bash tests/fixtures/soundserver.sh start "$dir/server" $$ >"$dir/server.log" 2>&1; then
    echo "- - -" >"$dir.result"
    return
  fi
  raiseserver "$dir/server"
  (
    . "$dir/server/env"
    pactl load-module module-pipe-source source_name=pacedmicrophone file="$dir/mic.fifo" format=s16le \
      rate=$rate channels=2 >/dev/null
    pactl set-default-source pacedmicrophone
    "$build/tests/pacedfeeder" "$dir/mic.fifo" "$ppm" $((seconds + 30)) 997 0.9 speakers.monitor &
    feeder=$!
    if [ "$kind" = loopback ]; then
      pactl load-module module-loopback source=pacedmicrophone sink=speakers >/dev/null
      sleep 10
      at10=$(loopbacklatency)
      sleep $((seconds - 10))
      echo "- $at10 $(loopbacklatency)" >"$dir.result"
    else
      local module=()
      [ "$kind" = uncompensated ] && module=(--module "$uncompensated")
      SDL_AUDIODRIVER=pulse nice -n -10 "$build/micblender-host" "${module[@]}" --tone 0 --chunk $((2 * chunk)) \
        --record "$dir/out.wav" --time "$seconds" "debug 1" "start 1" 2>"$dir/host.errors" |
        while IFS= read -r line; do printf '%(%s)T %s\n' -1 "$line"; done >"$dir/host.log"
      local breaks
      breaks=$("$build/bench/driftprobe" "$dir/out.wav" 997 $heard |
        awk '$2 != "-" && $4 > 0 { printf "%.1f", $2 / $4; next } { printf "-" }')
      echo "$breaks $(hostlatency "$dir/host.log" "$kind" "$chunk")" >"$dir.result"
    fi
    kill "$feeder" 2>/dev/null || true
    wait "$feeder" 2>/dev/null || true
  )
  bash tests/fixtures/soundserver.sh stop "$dir/server"
}

kinds=(module)
[ -n "$uncompensated" ] && kinds+=(uncompensated)
running=0
launch() {
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  row "$@" &
  running=$((running + 1))
}
loopbacks=()
for r in "${rows[@]}"; do
  ppm=${r%:*}
  chunk=${r#*:}
  for kind in "${kinds[@]}"; do
    echo "drift: $kind, $ppm ppm, chunk $chunk" >&2
    launch "$kind" "$ppm" "$chunk"
  done
  case " ${loopbacks[*]-} " in
    *" $ppm "*) ;;
    *) loopbacks+=("$ppm"); echo "drift: module-loopback, $ppm ppm" >&2; launch loopback "$ppm" 0 ;;
  esac
done
wait

result() { cat "$work/$1.result" 2>/dev/null || echo "- - -"; }
echo "| drift ppm | chunk | breaks / min | latency 10 s ms | latency end ms | uncompensated: breaks / min | 10 s ms | end ms | module-loopback: 10 s ms | end ms |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for r in "${rows[@]}"; do
  ppm=${r%:*}
  chunk=${r#*:}
  read -r b l10 lend <<<"$(result "module_${ppm}_$chunk")"
  read -r ub ul10 ulend <<<"$(result "uncompensated_${ppm}_$chunk")"
  read -r _ pl10 plend <<<"$(result "loopback_${ppm}_0")"
  echo "| $ppm | $chunk | $b | $l10 | $lend | $ub | $ul10 | $ulend | $pl10 | $plend |"
done
