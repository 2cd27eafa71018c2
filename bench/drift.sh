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
# the module without compensation to run beside (else it is built from
# commit f75c12a, which linked speexdsp before compensation used it, in
# build/uncompensated; "none" runs without it),
# MICBLENDER_DRIFT_KEEP a directory that keeps each row's logs and
# recording. Prints a Markdown table and writes it between its markers in
# docs/benchmarks.md.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MICBLENDER_BUILD:-build/main}
seconds=${MICBLENDER_DRIFT_SECONDS:-120}
jobs=${MICBLENDER_DRIFT_JOBS:-4}
uncompensated=${MICBLENDER_UNCOMPENSATED:-}
keep=${MICBLENDER_DRIFT_KEEP:-}
rows=("$@")
. bench/lib/pacedrun.sh
. bench/lib/doctable.sh
if [ ${#rows[@]} -eq 0 ]; then
  for ppm in 0 100 -100 2000 -2000 5000 -5000; do
    for chunk in 512 1024; do rows+=("$ppm:$chunk"); done
  done
fi
for program in "$build/micblender-host" "$build/tests/pacedfeeder" "$build/bench/driftprobe"; do
  [ -x "$program" ] || { echo "drift: $program is missing; build $build first" >&2; exit 1; }
done
case $uncompensated in
  none) uncompensated= ;;
  "") uncompensated=$(commitmodule f75c12a build/uncompensated drift) || exit 1 ;;
esac
[ -z "$uncompensated" ] || [ -f "$uncompensated" ] || { echo "drift: no module $uncompensated" >&2; exit 1; }

makework drift
# The report nearest 10 s after the first line and the last, in ms: the
# module's "drift: level", or "buffer usage" of the ring of ten chunks
# without compensation.
hostlatency() { # log, kind, chunk
  if [ "$2" = module ]; then
    driftlevels "$1"
  else
    awk -v chunk="$3" -v rate=$rate 'NR == 1 { start = $1 }
      /buffer usage:/ { v = $6; sub("%", "", v); printf "%.2f %.1f\n", $1 - start, v / 100 * 10 * chunk / rate * 1000 }' "$1"
  fi | awk '$1 >= 10 && at10 == "" { at10 = $2 } { last = $2 }
    END { printf "%s %s", (at10 == "" ? "-" : at10), (last == "" ? "-" : last) }'
}

# One row of one kind (module, uncompensated, loopback); writes DIR.result:
# "breaks-per-minute latency-at-10-s latency-at-the-end".
row() { # kind ppm chunk
  local kind=$1 ppm=$2 chunk=$3 dir=$work/$1_$2_$3
  mkdir -p "$dir"
  (
    if ! startpacedserver "$dir"; then
      echo "- - -" >"$dir.result"
      exit
    fi
    startfeeder "$dir" "$ppm" $((seconds + 30))
    if [ "$kind" = loopback ]; then
      pactl load-module module-loopback source=pacedmicrophone sink=speakers >/dev/null
      sleep 10
      at10=$(loopbacklatency)
      sleep $((seconds - 10))
      echo "- $at10 $(loopbacklatency)" >"$dir.result"
    else
      local modulefile=
      [ "$kind" = uncompensated ] && modulefile=$uncompensated
      playhost "$dir" "$modulefile" "$chunk" "$seconds"
      echo "$(breaks "$dir/out.wav" $heard | awk '$1 != "-" && $2 > 0 { printf "%.1f", $1 / $2; next } { printf "-" }') $(hostlatency "$dir/host.log" "$kind" "$chunk")" >"$dir.result"
    fi
    stopfeeder
  )
  stoppacedserver "$dir"
}

kinds=(module)
[ -n "$uncompensated" ] && kinds+=(uncompensated)
loopbacks=()
for r in "${rows[@]}"; do
  ppm=${r%:*}
  chunk=${r#*:}
  for kind in "${kinds[@]}"; do
    echo "drift: $kind, $ppm ppm, chunk $chunk" >&2
    launch row "$kind" "$ppm" "$chunk"
  done
  case " ${loopbacks[*]-} " in
    *" $ppm "*) ;;
    *) loopbacks+=("$ppm"); echo "drift: module-loopback, $ppm ppm" >&2; launch row loopback "$ppm" 0 ;;
  esac
done
wait

result() { cat "$work/$1.result" 2>/dev/null || echo "- - -"; }
table() {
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
}
table >"$work/table"
cat "$work/table"
writedoctable bench/drift.sh bench/drift.sh "$(( ${#rows[@]} )) rows of ${seconds} s, $jobs at once; feeder, server threads and host at nice -10" "$work/table"
