// randomword against the standard library's std::mt19937: the cost per draw,
// and each of a million draws timed alone, where the reference generator's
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

// The largest of the median times of the draws at each of the 624 positions
// of the state cycle: the worst case that repeats, which preemption of the
// benchmark (that makes the plain worst draw) cannot fake.
int64_t worstposition(const std::vector<int64_t> &times)
{
    int64_t worst = 0;
    std::vector<int64_t> position;
    for (size_t p = 0; p < 624; p++) {
        position.clear();
        for (size_t i = p; i < times.size(); i += 624)
            position.push_back(times[i]);
        std::nth_element(position.begin(), position.begin() + position.size() / 2, position.end());
        worst = std::max(worst, position[position.size() / 2]);
    }
    return worst;
}

// Times every one of a million draws, freshly seeded, with steady_clock (the
// clock's own cost is in every figure alike). Counters in nanoseconds: the
// worst draw, the worst position of the cycle, the 99.9th percentile (one
// draw in 624 is above it when draws are uneven) and the median.
template <class draw> void timedraws(benchmark::State &state, draw next)
{
    const int draws = 1000000;
    std::vector<int64_t> times(draws);
    for (auto _ : state) {
        for (int i = 0; i < draws; i++) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(next());
            auto end = std::chrono::steady_clock::now();
            times[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
        }
    }
    state.counters["worstposition_ns"] = (double)worstposition(times);
    std::sort(times.begin(), times.end());
    state.counters["worst_ns"] = (double)times[draws - 1];
    state.counters["p999_ns"] = (double)times[draws - draws / 1000];
    state.counters["median_ns"] = (double)times[draws / 2];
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
