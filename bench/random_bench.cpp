// randomword against the standard library's std::mt19937: the cost per draw,
// and a million draws timed in batches, where the reference generator's
// regeneration of all 624 words every 624th draw shows as its worst case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "shared/random.h"

namespace {

void BM_randomword(benchmark::State &state)
{
    seedrandom(5489);
    for (auto _ : state)
        benchmark::DoNotOptimize(randomword());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_randomword);

void BM_stdmt19937(benchmark::State &state)
{
    std::mt19937 generator(5489);
    for (auto _ : state)
        benchmark::DoNotOptimize(generator());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_stdmt19937);

// Draws are timed in batches of 48, so that the clock's own cost (about 30
// ns a reading) does not swamp draws of a few nanoseconds; 48 divides the
// state cycle of 624 draws, so each of its 13 batch positions recurs and the
// reference generator's regeneration of all 624 words falls into the same
// one every time.
const int batch = 48;
const int positions = 624 / batch;

// The largest of the median times of the batches at each position of the
// state cycle: the worst case that repeats, which preemption of the
// benchmark (that makes the plain worst batch) cannot fake.
int64_t worstposition(const std::vector<int64_t> &times)
{
    int64_t worst = 0;
    std::vector<int64_t> position;
    for (size_t p = 0; p < (size_t)positions; p++) {
        position.clear();
        for (size_t i = p; i < times.size(); i += positions)
            position.push_back(times[i]);
        std::nth_element(position.begin(), position.begin() + position.size() / 2, position.end());
        worst = std::max(worst, position[position.size() / 2]);
    }
    return worst;
}

// Times about a million draws, freshly seeded, batch by batch with
// steady_clock. Counters in nanoseconds per draw of a batch: the worst
// batch, the worst position of the cycle, the 99.9th percentile and the
// median.
template <class draw> void timedraws(benchmark::State &state, draw next)
{
    const int batches = 1000000 / batch;
    std::vector<int64_t> times(batches);
    for (auto _ : state) {
        for (int i = 0; i < batches; i++) {
            auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < batch; k++)
                benchmark::DoNotOptimize(next());
            auto end = std::chrono::steady_clock::now();
            times[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
        }
    }
    state.counters["worstposition_ns"] = (double)worstposition(times) / batch;
    std::sort(times.begin(), times.end());
    state.counters["worst_ns"] = (double)times[batches - 1] / batch;
    state.counters["p999_ns"] = (double)times[batches - batches / 1000] / batch;
    state.counters["median_ns"] = (double)times[batches / 2] / batch;
}

void BM_randomword_eachdraw(benchmark::State &state)
{
    seedrandom(5489);
    timedraws(state, randomword);
}
BENCHMARK(BM_randomword_eachdraw)->Iterations(1)->Repetitions(3);

void BM_stdmt19937_eachdraw(benchmark::State &state)
{
    std::mt19937 generator(5489);
    timedraws(state, [&] { return generator(); });
}
BENCHMARK(BM_stdmt19937_eachdraw)->Iterations(1)->Repetitions(3);

} // namespace
