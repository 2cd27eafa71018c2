// The capture callback and the mix pass in one thread on simulated clocks: a
// microphone handing blocks of a tone at its own rate, the host mixing at
// its own. What the host hears is checked against the formula (no drift)
// and for a level held near its target (drift).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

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
        hostformat = audioformat{channels, rate, 0x8010, r.chunk};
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
        mismatches += out[n] != blendsample(0x8010, micsample((long)(n - first)), 0, {});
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

} // namespace
