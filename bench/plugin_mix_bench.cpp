// One mix pass over a 1024-frame stereo chunk (drain from the capture ring,
// blend into the host's buffer) in each sample format with unit and non-unit
// gains, through each blend kernel, beside SDL 1.2's SDL_MixAudio on the same
// buffers and a memcpy of the same bytes, each kernel beside the least a
// pass over two buffers does in its vectors (a saturating add); the capture callback's cost for 1024 frames
// beside a memcpy and beside the same memcpy into a ring laid out as the
// callback's; and the pass of a stream whose microphone drifts, resampled,
// beside the same pass in the drift controller's dead band and beside
// speexdsp's own resampler on the same frames. The counter "allocations"
// counts heap allocations per pass.
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>
#include <immintrin.h>
#include <speex/speex_resampler.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugin/audio/blend.h"
#include "plugin/audio/audiostate.h"
#include "plugin/audio/capturecallback.h"
#include "plugin/audio/mixer.h"
#include "plugin/audio/sampleformats.h"
#include "plugin/face/settings.h"
#ifdef MICBLENDER_SIGNALFIT
#include "tests/fixtures/signal.h"
#endif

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

// The module always runs among threads (the host's audio thread, PortAudio's
// callback thread). Once a process has started a second thread, the C
// library's mutexes take atomic operations, which wait for the copy's or the
// blend's stores to drain; a process that never did skips them. One thread
// started and ended before any benchmark makes every row pay what the module
// pays, not only those run after SDL_MixAudio's device (whose thread would
// otherwise switch the mutexes over halfway through a run).
const bool threaded = [] {
    std::thread([] {}).join();
    return true;
}();

// Room for placed.
const size_t placement = 4096 + 16;

// A point of space 16 bytes past a multiple of 4096, where the C library
// puts a large block: the copies' and the kernels' speed depends on where
// their buffers lie (by up to half, for the same distance between them),
// which the heap's state would otherwise decide from one build to the next.
// Buffers set beside each other lie so, at the same distances.
uint8_t *placed(std::vector<uint8_t> &space)
{
    return (uint8_t *)(((uintptr_t)space.data() + 4095) / 4096 * 4096 + 16);
}

std::vector<uint8_t> noise(size_t size, unsigned seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t &b : bytes)
        b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

// Two placed buffers of noise, the second 256 bytes past the first's end:
// the source and target of BM_memcpy, the captured samples and host buffer
// of the blend and its floor.
struct placedpair
{
    std::vector<uint8_t> space;
    uint8_t *first, *second;

    explicit placedpair(size_t size) : space(noise(2 * size + 256 + placement, 1))
    {
        first = placed(space);
        second = first + size + 256;
    }
};

// The capture buffers as a running stream leaves them, blending: a ring of
// ten chunks (so that the placed ring's chunks lie at the same distances)
// full of captured frames, the scratch buffer one chunk, no resampler.
void setupcapture(const sampleformat &f)
{
    static bool locks = false;
    if (!locks)
        createlocks();
    locks = true;
    int chunk = frames * channels * f.bytes;
    ringreplace(capture.ring, 10 * frames, channels * f.bytes);
    std::vector<uint8_t> captured = noise(10 * chunk, 1);
    ringwrite(capture.ring, captured.data(), 10 * frames);
    free(capture.scratch);
    capture.scratch = (uint8_t *)malloc(chunk);
    capture.scratchsize = chunk;
    capture.sampleformat = kernelformat(f.code);
    capture.samplebytes = f.bytes;
    capture.framebytes = channels * f.bytes;
    capture.rate = 44100;
    capture.chunk = frames;
    jitterreset(capture.jitter, capture.rate);
    capture.waiting = false;
    capture.blended = true;
}

// The ring's size in bytes.
int32_t ringbytes()
{
    return capture.ring.size * capture.ring.framebytes;
}

// The ring's bytes, as setupcapture left them, moved while this lasts into
// a block of the benchmark's own between two blocks of a chunk: placed as
// BM_memcpy's source (before) and target (the ring), and as BM_blend's
// captured samples (the ring) and host buffer (after), so every chunk of
// the ring lies 256 bytes past a multiple of 4096 from the block before it
// and 256 bytes before one from the block after it.
struct placedring
{
    std::vector<uint8_t> space;
    uint8_t *heapbytes, *before, *after;

    explicit placedring(int chunk)
    {
        space = noise(placement + 2 * (chunk + 256) + ringbytes(), 3);
        before = placed(space);
        heapbytes = capture.ring.data;
        capture.ring.data = before + chunk + 256;
        memcpy(capture.ring.data, heapbytes, ringbytes());
        after = capture.ring.data + ringbytes() + 256;
    }
    ~placedring() { capture.ring.data = heapbytes; }
};

void setgains(bool unit)
{
    settings.mixratio = unit ? 1.0f : 1.2f;
    settings.srcgain = unit ? 1.0f : 0.8f;
    settings.mixgain = unit ? 1.0f : 1.5f;
}

// The blend kernel a benchmark runs while it lasts, the fastest the
// processor has again afterwards; ok is false (and the benchmark skipped)
// where the processor lacks it.
struct kernelchoice
{
    bool ok;

    kernelchoice(benchmark::State &state, int index) : ok(blendkernels[index].available())
    {
        if (ok)
            useblendkernel(index);
        else
            state.SkipWithError((std::string("the processor cannot run the ") + blendkernels[index].name +
                                 " kernel").c_str());
    }
    ~kernelchoice() { useblendkernel(fastestblendkernel()); }
};

void reportallocations(benchmark::State &state, long before)
{
    state.counters["allocations"] =
        benchmark::Counter((double)(heapallocations.load() - before), benchmark::Counter::kAvgIterations);
}

// Arguments: format case, unit gains (1) or not (0), kernel (its index in
// blendkernels).
void BM_mixpass(benchmark::State &state)
{
    kernelchoice kernel(state, (int)state.range(2));
    if (!kernel.ok)
        return;
    const sampleformat &f = sampleformats[state.range(0)];
    setupcapture(f);
    setgains(state.range(1));
    int chunk = frames * channels * f.bytes;
    placedring ring(chunk);
    uint8_t *host = ring.after;
    long before = heapallocations.load();
    for (auto _ : state) {
        mixcapture(host, chunk);
        capture.ring.fill = capture.ring.size; // the callback's refill, without its copy
        benchmark::DoNotOptimize(host);
        benchmark::ClobberMemory();
    }
    reportallocations(state, before);
    state.SetBytesProcessed((int64_t)state.iterations() * chunk);
    setgains(true);
}

// The blend alone, the part of the pass that the kernels do. Arguments as
// BM_mixpass's.
void BM_blend(benchmark::State &state)
{
    kernelchoice kernel(state, (int)state.range(2));
    if (!kernel.ok)
        return;
    const sampleformat &f = sampleformats[state.range(0)];
    setgains(state.range(1));
    int chunk = frames * channels * f.bytes;
    placedpair buffers(chunk);
    uint8_t *captured = buffers.first, *host = buffers.second;
    blendgains gains = currentgains();
    for (auto _ : state) {
        blend(kernelformat(f.code), captured, host, chunk / f.bytes, gains);
        benchmark::DoNotOptimize(host);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * chunk);
    setgains(true);
}

// The least a unit-gain pass over the same two buffers can do: one
// saturating add per vector, the captured samples into the host's, in the
// vectors of each kernel. The 512-bit pass starts, as that kernel does, at
// the host's first cache line (the samples before it, and the last ones,
// under a mask).
void addsaturated128(const uint8_t *captured, uint8_t *host, int32_t bytes)
{
#pragma GCC unroll 4
    for (int32_t i = 0; i < bytes; i += 16) {
        __m128i x = _mm_loadu_si128((const __m128i *)(captured + i));
        __m128i y = _mm_loadu_si128((const __m128i *)(host + i));
        _mm_storeu_si128((__m128i *)(host + i), _mm_adds_epi16(x, y));
    }
}

__attribute__((target("avx2"))) void addsaturated256(const uint8_t *captured, uint8_t *host, int32_t bytes)
{
#pragma GCC unroll 4
    for (int32_t i = 0; i < bytes; i += 32) {
        __m256i x = _mm256_loadu_si256((const __m256i *)(captured + i));
        __m256i y = _mm256_loadu_si256((const __m256i *)(host + i));
        _mm256_storeu_si256((__m256i *)(host + i), _mm256_adds_epi16(x, y));
    }
}

__attribute__((target("avx512f,avx512bw"))) void addmasked(const uint8_t *captured, uint8_t *host, int32_t bytes)
{
    __mmask32 samples = (__mmask32)((1ull << (bytes / 2)) - 1);
    __m512i x = _mm512_maskz_loadu_epi16(samples, captured), y = _mm512_maskz_loadu_epi16(samples, host);
    _mm512_mask_storeu_epi16(host, samples, _mm512_adds_epi16(x, y));
}

__attribute__((target("avx512f,avx512bw"))) void addsaturated512(const uint8_t *captured, uint8_t *host,
                                                                 int32_t bytes)
{
    int32_t head = (int32_t)((64 - (uintptr_t)host % 64) % 64), done = head + (bytes - head) / 64 * 64;
    addmasked(captured, host, head);
#pragma GCC unroll 4
    for (int32_t i = head; i < done; i += 64)
        _mm512_storeu_si512(host + i, _mm512_adds_epi16(_mm512_loadu_si512(captured + i), _mm512_loadu_si512(host + i)));
    addmasked(captured + done, host + done, bytes - done);
}

// Argument: the kernel whose vectors it uses (its index in blendkernels).
void BM_saturatingadd(benchmark::State &state)
{
    kernelchoice kernel(state, (int)state.range(0));
    if (!kernel.ok)
        return;
    void (*const adds[blendkernelcount])(const uint8_t *, uint8_t *, int32_t) = {addsaturated512, addsaturated256,
                                                                                 addsaturated128};
    void (*add)(const uint8_t *, uint8_t *, int32_t) = adds[state.range(0)];
    int chunk = frames * channels * 2;
    placedpair buffers(chunk);
    uint8_t *captured = buffers.first, *host = buffers.second;
    for (auto _ : state) {
        add(captured, host, chunk);
        benchmark::DoNotOptimize(host);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * chunk);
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
    placedpair buffers(size);
    uint8_t *source = buffers.first, *target = buffers.second;
    for (auto _ : state) {
        memcpy(target, source, size);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

const size_t callbackbytes = frames * channels * 2;

// An empty 16-bit ring of ten chunks.
void setupcallback()
{
    setupcapture(*findsampleformat(hostformats16));
    capture.ring.fill = 0;
}

// 1024 stereo 16-bit frames into a ring with room for them, debug off: the
// callback's common path.
void BM_capturecallback(benchmark::State &state)
{
    setupcallback();
    placedring ring(callbackbytes);
    long before = heapallocations.load();
    for (auto _ : state) {
        capturecallback(ring.before, nullptr, frames, nullptr, 0, nullptr);
        capture.ring.fill = 0; // the mixer's drain, without its copy
        benchmark::ClobberMemory();
    }
    reportallocations(state, before);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)callbackbytes);
}

// The same callback from a mono device whose frames are converted to the
// host's 44100 Hz stereo: argument 0 at the host's rate (the channel map
// alone), 1 from 48000 Hz (the map and speexdsp's fixed-ratio resampler),
// with the device's frames for 1024 host frames.
void BM_capturecallbackconverted(benchmark::State &state)
{
    setupcallback();
    const int hostrate = 44100, devicerate = state.range(0) ? 48000 : hostrate;
    conversionreplace(capture.converting, paInt16, 1, devicerate, channels, hostrate);
    int deviceframes = (int)((long long)frames * devicerate / hostrate);
    std::vector<uint8_t> input = noise((size_t)deviceframes * 2, 4);
    long before = heapallocations.load();
    for (auto _ : state) {
        capturecallback(input.data(), nullptr, deviceframes, nullptr, 0, nullptr);
        capture.ring.fill = 0;
        benchmark::ClobberMemory();
    }
    reportallocations(state, before);
    conversionreplace(capture.converting, 0, 0, 0, 0, 0);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)callbackbytes);
}

// The callback's copy alone: the same block by memcpy into the same ring,
// each block at the next chunk, the ring's ten chunks (40 KB) in turn; with
// argument 1 under the capture mutex, as the callback must copy.
void BM_memcpyring(benchmark::State &state)
{
    setupcallback();
    placedring ring(callbackbytes);
    bool locked = state.range(0);
    int32_t position = 0;
    for (auto _ : state) {
        if (locked)
            SDL_mutexP(capturemutex);
        memcpy(capture.ring.data + position, ring.before, callbackbytes);
        if (locked)
            SDL_mutexV(capturemutex);
        position += (int32_t)callbackbytes;
        position = position < ringbytes() ? position : 0;
        benchmark::DoNotOptimize(capture.ring.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)callbackbytes);
}

// The callback's refill of the ring to level frames, without its copy.
void refill(int32_t level)
{
    capture.ring.fill = level;
    capture.ring.writeposition = (capture.ring.readposition + level) % capture.ring.size;
}

// A 16-bit stereo stream set up as opencapture makes it, running for a
// while with the callback handing over a chunk per pass and its level (the
// ring's and the resampler's frames) at the plan's held level, the target:
// in the dead band (ratio exactly 1) or steering against a microphone 0.2%
// fast, the resampler primed. Answers the ring's level in frames.
int32_t setupdrift(bool steering)
{
    setupcapture(*findsampleformat(hostformats16));
    hostformat = audioformat{channels, 44100, hostformats16, frames};
    replacebuffers(hostformat, paInt16);
    std::vector<uint8_t> captured = noise((size_t)ringbytes(), 1);
    ringwrite(capture.ring, captured.data(), capture.ring.size);
    capture.waiting = false;
    capture.blended = true;
    noteblock(frames);
    latencyplan plan = captureplan(frames);
    driftcontroller &c = capture.drift;
    c.classified = c.paced = c.settled = true;
    c.elapsed = 60 * 44100;
    c.share = plan.share;
    c.planned = plan.held;
    refill(plan.held);
    if (steering) {
        c.steering = true;
        c.ratio = c.applied = 1.002;
        c.integral = 0.002;
        resamplerstart(capture.resampling, capture.ring);
        resamplerratio(capture.resampling, 1.002);
    }
    c.target = c.smoothed = c.smoothedtarget = plan.held;
    int32_t level = plan.held - resamplerheld(capture.resampling);
    refill(level);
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
        refill(level);
        noteblock(frames); // as the callback notes its block: the jitter stays one chunk
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
    reportallocations(state, before);
    state.counters["steering"] = capture.drift.steering;
    state.SetBytesProcessed((int64_t)state.iterations() * chunk);
    hostformat = audioformat{0, 0, 0, 0};
    replacebuffers(hostformat, 0);
}

#ifdef MICBLENDER_SIGNALFIT
// The distortion and noise of a 997 Hz tone at 0.9 of full scale through a
// state of the quality at ratio 1.002 and at 0.998, the worse of the two,
// in dB against the tone (THD+N), each over the last 8192 frames made from
// a second of it.
double distortion(int quality)
{
    const double frequency = 997.0 / 44100;
    std::vector<uint8_t> bytes = sinebytes(997, 0.9, 44100, channels, 1.0);
    std::vector<int16_t> in(bytes.size() / 2), out(in.size() * 2);
    memcpy(in.data(), bytes.data(), bytes.size());
    double worst = -1000;
    for (double ratio : {1.002, 0.998}) {
        int error = 0;
        uint32_t units = (uint32_t)lround(ratio * resamplerunit);
        SpeexResamplerState *speex =
            speex_resampler_init_frac(channels, units, resamplerunit, units, resamplerunit, quality, &error);
        if (!speex)
            return 0;
        speex_resampler_skip_zeros(speex);
        uint32_t count = (uint32_t)(in.size() / channels), room = (uint32_t)(out.size() / channels);
        speex_resampler_process_interleaved_int(speex, in.data(), &count, out.data(), &room);
        speex_resampler_destroy(speex);
        std::vector<double> left(room);
        for (uint32_t i = 0; i < room; i++)
            left[i] = out[(size_t)i * channels] / 32768.0;
        double applied = (double)units / resamplerunit;
        double residual = fitsine(left, room - 8192, 8192, frequency * applied, 0.0002).residual;
        worst = residual > worst ? residual : worst;
    }
    return worst;
}
#endif

// speexdsp's resampler alone on one pass's frames: 1024 stereo 16-bit frames
// made at the steering pass's ratio, 1.002 in the module's steps of 2^-16,
// by a state of the argument's filter quality (the module's is 3). The
// counter "thdn_db" (where the tests' sine fit is built) is what that
// quality leaves of a tone.
void BM_speexresampler(benchmark::State &state)
{
    int quality = (int)state.range(0), error = 0;
    uint32_t units = (uint32_t)lround(1.002 * resamplerunit);
    SpeexResamplerState *speex =
        speex_resampler_init_frac(channels, units, resamplerunit, units, resamplerunit, quality, &error);
    if (!speex) {
        state.SkipWithError("no speexdsp resampler");
        return;
    }
    const uint32_t offered = frames + 8; // more than the ratio takes for a pass
    std::vector<uint8_t> captured = noise(offered * channels * 2, 1);
    std::vector<int16_t> in(offered * channels), out(frames * channels);
    memcpy(in.data(), captured.data(), captured.size());
    for (auto _ : state) {
        uint32_t count = offered, room = frames;
        speex_resampler_process_interleaved_int(speex, in.data(), &count, out.data(), &room);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
#ifdef MICBLENDER_SIGNALFIT
    state.counters["thdn_db"] = distortion(quality);
#endif
    speex_resampler_destroy(speex);
    state.SetBytesProcessed((int64_t)state.iterations() * frames * channels * 2);
}

} // namespace

// Formats: the index in the table of sample formats (0 s16, 1 s8, 2 u8).
BENCHMARK(BM_mixpass)->ArgNames({"format", "unit", "kernel"})->ArgsProduct(
    {{0, 1, 2}, {1, 0}, benchmark::CreateDenseRange(0, blendkernelcount - 1, 1)});
BENCHMARK(BM_blend)->ArgNames({"format", "unit", "kernel"})->ArgsProduct(
    {{0, 1, 2}, {1, 0}, benchmark::CreateDenseRange(0, blendkernelcount - 1, 1)});
BENCHMARK(BM_SDL_MixAudio)->ArgName("format")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_memcpy)->ArgName("bytes")->Arg(2048)->Arg(4096);
BENCHMARK(BM_saturatingadd)->ArgName("kernel")->DenseRange(0, blendkernelcount - 1);
BENCHMARK(BM_capturecallback);
BENCHMARK(BM_capturecallbackconverted)->ArgName("resampled")->Arg(0)->Arg(1);
BENCHMARK(BM_memcpyring)->ArgName("locked")->Arg(0)->Arg(1);
BENCHMARK(BM_mixpassdrift)->ArgName("steering")->Arg(0)->Arg(1);
BENCHMARK(BM_speexresampler)->ArgName("quality")->DenseRange(0, 5);
