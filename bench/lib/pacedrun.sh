# shellcheck shell=bash
# What the benchmarks that run the drift tests' paced microphone through a
# private sound server share (bench/drift.sh, bench/hitch.sh; bench/latency.sh
# reads the level reports): the server and its pipe source, the feeder, the
# host with its lines dated, module-loopback's latency, the tone's breaks in
# a recording and the module's level reports. Sourced from the repository's
# top directory, with $build the build tree.

rate=44100
tone=997
heard=0.45 # the tone's amplitude after the blend at the defaults

# $work, a scratch directory for the runs: when this shell ends their
# servers are stopped and, with $keep set, their files copied there.
makework() { # name
  work=$(mktemp -d "/tmp/micblender-$1-XXXXXX")
  trap cleanupwork EXIT
}

cleanupwork() {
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

# The server's threads, each: its sinks and sources run in threads of their own.
raiseserver() { # server directory
  local task
  for task in /proc/"$(cat "$1/pid")"/task/*; do
    renice -n -10 -p "${task##*/}" >/dev/null 2>&1 || true
  done
}

# A private server in DIR/server (stopped when this shell ends) whose default
# source is the pipe source "pacedmicrophone", fed through DIR/mic.fifo; its
# client environment is exported. False when the server cannot run.
startpacedserver() { # dir
  bash tests/fixtures/soundserver.sh start "$1/server" $$ >"$1/server.log" 2>&1 || return 1
  raiseserver "$1/server"
  . "$1/server/env"
  pactl load-module module-pipe-source source_name=pacedmicrophone file="$1/mic.fifo" format=s16le \
    rate=$rate channels=2 >/dev/null
  pactl set-default-source pacedmicrophone
}

stoppacedserver() { # dir
  bash tests/fixtures/soundserver.sh stop "$1/server"
}

# The tone into DIR/mic.fifo at ppm, paced by the speakers' clock, in the
# background: $feeder is its pid. Options go to the feeder (--stall, --drop).
startfeeder() { # dir ppm seconds [option...]
  local dir=$1 ppm=$2 seconds=$3
  shift 3
  "$build/tests/pacedfeeder" "$@" "$dir/mic.fifo" "$ppm" "$seconds" $tone 0.9 speakers.monitor &
  feeder=$!
}

stopfeeder() {
  kill "$feeder" 2>/dev/null || true
  wait "$feeder" 2>/dev/null || true
}

# Dates each line with the second it came (bash's clock: mawk reads a pipe
# in blocks, so its own stamps would date a late block's lines together).
datelines() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

# micblender-host at nice -10 with debug on, playing silence for seconds and
# recording what it sent in DIR/out.wav, its lines dated in DIR/host.log; each
# STOP is a second after its start at which its whole process is stopped for
# 250 ms. With MODULE it loads that module instead of its own.
playhost() { # dir module chunk seconds [stop...]
  local dir=$1 module=() chunk=$3 seconds=$4 stop
  [ -n "$2" ] && module=(--module "$2")
  shift 4
  rm -f "$dir/host.pid"
  (
    SDL_AUDIODRIVER=pulse nice -n -10 "$build/micblender-host" "${module[@]}" --tone 0 --chunk $((2 * chunk)) \
      --record "$dir/out.wav" --time "$seconds" "debug 1" "start 1" 2>"$dir/host.errors" &
    echo $! >"$dir/host.pid"
    wait $!
  ) | datelines >"$dir/host.log" &
  local played=$! pid start=$EPOCHREALTIME
  until [ -s "$dir/host.pid" ]; do sleep 0.01; done
  pid=$(cat "$dir/host.pid")
  for stop in "$@"; do
    sleep "$(awk -v at="$start" -v stop="$stop" -v now="$EPOCHREALTIME" 'BEGIN { d = at + stop - now; print (d > 0 ? d : 0) }')"
    kill -STOP "$pid" 2>/dev/null || break
    sleep 0.25
    kill -CONT "$pid"
  done
  wait $played
}

# module-loopback's sink input latency in ms: its buffer and the sink's.
loopbacklatency() {
  pactl list sink-inputs | awk '
    /^Sink Input/ { mine = 0 }
    /Driver: module-loopback/ { mine = 1 }
    mine && /Buffer Latency:/ { total += $3 }
    mine && /Sink Latency:/ { total += $3 }
    END { printf "%.1f", total / 1000 }'
}

# "N M": the tone's breaks in a recording after its first prefill (or from
# second FROM on) and the minutes they were counted in; "- 0" without a tone.
breaks() { # recording amplitude [from]
  "$build/bench/driftprobe" "$1" $tone "$2" ${3:+"$3"} | awk '{ print $2, $4 }'
}

# The level of each "drift: level" report in a host's log, "SECOND MS": the
# second after the log's first line (0 when its lines are not dated) and the
# frames the module held, in ms.
driftlevels() { # log
  awk -v rate=$rate '
    NR == 1 { start = $1 + 0 }
    match($0, /drift: level [0-9]+/) {
      printf "%.2f %.1f\n", ($1 + 0 ? $1 - start : 0), substr($0, RSTART + 13, RLENGTH - 13) / rate * 1000
    }' "$1"
}

# Runs each call of a function in the background, at most $jobs at once;
# waitjobs waits for the last.
running=0
launch() { # function [argument...]
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  "$@" &
  running=$((running + 1))
}
