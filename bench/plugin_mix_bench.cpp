// One mix pass over a 1024-frame stereo chunk (drain from the capture ring,
// blend into the host's buffer) in each sample format with unit and non-unit
// gains, beside SDL 1.2's SDL_MixAudio on the same buffers and a memcpy of
// the same bytes; and the capture callback's cost for 1024 frames beside a
// memcpy; and the pass of a stream whose microphone drifts, resampled, beside
// the same pass in the drift controller's dead band. The counter
// "allocations" counts heap allocations per pass.
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin/blend.h"
#include "plugin/capture.h"
#include "plugin/mixer.h"
#include "plugin/sampleformats.h"
#include "plugin/settings.h"

// Every allocation of the process goes through these, timed loops or not.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}
static std::atomic<long> heapallocations{0};
extern "C" void *malloc(size_t size)
{
    heapallocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t n, size_t size)
{
    heapallocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t size)
{
    heapallocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
extern "C" void free(void *p)
{
    __libc_free(p);
}

namespace {

const int frames = 1024, channels = 2;


std::vector<uint8_t> noise(size_t size, unsigned seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t &b : bytes)
        b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

// The capture buffers as a running stream leaves them: the ring full of
// captured bytes, the scratch buffer one chunk.
void setupcapture(const sampleformat &f)
{
    static bool locks = false;
    if (!locks)
        createlocks();
    locks = true;
    int chunk = frames * channels * f.bytes;
    ringreplace(capture.ring, 10 * chunk);
    std::vector<uint8_t> captured = noise(10 * chunk, 1);
    ringwrite(capture.ring, captured.data(), 10 * chunk);
    free(capture.scratch);
    capture.scratch = (uint8_t *)malloc(chunk);
    capture.scratchsize = chunk;
    capture.sampleformat = kernelformat(f.code);
    capture.samplebytes = f.bytes;
    capture.framebytes = channels * f.bytes;
}

void setgains(bool unit)
{
    settings.mixratio = unit ? 1.0f : 1.2f;
    settings.srcgain = unit ? 1.0f : 0.8f;
    settings.mixgain = unit ? 1.0f : 1.5f;
}

void reportallocations(benchmark::State &state, long before)
{
    state.counters["allocations"] =
        benchmark::Counter((double)(heapallocations.load() - before), benchmark::Counter::kAvgIterations);
}

// Arguments: format case, unit gains (1) or not (0).
void BM_mixpass(benchmark::State &state)
{
    const sampleformat &f = sampleformats[state.range(0)];
    setupcapture(f);
    setgains(state.range(1));
    int chunk = frames * channels * f.bytes;
    std::vector<uint8_t> host = noise(chunk, 2);
    long before = heapallocations.load();
    for (auto _ : state) {
        mixcapture(host.data(), chunk);
        capture.ring.fill = capture.ring.size; // the callback's refill, without its copy
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
    reportallocations(state, before);
    state.SetBytesProcessed((int64_t)state.iterations() * chunk);
    setgains(true);
}

// The blend alone, the part of the pass that the kernels do.
void BM_blend(benchmark::State &state)
{
    const sampleformat &f = sampleformats[state.range(0)];
    setgains(state.range(1));
    int chunk = frames * channels * f.bytes;
    std::vector<uint8_t> captured = noise(chunk, 1), host = noise(chunk, 2);
    blendgains gains = currentgains();
    for (auto _ : state) {
        blend(kernelformat(f.code), captured.data(), host.data(), chunk / f.bytes, gains);
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * chunk);
    setgains(true);
}

void nocallback(void *, Uint8 *, int) {}

// Each sample halved towards its format's silence.
std::vector<uint8_t> halfscale(std::vector<uint8_t> bytes, const sampleformat &f)
{
    for (size_t i = 0; i < bytes.size(); i += f.bytes) {
        if (f.code == hostformats16) {
            int16_t v;
            memcpy(&v, &bytes[i], 2);
            v = (int16_t)(v / 2);
            memcpy(&bytes[i], &v, 2);
        } else if (f.code == hostformatu8) {
            bytes[i] = (uint8_t)(128 + ((int)bytes[i] - 128) / 2);
        } else {
            bytes[i] = (uint8_t)(int8_t)((int8_t)bytes[i] / 2);
        }
    }
    return bytes;
}

// Each sample mirrored around its format's silence.
std::vector<uint8_t> negation(std::vector<uint8_t> bytes, const sampleformat &f)
{
    for (size_t i = 0; i < bytes.size(); i += f.bytes) {
        if (f.code == hostformats16) {
            int16_t v;
            memcpy(&v, &bytes[i], 2);
            v = (int16_t)-v;
            memcpy(&bytes[i], &v, 2);
        } else if (f.code == hostformatu8) {
            bytes[i] = (uint8_t)(256 - bytes[i]);
        } else {
            bytes[i] = (uint8_t)(int8_t)-(int8_t)bytes[i];
        }
    }
    return bytes;
}

// SDL_MixAudio mixes in the format of the open audio device; the dummy
// driver opens one in each format without sound hardware.
void BM_SDL_MixAudio(benchmark::State &state)
{
    const sampleformat &f = sampleformats[state.range(0)];
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_AUDIO);
    SDL_AudioSpec want = {}, have = {};
    want.freq = 22050;
    want.format = (Uint16)f.code; // the host's codes are SDL's
    want.channels = channels;
    want.samples = frames;
    want.callback = nocallback;
    if (SDL_OpenAudio(&want, &have) < 0 || have.format != f.code) {
        state.SkipWithError("no SDL audio device in this format");
        return;
    }
    int chunk = frames * channels * f.bytes;
    // Noise at half of full scale, and the captured sound's negation mixed
    // on every second pass: the host's buffer comes back to where it was and
    // no sum reaches the rails, as mixing the same sound again and again
    // into one buffer would (clipped samples take a shorter path).
    std::vector<uint8_t> host = halfscale(noise(chunk, 2), f), captured[2] = {halfscale(noise(chunk, 1), f)};
    captured[1] = negation(captured[0], f);
    int pass = 0;
    for (auto _ : state) {
        SDL_MixAudio(host.data(), captured[pass++ & 1].data(), chunk, SDL_MIX_MAXVOLUME);
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * chunk);
    SDL_CloseAudio();
    SDL_Quit();
}

void BM_memcpy(benchmark::State &state)
{
    size_t size = (size_t)state.range(0);
    // Both in one block at a fixed distance: the C library's copy is much
    // slower for some placements, which would flatter the kernels.
    std::vector<uint8_t> block = noise(2 * size + 256, 1);
    uint8_t *source = block.data(), *target = block.data() + size + 256;
    for (auto _ : state) {
        memcpy(target, source, size);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

// 1024 stereo 16-bit frames into a ring with room for them, debug off: the
// callback's common path.
void BM_capturecallback(benchmark::State &state)
{
    setupcapture(*findsampleformat(hostformats16));
    capture.ring.fill = 0;
    // The block placed against the ring as BM_memcpy's source against its
    // target (256 bytes past a multiple of 4096; every write starts at one):
    // the heap's layout would otherwise decide the copy's speed.
    const size_t size = frames * channels * 2;
    std::vector<uint8_t> space = noise(size + 4096, 3);
    size_t offset = ((uintptr_t)capture.ring.data - (uintptr_t)space.data() - 256) % 4096;
    const uint8_t *input = space.data() + offset;
    long before = heapallocations.load();
    for (auto _ : state) {
        capturecallback(input, nullptr, frames, nullptr, 0, nullptr);
        capture.ring.fill = 0; // the mixer's drain, without its copy
        benchmark::ClobberMemory();
    }
    reportallocations(state, before);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

// A 16-bit stereo stream set up as opencapture makes it, running for a
// while with its level at the target: in the dead band (ratio exactly 1) or
// steering against a microphone 0.2% fast, the resampler primed.
int32_t setupdrift(bool steering)
{
    setupcapture(*findsampleformat(hostformats16));
    hostformat = audioformat{channels, 44100, hostformats16, frames};
    replacebuffers(paInt16);
    int32_t level = 4 * frames * capture.framebytes;
    std::vector<uint8_t> captured = noise(capture.ring.size, 1);
    ringwrite(capture.ring, captured.data(), capture.ring.size);
    capture.waiting = false;
    capture.largestblock = frames;
    driftcontroller &c = capture.drift;
    c.classified = c.paced = c.settled = c.smoothing = true;
    c.elapsed = 60 * 44100;
    c.settledprefill = (int32_t)(readsetting(settings.prefill) * capture.ring.size) / capture.framebytes;
    if (steering) {
        c.steering = true;
        c.ratio = c.applied = 1.002;
        c.integral = 0.002;
        resamplerstart(capture.resampling, capture.ring);
        resamplerratio(capture.resampling, 1.002);
    }
    c.target = c.smoothed = level / capture.framebytes + (steering ? capture.resampling.reach : 0);
    return level;
}

// Arguments: steering (1) or in the dead band (0).
void BM_mixpassdrift(benchmark::State &state)
{
    int32_t level = setupdrift(state.range(0));
    int chunk = frames * channels * 2;
    std::vector<uint8_t> host = noise(chunk, 2);
    long before = heapallocations.load();
    for (auto _ : state) {
        mixcapture(host.data(), chunk);
        // the callback's refill to the level, without its copy
        capture.ring.fill = level;
        capture.ring.writeposition = (capture.ring.readposition + level) % capture.ring.size;
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
    reportallocations(state, before);
    state.counters["steering"] = capture.drift.steering;
    state.SetBytesProcessed((int64_t)state.iterations() * chunk);
    hostformat = audioformat{0, 0, 0, 0};
    replacebuffers(0);
}

} // namespace

// Formats: the index in the table of sample formats (0 s16, 1 s8, 2 u8).
BENCHMARK(BM_mixpass)->ArgNames({"format", "unit"})->ArgsProduct({{0, 1, 2}, {1, 0}});
BENCHMARK(BM_blend)->ArgNames({"format", "unit"})->ArgsProduct({{0, 1, 2}, {1, 0}});
BENCHMARK(BM_SDL_MixAudio)->ArgName("format")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_memcpy)->ArgName("bytes")->Arg(2048)->Arg(4096);
BENCHMARK(BM_capturecallback);
BENCHMARK(BM_mixpassdrift)->ArgName("steering")->Arg(0)->Arg(1);
