// The capture callback and the mix pass in one thread on simulated clocks: a
// microphone handing blocks of a tone at its own rate, the host mixing at
// its own. What the host hears is checked against the formula (no drift)
// and for a level held near its target (drift).
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

#include "plugin/blend.h"
#include "plugin/capture.h"
#include "plugin/hostservices.h"
#include "plugin/mixer.h"
#include "plugin/settings.h"
#include "tests/fixtures/blendreference.h"
#include "tests/fixtures/recordinghost.h"

namespace {

const double pi = 3.14159265358979323846;
const int rate = 44100, channels = 2;

// The microphone's frame m (both channels alike).
int16_t micsample(long m)
{
    return (int16_t)lround(0.5 * 32767 * sin(2 * pi * 997.0 / rate * m));
}

struct clockedrun
{
    double ppm;
    int32_t chunk; // host frames per pass
    int32_t block; // frames per callback
    double seconds;
};

class ClockedMix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sethostservices(host.table());
        createlocks();
    }
    void TearDown() override
    {
        hostformat = audioformat{0, 0, 0, 0};
        replacebuffers(0);
        destroylocks();
    }

    // Runs the clocks; out gets channel 0 of every host buffer after mix,
    // levels the fill (frames) and the target the controller holds, from
    // second 10 on.
    void run(const clockedrun &r)
    {
        hostformat = audioformat{channels, rate, hostformats16, r.chunk};
        replacebuffers(paInt16);
        std::mt19937 random(3);
        std::uniform_real_distribution<double> late(0, 0.002);
        double period = r.block / (rate * (1 + r.ppm / 1e6));
        long nextframe = 0;
        double nextblock = period + late(random), nextpass = 0;
        long blockindex = 1;
        std::vector<int16_t> input((size_t)r.block * channels);
        std::vector<uint8_t> buffer((size_t)r.chunk * channels * 2);
        while (nextpass < r.seconds) {
            if (nextblock <= nextpass) {
                for (int n = 0; n < r.block; n++)
                    input[2 * n] = input[2 * n + 1] = micsample(nextframe + n);
                nextframe += r.block;
                capturecallback(input.data(), nullptr, r.block, nullptr, 0, nullptr);
                blockindex++;
                nextblock = blockindex * period + late(random);
                continue;
            }
            std::fill(buffer.begin(), buffer.end(), 0);
            mixcapture(buffer.data(), (int32_t)buffer.size());
            for (int n = 0; n < r.chunk; n++)
                out.push_back((int16_t)(buffer[4 * n] | buffer[4 * n + 1] << 8));
            if (nextpass >= 10 && capture.drift.settled)
                errors.push_back(capture.drift.smoothed - capture.drift.target);
            nextpass += (double)r.chunk / rate;
        }
    }

    recordinghost host;
    std::vector<int16_t> out;
    std::vector<double> errors;
};

// Without drift the host hears the microphone by the formula, sample for
// sample, from the first pass that blends to the end: no pass is skipped or
// resampled, nothing dropped.
TEST_F(ClockedMix, SteadyClocksBlendByTheFormula)
{
    run({0, 512, 441, 60});
    size_t first = 0;
    while (first < out.size() && out[first] == 0)
        first++;
    ASSERT_LT(first, out.size());
    first -= first % 512; // the pass that began blending
    size_t mismatches = 0;
    for (size_t n = first; n < out.size(); n++)
        mismatches += out[n] != blendsample(hostformats16, micsample((long)(n - first)), 0, {});
    EXPECT_EQ(mismatches, 0u);
    EXPECT_FALSE(capture.drift.steering);
}

// With drift the level is held within one pass of its target from second
// 10 on, and no pass runs short.
TEST_F(ClockedMix, DriftingClocksHoldTheLevel)
{
    for (double ppm : {-4500.0, -2000.0, 2000.0, 4500.0}) {
        SCOPED_TRACE(std::to_string(ppm) + " ppm");
        out.clear();
        errors.clear();
        settings.debug = true;
        run({ppm, 512, 441, 40});
        settings.debug = false;
        double worst = 0;
        for (double e : errors)
            worst = std::max(worst, std::fabs(e));
        EXPECT_LE(worst, 512);
        EXPECT_TRUE(capture.drift.steering);
        for (const std::string &text : host.texts(hostaudiomessageentry, 8))
            EXPECT_EQ(text.find("underflow"), std::string::npos) << text;
        host.clear();
    }
}

// The ring grows to four of the largest capture blocks or host bursts
// (frames mixed between two callbacks) where ten chunks hold less, at the
// callback after each new largest, and again for buffers made anew.
TEST_F(ClockedMix, RingFollowsTheLargestBlockOrBurst)
{
    struct step
    {
        bool anew;          // the buffers made again first
        int32_t burst;      // host frames mixed before the callback
        int32_t block;      // frames handed to the callback
        int32_t ringframes; // the ring's size after it
    };
    const step steps[] = {
        {true, 0, 100, 2560},  {false, 0, 1000, 4000}, {false, 0, 800, 4000},
        {false, 2000, 800, 8000}, {true, 2000, 800, 8000}, {false, 0, 100, 8000},
    };
    std::vector<int16_t> input(2 * 1000, 0);
    for (const step &s : steps) {
        SCOPED_TRACE(std::to_string(&s - steps));
        if (s.anew) {
            hostformat = audioformat{channels, rate, hostformats16, 256};
            replacebuffers(paInt16);
        }
        if (s.burst > 0)
            notepass(s.burst);
        capturecallback(input.data(), nullptr, s.block, nullptr, 0, nullptr);
        EXPECT_EQ(capture.ring.size, s.ringframes * capture.framebytes);
    }
}

struct ringpasses
{
    const char *name;
    int format;                   // the host's code
    std::vector<int32_t> lengths; // bytes of the passes, taken in turn
};

// Passes of many lengths over a ring that wraps again and again, fed with
// noise: each host buffer is the formula's blend of the next captured bytes,
// whether they lie in one region of the ring or two, and a sample split by
// the ring's end after a pass of odd length included. After passes of whole
// frames the resampler remembers the newest frames that went out.
TEST_F(ClockedMix, PassesBlendTheNextCapturedBytes)
{
    const ringpasses cases[] = {
        {"s16 whole frames", hostformats16, {2048, 1200, 4, 2044, 3000}},
        // The ring holds 10240 bytes: these passes end a frame or a few past
        // its end, or begin a few frames before it.
        {"s16 short second region", hostformats16, {2564, 2560, 2560, 2560}},
        {"s16 short first region", hostformats16, {2556, 2560, 2560, 2560}},
        {"s16 odd lengths", hostformats16, {2047, 1201, 3, 2, 4001}},
        {"s8 whole frames", hostformats8, {1024, 600, 2, 1022, 1500}},
        {"s8 odd lengths", hostformats8, {1023, 601, 1, 1501}},
        {"u8 odd lengths", hostformatu8, {1023, 601, 1, 1501}},
    };
    // Fewer frames than the half second the drift controller watches before
    // it acts: every byte captured goes out, in order.
    const int32_t chunk = 256, block = 200, passes = 30;
    for (const ringpasses &c : cases) {
        SCOPED_TRACE(c.name);
        hostformat = audioformat{channels, rate, c.format, chunk};
        replacebuffers(kernelformat(c.format));
        const int32_t framebytes = capture.framebytes, reach = capture.resampling.reach;
        ASSERT_GT(reach, 0);
        bool framed = true;
        for (int32_t length : c.lengths)
            framed = framed && length % framebytes == 0;
        std::mt19937 random(7);
        std::deque<uint8_t> stored; // captured bytes not yet blended, oldest first
        std::vector<uint8_t> input((size_t)block * framebytes), sent((size_t)reach * framebytes, 0);
        for (int pass = 0; pass < passes; pass++) {
            int32_t length = c.lengths[pass % c.lengths.size()];
            // Three quarters of the ring lie past the prefill share and the
            // margins blending waits for.
            while ((int32_t)stored.size() < length || capture.ring.fill < capture.ring.size * 3 / 4) {
                ASSERT_GE(capture.ring.size - capture.ring.fill, (int32_t)input.size());
                for (uint8_t &b : input)
                    b = (uint8_t)random();
                capturecallback(input.data(), nullptr, block, nullptr, 0, nullptr);
                stored.insert(stored.end(), input.begin(), input.end());
            }
            std::vector<uint8_t> buffer(length);
            for (uint8_t &b : buffer)
                b = (uint8_t)random();
            std::vector<uint8_t> taken(stored.begin(), stored.begin() + length);
            stored.erase(stored.begin(), stored.begin() + length);
            std::vector<uint8_t> expected = blendbuffers(c.format, taken, buffer, {});
            ASSERT_EQ(mixcapture(buffer.data(), length), 1);
            ASSERT_EQ(buffer, expected) << "pass " << pass;
            ASSERT_EQ(capture.ring.fill, (int32_t)stored.size());
            sent.insert(sent.end(), taken.begin(), taken.end());
            sent.erase(sent.begin(), sent.end() - (size_t)reach * framebytes);
            if (framed) {
                const uint8_t *history = capture.resampling.history;
                ASSERT_EQ(std::vector<uint8_t>(history, history + sent.size()), sent)
                    << "pass " << pass;
            }
        }
        EXPECT_FALSE(capture.drift.steering);
    }
}

} // namespace
