#!/usr/bin/env bash
# What the member checks (CRC-32 and length, computed as the bytes pass)
# cost: bench/memberread.cpp, a 100 MB member read whole, built against this
# tree's library and against the library of a commit from before the checks
# (bfb78f3 unless named), the two run by turns on one core; the medians and
# their ratio go between their markers in docs/benchmarks.md.
#
#   bench/crccost.sh [--no-docs] [COMMIT]
#
# MICBLENDER_BUILD names this tree's build (default build/main; its library
# is built here first), BENCH_CORE the core (default the last one),
# BENCH_ROUNDS the turns each (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib/doctable.sh
docs=1
[ "${1:-}" = --no-docs ] && { docs=; shift; }
before=${1:-bfb78f3}
build=${MICBLENDER_BUILD:-build/main}
rounds=${BENCH_ROUNDS:-5}
core=${BENCH_CORE:-$(($(nproc) - 1))}
work=build/crccost
mkdir -p "$work"

ninja -C "$build" micblendershared >/dev/null
old=$(commitbuild "$before" "$work/before" crccost micblendershared) || exit 1
program() { # name source-tree build-tree
  # the library's headers first, then this tree's for the benchmark's own
  g++ -std=c++17 -O2 -DNDEBUG -I"$2" -I"$3/generated" -I. bench/memberread.cpp "$3/libmicblendershared.a" \
    $(pkg-config --libs zlib) -lbenchmark -lbenchmark_main -lpthread -o "$work/memberread-$1"
}
program now . "$build"
program before "$work/before/source" "$old"

pin=()
taskset -c "$core" true 2>/dev/null && pin=(taskset -c "$core")
rm -f "$work"/*.json
for round in $(seq "$rounds"); do
  for which in now before; do
    echo "crccost: round $round, $which" >&2
    "${pin[@]}" "$work/memberread-$which" --benchmark_out="$work/$which-$round.json" --benchmark_out_format=json >/dev/null
  done
done

python3 - "$work" "$before" >"$work/table" <<'END'
import glob, json, statistics, sys
work, before = sys.argv[1], sys.argv[2]
def medians(which):
    times = {}
    for path in glob.glob(f"{work}/{which}-*.json"):
        for b in json.load(open(path))["benchmarks"]:
            times.setdefault(b["name"], []).append(b["real_time"])
    return {name: statistics.median(t) for name, t in times.items()}
now, old = medians("now"), medians("before")
print(f"| Reading a 100 MB member whole, 64 KB reads | Checked (now) | Unchecked ({before}) | Ratio | Aim |")
print("|---|---|---|---|---|")
for name, what in (("BM_stored", "stored member"), ("BM_deflated", "deflated member")):
    ratio = now[name] / old[name]
    print(f"| {what} | {now[name]:.1f} ms | {old[name]:.1f} ms | {ratio:.2f}x its time | <= 1.15: {'met' if ratio <= 1.15 else 'not met'} |")
END
cat "$work/table"
[ -z "$docs" ] || writedoctable bench/crccost.sh bench/crccost.sh \
  "medians of $rounds runs of each, by turns on core $core, against the library of $before" "$work/table" \
  docs/benchmarks.md shared
