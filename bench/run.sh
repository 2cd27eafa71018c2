#!/usr/bin/env bash
# Runs every benchmark program of the build (or those named) with repetitions
# and random interleaving, pinned to one core when the machine allows it, and
# writes the ratio table between its markers in docs/benchmarks.md from the
# results (through bench/ratiotable.py), so that the table and the benchmarks
# never disagree. With programs named, the rows of the others stay as the
# table has them.
#
#   bench/run.sh [--no-docs] [PROGRAM...]     e.g. bench/run.sh zip_bench
#
# MICBLENDER_BUILD names the build tree (default build/main), BENCH_CORE the
# core to pin to (default the last one), BENCH_REPETITIONS the repetitions
# (default 5). The JSON results stay in BUILD/bench/results/; the table is
# printed too. --no-docs leaves docs/benchmarks.md alone.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MICBLENDER_BUILD:-build/main}
repetitions=${BENCH_REPETITIONS:-5}
core=${BENCH_CORE:-$(($(nproc) - 1))}
doc=docs/benchmarks.md
[ "${1:-}" = --no-docs ] && { doc=; shift; }

results=$build/bench/results
mkdir -p "$results"
rm -f "$results"/*.json

pin=()
if command -v taskset >/dev/null && taskset -c "$core" true 2>/dev/null; then
  pin=(taskset -c "$core")
  echo "bench: pinned to core $core" >&2
else
  echo "bench: not pinned (taskset cannot place this process on core $core)" >&2
fi

programs=("$build"/bench/*_bench)
[ $# -eq 0 ] || programs=("${@/#/$build/bench/}")
[ -x "${programs[0]}" ] || { echo "bench: no benchmark programs in $build/bench; build $build first" >&2; exit 1; }
for program in "${programs[@]}"; do
  name=$(basename "$program")
  echo "bench: $name" >&2
  "${pin[@]}" "$program" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json >/dev/null
done

python3 bench/ratiotable.py "$results" ${doc:+"$doc"}
