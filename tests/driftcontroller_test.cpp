// The drift controller and the latency plan through the real capture
// callback and mix pass on simulated clocks (tests/fixtures/clockedaudio.h):
// drift held, hitches survived and forgotten, backlogs dropped once.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/audio/resampler.h"
#include "tests/fixtures/clockedaudio.h"

namespace {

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

double meanratio(const clockedaudio &a, double from)
{
    double sum = 0;
    size_t count = 0;
    for (size_t n = a.passat(from); n < a.passes.size(); n++, count++)
        sum += a.passes[n].ratio;
    return count ? sum / count : 1;
}

// Gaps in the microphone's sound: runs of passes that blended short or
// waited.
int gaps(const clockedaudio &a)
{
    int count = 0;
    bool previous = false;
    for (const passrecord &p : a.passes) {
        count += p.gap && !previous;
        previous = p.gap;
    }
    return count;
}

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

// The level stays within one pass of its target (a quarter block where
// passes are smaller: the dead band) from second 10 on, with no gap; the
// ratio finds the drift; without drift steering has ended.
TEST_P(Drift, HoldsTheLevelWithoutGaps)
{
    const clockcase &c = GetParam();
    clockedaudio a;
    clockedrun r;
    r.ppm = c.ppm;
    r.chunk = c.frames;
    r.block = c.block;
    r.seconds = 80;
    r.late = 0.003;
    a.run(r);
    EXPECT_EQ(gaps(a), 0);
    double worst = 0;
    for (size_t n = a.passat(10); n < a.passes.size(); n++) {
        worst = std::max(worst, std::fabs(a.passes[n].smoothed - a.passes[n].target));
        EXPECT_LE(a.passes[n].target, a.passes[n].plan.ceiling);
    }
    EXPECT_LE(worst, std::max(c.frames, c.block / 4));
    if (c.ppm == 0) {
        EXPECT_FALSE(a.passes.back().steering);
        EXPECT_NEAR(a.passes.back().target, a.passes.back().plan.held, std::max(c.frames, c.block / 4));
    }
    if (std::fabs(c.ppm) >= 2000) {
        EXPECT_TRUE(a.passes.back().steering);
        EXPECT_NEAR(meanratio(a, 40) - 1, c.ppm / 1e6, 100e-6) << "the ratio found the drift";
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, Drift, testing::ValuesIn(clockcases),
                         [](const testing::TestParamInfo<clockcase> &info) {
                             return info.param.name;
                         });

// Small passes and blocks that come up to 15 or 20 ms late leave the level
// little room: a slow source may run the ring dry once before the ratio has
// caught up, and the refill is no sign of a fast source.
TEST(Gaps, RunningDryDoesNotTurnTheRatio)
{
    const struct
    {
        double ppm, late;
    } cases[] = {{-4500, 0.015}, {-4000, 0.02}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.ppm) + " ppm");
        clockedaudio a;
        clockedrun r;
        r.ppm = c.ppm;
        r.chunk = 256;
        r.block = 256;
        r.late = c.late;
        r.seconds = 60;
        a.run(r);
        EXPECT_LE(gaps(a), 1);
        EXPECT_NEAR(meanratio(a, 30) - 1, c.ppm / 1e6, 100e-6);
    }
}

struct hitchcase
{
    const char *name;
    hitch event;
};

const hitchcase hitchcases[] = {
    {"MicStall30msLost", {micstalllost, 20, 0.03}},
    {"MicStall100msLost", {micstalllost, 20, 0.1}},
    {"MicStall300msLost", {micstalllost, 20, 0.3}},
    {"MicStall30msBacklog", {micstallbacklog, 20, 0.03}},
    {"MicStall100msBacklog", {micstallbacklog, 20, 0.1}},
    {"MicStall300msBacklog", {micstallbacklog, 20, 0.3}},
    {"MicStall600msBacklogLargerThanTheRing", {micstallbacklog, 20, 0.6}},
    {"MicStall150msCaughtUpAfterResuming", {micstallcatchup, 20, 0.15}},
    {"MicStall400msCaughtUpAfterResuming", {micstallcatchup, 20, 0.4}},
    {"HostStall250msSkipped", {hostskips, 20, 0.25}},
    {"HostStall250msMadeUp", {hostmakesup, 20, 0.25}},
    {"HostStallsEvery10s", {hostmakesup, 20, 0.25, 10, 50}},
    {"OddPass", {oddpass, 20, 0.001}},
};

struct hitchrow
{
    hitchcase hitches;
    double ppm;
};

void PrintTo(const hitchrow &r, std::ostream *out)
{
    *out << r.hitches.name << " at " << r.ppm << " ppm";
}

std::vector<hitchrow> hitchrows()
{
    std::vector<hitchrow> rows;
    for (const hitchcase &h : hitchcases)
        for (double ppm : {0.0, 2000.0, -2000.0})
            rows.push_back({h, ppm});
    return rows;
}

class Hitch : public testing::TestWithParam<hitchrow>
{};

// Gaps and drops only at the hitch itself; the held level never above the
// ceiling, nor the reported level by more than a pass, and back within one
// pass of where it was 30 s after the last hitch; the ratio less the drift
// it follows (the pitch a listener hears bent) within 0.5%; no ratio pinned
// at its limit without drift; without drift, the formula's blend again once
// steering has calmed down (20 s later).
TEST_P(Hitch, LatencyComesBack)
{
    const hitch &h = GetParam().hitches.event;
    double last = h.every > 0 ? h.until - h.every : h.at;
    while (h.every > 0 && last + h.every < h.until)
        last += h.every;
    double lastend = last + h.seconds, back = lastend + 30;
    clockedaudio a;
    clockedrun r;
    r.ppm = GetParam().ppm;
    r.seconds = back + 25;
    r.hitches = {h};
    a.run(r);

    for (const passrecord &p : a.passes) {
        bool athitch = false, dropping = false;
        for (double at = h.at; at <= last; at += h.every > 0 ? h.every : 1) {
            athitch = athitch || (p.time >= at && p.time < at + h.seconds + 0.6);
            // a backlog is dropped once it has lasted a window or two
            dropping = dropping || (p.time >= at && p.time < at + h.seconds + 1.5);
        }
        EXPECT_TRUE(!p.gap || athitch) << "a gap at " << p.time << " s";
        EXPECT_TRUE(p.dropped == 0 || dropping) << p.dropped << " frames dropped at " << p.time << " s";
        ASSERT_LE(p.target, p.plan.ceiling) << p.time;
        EXPECT_LE(p.smoothed, p.plan.ceiling + r.chunk) << "the level reported at " << p.time << " s";
        EXPECT_LE(std::fabs(p.ratio - 1 - p.drift), 0.005 + 1e-9) << "the glide at " << p.time << " s";
    }
    double before = a.passes[a.passat(h.at - 0.2)].target;
    EXPECT_NEAR(a.passes[a.passat(back)].target, before, r.chunk) << "the held level back";

    double pinned = 0, longest = 0, step = (double)r.chunk / 44100;
    for (const passrecord &p : a.passes) {
        pinned = std::fabs(p.ratio - 1) >= resamplerlimit - 1e-4 ? pinned + step : 0;
        longest = std::max(longest, pinned);
    }
    if (r.ppm == 0) {
        EXPECT_LE(longest, 3.0) << "seconds at the ratio's limit";
        EXPECT_EQ(a.firstmismatch(a.passat(back + 20) * r.chunk), -1) << "the formula's again";
    }
}

INSTANTIATE_TEST_SUITE_P(Hitches, Hitch, testing::ValuesIn(hitchrows()),
                         [](const testing::TestParamInfo<hitchrow> &info) {
                             std::string ppm = info.param.ppm == 0 ? "Steady"
                                               : info.param.ppm > 0 ? "Fast2000ppm"
                                                                    : "Slow2000ppm";
                             return std::string(info.param.hitches.name) + ppm;
                         });

// A source that hands over four blocks every 40 ms keeps a margin of four
// blocks and runs without gaps.
TEST(Bursty, FourBlocksAtATime)
{
    clockedaudio a;
    clockedrun r;
    r.together = 4;
    r.seconds = 40;
    a.run(r);
    EXPECT_EQ(gaps(a), 0);
    EXPECT_GE(a.passes.back().plan.margin, 4 * 441);
}

// A backlog at the start is dropped once, and the level ends near the held
// level, not at the ring's full latency.
TEST(Backlog, AtStartDroppedOnce)
{
    clockedaudio a;
    clockedrun r;
    r.backlog = 16000;
    r.seconds = 40;
    a.run(r);
    const passrecord &last = a.passes.back();
    EXPECT_NEAR(last.smoothed, last.plan.held, 512);
    EXPECT_EQ(gaps(a), 0);
}

// A source that fills the ring whenever there is room (a file read as fast
// as it goes) is neither steered nor dropped: its frames pass unchanged.
TEST(DriftSource, UnpacedIsLeftAlone)
{
    clockedaudio a;
    clockedrun r;
    r.unpaced = true;
    r.seconds = 20;
    a.run(r);
    for (const passrecord &p : a.passes)
        EXPECT_FALSE(p.steering || p.gap) << p.time;
}

} // namespace
