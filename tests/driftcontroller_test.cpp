// The drift controller against simulated clocks: a capture callback handing
// blocks at the microphone's rate, with jitter, and a host mixing passes at
// its own; the ring's fill follows what the controller decides.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "plugin/driftcontroller.h"

namespace {

const int rate = 44100;

struct clockcase
{
    const char *name;
    double ppm;     // the microphone's clock against the host's
    int32_t frames; // host frames per pass
    int32_t block;  // frames per capture callback
};

void PrintTo(const clockcase &c, std::ostream *out)
{
    *out << c.name;
}

// One simulated run: the callback's blocks come every block / (rate x (1 +
// ppm)) seconds, a little early or late, the host's passes every frames /
// rate seconds. Events that the test wants (a stall, skipped passes, a
// backlog) are set before run.
struct simulation
{
    clockcase clocks;
    int32_t size;    // the ring in frames
    int32_t prefill; // its prefill share
    double fill = 0; // frames in the ring
    double debt = 0; // fractional frames the resampler owes the ring
    driftcontroller controller;
    std::mt19937 random{7};
    double jitter = 0.003;               // seconds a callback may come late
    double stallfrom = -1, stallto = -1; // the callback delivers nothing, then all at once
    double skipfrom = -1, skipto = -1;   // the host makes no passes
    double backlog = 0;                  // frames in the ring at the start
    bool unpaced = false;                // the source fills whatever room there is, at once

    // what happened
    int gaps = 0, drops = 0, overflows = 0;
    bool steered = false;
    double largestdeviation = 0; // of the ratio from 1
    std::vector<double> seconds; // the fill averaged over each second of the run
    std::vector<double>
        errors;          // the controller's smoothed level against its target, per pass after 10 s
    double ratiosum = 0; // of the second half
    int ratiocount = 0;
    double clock = 0, integral = 0;

    explicit simulation(const clockcase &c) : clocks(c)
    {
        size = std::max(10 * c.frames, 4 * c.block);
        prefill = size / 5;
        driftreset(controller, rate);
    }

    // Accounts the fill held from the last event until now, per second.
    void advance(double now)
    {
        while (clock < now) {
            double end = std::min(now, std::floor(clock) + 1);
            integral += fill * (end - clock);
            clock = end;
            if (clock == std::floor(clock)) {
                seconds.push_back(integral);
                integral = 0;
            }
        }
    }

    void deliver(double frames)
    {
        driftoffered(controller, (int32_t)frames);
        double stored = std::min(frames, size - fill);
        overflows += stored < frames;
        fill += stored;
    }

    void run(double seconds)
    {
        double period = clocks.block / (rate * (1 + clocks.ppm / 1e6));
        double nextblock = period, nextpass = 0, stalled = 0;
        bool waiting = true;
        fill = backlog;
        std::uniform_real_distribution<double> late(0, jitter);
        double blocktime = nextblock + late(random);
        while (nextpass < seconds) {
            if (unpaced) {
                advance(nextpass);
                deliver(size - fill + clocks.block);
            } else if (blocktime <= nextpass) {
                advance(blocktime);
                if (blocktime >= stallfrom && blocktime < stallto) {
                    stalled += clocks.block;
                } else {
                    deliver(clocks.block + stalled);
                    stalled = 0;
                }
                nextblock += period;
                blocktime = nextblock + late(random);
                continue;
            }
            double now = nextpass;
            advance(now);
            nextpass += (double)clocks.frames / rate;
            if (now >= skipfrom && now < skipto)
                continue;
            if (waiting) {
                if (fill < prefill + 2 * std::max(clocks.block, clocks.frames))
                    continue;
                waiting = false;
                driftresume(controller, {(int32_t)fill, clocks.frames, clocks.block, prefill, size});
            }
            driftlevels l = {(int32_t)fill, clocks.frames, clocks.block, prefill, size};
            driftstep step = driftpass(controller, l);
            if (step.drop > 0) {
                drops++;
                fill -= step.drop;
            }
            steered |= step.steer;
            double ratio = step.steer ? step.ratio : 1.0;
            largestdeviation = std::max(largestdeviation, std::fabs(ratio - 1));
            double wanted = clocks.frames * ratio + debt;
            double taken = std::floor(wanted);
            debt = wanted - taken;
            if (taken > fill) {
                gaps++;
                fill = 0;
                waiting = true;
                continue;
            }
            fill -= taken;
            if (now >= 10)
                errors.push_back(controller.smoothed - controller.target);
            if (now >= seconds / 2) {
                ratiosum += ratio;
                ratiocount++;
            }
        }
    }

    // The largest distance of the fill, averaged over a second, from its
    // average in the fourth second (when the target is taken), from the
    // second given on.
    double wander(size_t from) const
    {
        double worst = 0;
        for (size_t t = from; t < seconds.size(); t++)
            worst = std::max(worst, std::fabs(seconds[t] - seconds[3]));
        return worst;
    }

    double average(size_t from, size_t to) const
    {
        double sum = 0;
        for (size_t t = from; t < to && t < seconds.size(); t++)
            sum += seconds[t];
        return sum / (double)(to - from);
    }

    double largesterror() const
    {
        double worst = 0;
        for (double e : errors)
            worst = std::max(worst, std::fabs(e));
        return worst;
    }
};

const clockcase clockcases[] = {
    {"Steady512", 0, 512, 1024},
    {"Steady1024", 0, 1024, 441},
    {"Fast100ppm", 100, 512, 1024},
    {"Slow100ppm", -100, 1024, 1024},
    {"Fast2000ppm", 2000, 512, 1024},
    {"Slow2000ppm", -2000, 512, 1024},
    {"Fast2000ppmSmallBlocks", 2000, 1024, 256},
    {"Slow2000ppmTinyChunks", -2000, 16, 1024},
    {"Fast4500ppm", 4500, 512, 1024},
    {"Slow4500ppm", -4500, 1024, 1024},
};

class Drift : public testing::TestWithParam<clockcase>
{};

// The level stays within one host chunk of where it settled, with no gap
// and no overflow; without drift the ratio is exactly 1 throughout.
TEST_P(Drift, HoldsTheLevelWithoutGaps)
{
    const clockcase &c = GetParam();
    simulation s(c);
    s.run(120);
    EXPECT_EQ(s.gaps, 0);
    EXPECT_EQ(s.overflows, 0);
    EXPECT_EQ(s.drops, 0);
    // The level the controller holds (sampled before each pass drains) stays
    // within one pass of its target (a quarter block where passes are
    // smaller: the dead band); the level over time also moves with the
    // phase of the blocks against the passes, by up to one pass more.
    EXPECT_LE(s.largesterror(), std::max(c.frames, c.block / 4));
    EXPECT_LE(s.wander(10), 2 * c.frames + c.block / 2);
    EXPECT_LE(s.largestdeviation, 0.005 + 1e-12);
    if (c.ppm == 0) {
        EXPECT_FALSE(s.steered);
    }
    if (std::fabs(c.ppm) >= 2000) {
        EXPECT_TRUE(s.steered);
        EXPECT_NEAR(s.ratiosum / s.ratiocount - 1, c.ppm / 1e6, 100e-6)
            << "the ratio found the drift";
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, Drift, testing::ValuesIn(clockcases),
                         [](const testing::TestParamInfo<clockcase> &info) {
                             return info.param.name;
                         });

struct drycase
{
    const char *name;
    clockcase clocks;
    double jitter;
};

void PrintTo(const drycase &c, std::ostream *out)
{
    *out << c.name;
}

// Small passes and blocks that come up to 15 or 20 ms late leave the level
// little room: a slow source runs the ring dry before the ratio has caught
// up.
const drycase drycases[] = {
    {"Slow4500ppm", {"", -4500, 256, 256}, 0.015},
    {"Slow4000ppm", {"", -4000, 256, 256}, 0.02},
};

class RunningDry : public testing::TestWithParam<drycase>
{};

// Blending resumes above the level that was held; that refill is no sign
// of a fast source. The ratio keeps to the drift and the gap stays the only
// one, where taking the refill for a surplus hurries the source into gap
// after gap.
TEST_P(RunningDry, GapsDoNotTurnTheRatio)
{
    simulation s(GetParam().clocks);
    s.jitter = GetParam().jitter;
    s.run(60);
    EXPECT_LE(s.gaps, 1);
    EXPECT_NEAR(s.ratiosum / s.ratiocount - 1, GetParam().clocks.ppm / 1e6, 100e-6);
}

INSTANTIATE_TEST_SUITE_P(Gaps, RunningDry, testing::ValuesIn(drycases),
                         [](const testing::TestParamInfo<drycase> &info) {
                             return info.param.name;
                         });

struct burstcase
{
    const char *name;
    double stallfrom, stallto, skipfrom, skipto, backlogshare;
};

void PrintTo(const burstcase &c, std::ostream *out)
{
    *out << c.name;
}

const burstcase burstcases[] = {
    {"BacklogAtStart", -1, -1, -1, -1, 1.0},
    {"HostSkipsPasses", -1, -1, 20, 21.5, 0},
    {"CallbackStalls", 20, 20.4, -1, -1, 0},
};

class Burst : public testing::TestWithParam<burstcase>
{};

// A burst is dropped once, and within a few seconds the level is back
// where it was held, not at the ring's full latency.
TEST_P(Burst, DroppedOnceAndRecovered)
{
    const burstcase &b = GetParam();
    simulation s({"", 100, 512, 1024});
    s.stallfrom = b.stallfrom;
    s.stallto = b.stallto;
    s.skipfrom = b.skipfrom;
    s.skipto = b.skipto;
    s.backlog = b.backlogshare * s.size;
    s.run(40);
    EXPECT_EQ(s.drops, 1);
    // Blending begins at the prefill share and two blocks.
    double held = s.prefill + 2 * 1024;
    EXPECT_NEAR(s.average(30, 40), held, 1024.0) << "back near the held level";
    EXPECT_LT(s.average(30, 40), s.size - 1024.0) << "not at the full ring's latency";
}

INSTANTIATE_TEST_SUITE_P(Bursts, Burst, testing::ValuesIn(burstcases),
                         [](const testing::TestParamInfo<burstcase> &info) {
                             return info.param.name;
                         });

// A source that fills the ring whenever there is room (a file read as fast
// as it goes) is neither steered nor dropped: its frames pass unchanged.
TEST(DriftSource, UnpacedIsLeftAlone)
{
    simulation s({"", 0, 512, 1024});
    s.unpaced = true;
    s.run(20);
    EXPECT_FALSE(s.steered);
    EXPECT_EQ(s.drops, 0);
    EXPECT_EQ(s.gaps, 0);
}

} // namespace
