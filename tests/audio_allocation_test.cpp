// The capture callback and the mix pass take nothing from the heap: many of
// each on simulated clocks (steady, drifting so that the resampler runs, a
// microphone far too fast or far too slow so that every diagnostic comes),
// in every sample format, from a device in the host's format or converted
// from its own channels and rate, with debug off and on, while every
// allocation of the calling thread is counted. Under the sanitizers their allocator hooks
// count; elsewhere the C allocator is interposed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "plugin/audio/blend.h"
#include "plugin/audio/audiostate.h"
#include "plugin/audio/capturecallback.h"
#include "plugin/face/hostservices.h"
#include "plugin/audio/mixer.h"
#include "plugin/audio/sampleformats.h"
#include "plugin/face/settings.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED 1
#endif

namespace {

// Only the test's thread is counted, and only while it runs the passes.
thread_local bool counting = false;
std::atomic<long> allocations{0};

[[maybe_unused]] void countallocation()
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(SANITIZED)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// g++ ships the runtime's entry without clang's header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallochook)(const volatile void *, size_t),
                                                          void (*freehook)(const volatile void *));
#endif

namespace {

void mallochook(const volatile void *, size_t)
{
    countallocation();
}

void freehook(const volatile void *) {}

const bool hooked = __sanitizer_install_malloc_and_free_hooks(mallochook, freehook) != 0;

} // namespace
#elif !defined(_WIN32)
// glibc's own entries under the interposed ones.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

void *malloc(size_t size)
{
    countallocation();
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    countallocation();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size)
{
    countallocation();
    return __libc_realloc(p, size);
}

void free(void *p)
{
    __libc_free(p);
}
}

namespace {
const bool hooked = true;
}
#else
// The Windows C runtime's allocator cannot be interposed.
namespace {
const bool hooked = false;
}
#endif

namespace {

const double pi = 3.14159265358979323846;
const int rate = 44100, channels = 2, chunk = 512, block = 441;

// The host's message entries count what arrives and keep nothing, so that
// the host itself allocates nothing.
std::atomic<int> messages{0};

void countmessage(int, const char *, ...)
{
    messages.fetch_add(1, std::memory_order_relaxed);
}

void noresult(const char *) {}

struct clockedcase
{
    const char *name;
    double ppm;                  // the microphone's clock against the host's
    PaStreamCallbackFlags flags; // handed to every callback
    bool steers;                 // the drift compensation resamples by the end (else it may or not)
};

const clockedcase cases[] = {
    {"steady clocks", 0, 0, false},
    {"microphone 3000 ppm fast", 3000, 0, true},
    {"microphone 3000 ppm slow", -3000, 0, true},
    {"microphone twice as fast, overflow flagged", 1e6, paInputOverflow, false},
    {"microphone half as fast, underflow flagged", -5e5, paInputUnderflow, false},
};

// What the device records in: the host's format, or its own channels and
// rate, converted in the callback.
struct devicecase
{
    const char *name;
    int channels, rate;
};

const devicecase devices[] = {
    {"the host's format", channels, rate},
    {"a 48000 Hz mono device", 1, 48000},
    {"a 44100 Hz 4-channel device", 4, rate},
};

class Allocation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!hooked)
            GTEST_SKIP() << "the Windows C runtime's allocator cannot be interposed";
        for (hostentry &entry : table)
            entry = nullptr;
        table[hostmessageentry] = (hostentry)countmessage;
        table[hostaudiomessageentry] = (hostentry)countmessage;
        table[hostresultentry] = (hostentry)noresult;
        sethostservices(table);
        createlocks();
    }

    void TearDown() override
    {
        settings.debug = false;
        hostformat = audioformat{0, 0, 0, 0};
        replacebuffers(hostformat, 0);
        destroylocks();
    }

    // Thirty seconds of the two clocks with the buffers opencapture makes
    // for a device recording in d; answers the allocations while they ran.
    long run(const sampleformat &f, const clockedcase &c, const devicecase &d)
    {
        hostformat = audioformat{channels, rate, f.code, chunk};
        replacebuffers(hostformat, kernelformat(f.code), d.channels, d.rate);
        std::vector<uint8_t> input((size_t)block * d.channels * f.bytes);
        std::vector<uint8_t> buffer((size_t)chunk * channels * f.bytes);
        for (size_t n = 0; n < input.size(); n++)
            input[n] = (uint8_t)(f.silence + 60 * sin(2 * pi * 997.0 / d.rate * (double)(n / d.channels)));
        double period = block / (d.rate * (1 + c.ppm / 1e6)), nextblock = period, nextpass = 0;
        allocations = 0;
        counting = true;
        while (nextpass < 30) {
            if (nextblock <= nextpass) {
                capturecallback(input.data(), nullptr, block, nullptr, c.flags, nullptr);
                nextblock += period;
            } else {
                mixcapture(buffer.data(), (int32_t)buffer.size());
                nextpass += (double)chunk / rate;
            }
        }
        counting = false;
        return allocations.load();
    }

    hostentry table[hostentrycount];
};

TEST_F(Allocation, CallbackAndMixPassTakeNothingFromTheHeap)
{
    for (const sampleformat &f : sampleformats) {
        for (const clockedcase &c : cases) {
            for (const devicecase &d : devices) {
                for (bool debug : {false, true}) {
                    SCOPED_TRACE(std::string(f.name) + ", " + c.name + ", " + d.name +
                                 (debug ? ", debug on" : ", debug off"));
                    settings.debug = debug;
                    messages = 0;
                    EXPECT_EQ(run(f, c, d), 0);
                    if (c.steers) {
                        EXPECT_TRUE(capture.drift.steering) << "the resampler ran";
                    }
                    if (debug)
                        EXPECT_GT(messages.load(), 0) << "the diagnostics ran";
                    else
                        EXPECT_EQ(messages.load(), 0);
                }
            }
        }
    }
}

// The one allocation a pass may make: a host buffer larger than any before
// grows the scratch buffer once (the count sees it, so it sees the others).
TEST_F(Allocation, OnlyALargerHostBufferGrowsTheScratchBuffer)
{
    const sampleformat &f = sampleformats[0];
    hostformat = audioformat{channels, rate, f.code, chunk};
    replacebuffers(hostformat, kernelformat(f.code));
    std::vector<uint8_t> buffer((size_t)2 * chunk * channels * f.bytes);
    allocations = 0;
    counting = true;
    for (int pass = 0; pass < 100; pass++)
        mixcapture(buffer.data(), (int32_t)buffer.size());
    counting = false;
    EXPECT_EQ(allocations.load(), 1);
}

} // namespace
