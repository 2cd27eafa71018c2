// The capture callback and the mix pass in one thread: on simulated clocks
// (what the host hears against the formula, the level held against drift),
// and pass by pass over a ring that wraps (each pass blends the next
// captured frames).
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

#include "plugin/audio/blend.h"
#include "plugin/audio/audiostate.h"
#include "plugin/audio/capturecallback.h"
#include "plugin/face/hostservices.h"
#include "plugin/audio/mixer.h"
#include "plugin/face/settings.h"
#include "tests/fixtures/blendreference.h"
#include "tests/fixtures/clockedaudio.h"
#include "tests/fixtures/recordinghost.h"

namespace {

const int rate = 44100, channels = 2;

// The clocked harness, steady and drifting. Without drift and hitches, the
// level glides from where blending began down to the plan's held level
// (resampled), steering ends at a whole phase, and from then on the host
// hears the microphone by the formula, sample for sample.
TEST(ClockedMix, SteadyClocksGoBackToTheFormula)
{
    clockedaudio a;
    clockedrun r;
    r.seconds = 60;
    a.run(r);
    size_t ended = a.passes.size();
    for (size_t n = a.passes.size(); n-- > 0 && !a.passes[n].steering;)
        ended = n;
    ASSERT_LT(ended, a.passes.size());
    EXPECT_LT(a.passes[ended].time, 25.0) << "steering ended";
    EXPECT_EQ(a.firstmismatch((ended + 1) * 512), -1) << "the formula's from the pass after steering ended";
    const passrecord &last = a.passes.back();
    EXPECT_NEAR(last.target, last.plan.held, 512) << "at the held level";
    for (const passrecord &p : a.passes)
        EXPECT_FALSE(p.gap) << p.time;
}

// With drift the level is held within one pass of its target from second
// 10 on, and no pass runs short.
TEST(ClockedMix, DriftingClocksHoldTheLevel)
{
    for (double ppm : {-4500.0, -2000.0, 2000.0, 4500.0}) {
        SCOPED_TRACE(std::to_string(ppm) + " ppm");
        clockedaudio a;
        clockedrun r;
        r.ppm = ppm;
        r.seconds = 40;
        a.run(r);
        double worst = 0;
        for (size_t n = a.passat(10); n < a.passes.size(); n++)
            worst = std::max(worst, std::fabs(a.passes[n].smoothed - a.passes[n].target));
        EXPECT_LE(worst, 512);
        EXPECT_TRUE(a.passes.back().steering);
        for (const passrecord &p : a.passes)
            EXPECT_FALSE(p.gap) << p.time;
    }
}

class RingPasses : public ::testing::Test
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
        replacebuffers(hostformat, 0);
        destroylocks();
    }
    recordinghost host;
};

struct ringpasses
{
    const char *name;
    int format;                   // the host's code
    std::vector<int32_t> lengths; // bytes of the passes, taken in turn
};

// Passes of many lengths over a ring that wraps, fed with noise: each host
// buffer's whole frames are the formula's blend of the next captured frames,
// whether they lie in one region of the ring or two; a trailing partial
// frame keeps the host's sound, and a pass shorter than a frame takes
// nothing. The resampler remembers the newest frames that went out.
TEST_F(RingPasses, BlendTheNextCapturedFrames)
{
    const ringpasses cases[] = {
        {"s16 whole frames", hostformats16, {2048, 1200, 4, 2044, 3000}},
        {"s16 frames of all sizes", hostformats16, {2564, 2560, 2556, 2560}},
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
        replacebuffers(hostformat, kernelformat(c.format));
        const int32_t framebytes = capture.framebytes, reach = capture.resampling.reach;
        ASSERT_GT(reach, 0);
        std::mt19937 random(7);
        std::deque<uint8_t> stored; // captured bytes not yet blended, oldest first
        std::vector<uint8_t> input((size_t)block * framebytes), sent((size_t)reach * framebytes, 0);
        for (int pass = 0; pass < passes; pass++) {
            int32_t length = c.lengths[pass % c.lengths.size()];
            int32_t whole = length - length % framebytes;
            // Three quarters of the ring lie past the level blending starts at.
            while ((int32_t)stored.size() < length || capture.ring.fill < capture.ring.size * 3 / 4) {
                ASSERT_GE(capture.ring.size - capture.ring.fill, block);
                for (uint8_t &b : input)
                    b = (uint8_t)random();
                capturecallback(input.data(), nullptr, block, nullptr, 0, nullptr);
                stored.insert(stored.end(), input.begin(), input.end());
            }
            std::vector<uint8_t> buffer(length);
            for (uint8_t &b : buffer)
                b = (uint8_t)random();
            std::vector<uint8_t> taken(stored.begin(), stored.begin() + whole);
            stored.erase(stored.begin(), stored.begin() + whole);
            std::vector<uint8_t> expected = blendbuffers(c.format, taken, buffer, {});
            ASSERT_EQ(mixcapture(buffer.data(), length), 1);
            ASSERT_EQ(buffer, expected) << "pass " << pass;
            ASSERT_EQ(capture.ring.fill * framebytes, (int32_t)stored.size());
            sent.insert(sent.end(), taken.begin(), taken.end());
            sent.erase(sent.begin(), sent.end() - (size_t)reach * framebytes);
            const resampler &r = capture.resampling;
            const uint8_t *newest = r.recent + (size_t)(r.recentframes - reach) * framebytes;
            ASSERT_EQ(std::vector<uint8_t>(newest, newest + sent.size()), sent) << "pass " << pass;
        }
        EXPECT_FALSE(capture.drift.steering);
    }
}

} // namespace
