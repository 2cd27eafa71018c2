// The module against a microphone on a clock of its own, end to end: a pipe
// source on the private sound server fed with a steady tone at 44100 x (1 +
// ppm / 10^6) frames per second of the host's output clock, micblender-host
// playing silence into the server's speakers and recording what it sent.
// After the first prefill the tone goes on without a break (a skipped pass
// is one too), the level the module holds stays within one pass of its
// target from second 10 on, and with drift the resampled tone keeps its
// level and purity; without drift the output is the formula's, sample for
// sample, once the level has glided down to where it is held and steering
// has ended. These runs take a minute or two each.
#include "plugin/audio/resampler.h"
#include "tests/fixtures/host.h"
#include "tests/fixtures/pacedmicrophone.h"
#include "tests/fixtures/signal.h"
#include "tests/fixtures/soundserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <thread>

namespace {

const int rate = 44100, channels = 2;
const double tone = 997, amplitude = 0.9;
// What the blend makes of the tone at the defaults: half of it.
const double heard = amplitude * 32767 / 32768 / 2;
const size_t breakblock = 441, qualityblock = 2048;
// The tone's pitch in the output moves with the resampler's ratio (the
// drift, and the glide to the held level beside it).
const double pitchrange = 1.1 * resamplerlimit;

struct driftcase
{
    const char *name;
    double ppm;
    double seconds;
    int chunk;      // frames per pass asked of SDL (its PulseAudio output grants half)
    bool resampled; // the drift is steered: level and purity are checked
};

void PrintTo(const driftcase &c, std::ostream *out)
{
    *out << c.name;
}

const driftcase driftcases[] = {
    {"Fast2000ppm", 2000, 60, 1024, true},
    {"Slow2000ppm", -2000, 60, 1024, true},
    {"Steady", 0, 90, 1024, false},
};

// What upsets a run: the microphone's stalls, and the seconds after the
// host's start at which its whole process is stopped for hoststop seconds.
struct hitches
{
    std::vector<microphonestall> microphone;
    std::vector<double> hoststops;
    double hoststop = 0.25;
};

// A line the host printed, with the second after its start that it came.
struct hostline
{
    double second;
    std::string text;
};

struct hostrun
{
    programresult host;
    recordedsound recording;
    int chunk = 0; // granted
    std::vector<hostline> lines;
};

// Adds the lines the host printed past offset from, each dated second.
void datelines(const consoleprogram &host, double second, hostrun &run, size_t &from)
{
    std::string printed = host.output();
    for (size_t end; (end = printed.find('\n', from)) != std::string::npos; from = end + 1)
        run.lines.push_back({second, printed.substr(from, end - from)});
}

// The server of this program, started on first use.
const soundserver *sharedserver(std::string &failure)
{
    static std::unique_ptr<soundserver> server = std::make_unique<soundserver>();
    failure = server->failure;
    return server->running ? server.get() : nullptr;
}

hostrun runwithmicrophone(const soundserver &server, double ppm, double seconds, int chunk,
                          const std::vector<std::string> &settings, const hitches &upsets = {})
{
    hostrun run;
    tempdirectory directory;
    // The host (started from here) keeps its pace ahead of other programs
    // where that is allowed, like the feeder and the server.
    setpriority(PRIO_PROCESS, 0, -10);
    pacedmicrophone microphone(server, ppm, seconds + 20, tone, amplitude, upsets.microphone);
    EXPECT_TRUE(microphone.running) << microphone.failure;
    std::string recording = directory.path + "/output.wav";
    std::vector<std::string> args = {hostprogram(), "--tone",   "0",
                                     "--chunk",     std::to_string(chunk),
                                     "--record",    recording,
                                     "--time",      std::to_string(seconds)};
    args.insert(args.end(), settings.begin(), settings.end());
    args.push_back("start 1");
    consoleprogram host(args, server.hostenvironment(), directory.path);
    auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    size_t printed = 0, stops = 0;
    for (; elapsed() < seconds; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        if (stops < upsets.hoststops.size() && elapsed() >= upsets.hoststops[stops]) {
            kill(host.pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::duration<double>(upsets.hoststop));
            kill(host.pid, SIGCONT);
            stops++;
        }
        datelines(host, elapsed(), run, printed);
    }
    run.host.status = host.finish(60);
    datelines(host, elapsed(), run, printed);
    run.host.output = host.output();
    run.host.errors = host.errors();
    EXPECT_EQ(run.host.status, 0) << run.host.output << run.host.errors;
    EXPECT_EQ(run.host.errors.find("error:"), std::string::npos) << run.host.errors;
    size_t at = run.host.output.find(" frames per pass");
    size_t start = run.host.output.rfind(' ', at - 1);
    if (at != std::string::npos && start != std::string::npos)
        run.chunk = atoi(run.host.output.c_str() + start + 1);
    run.recording = readwav(recording);
    return run;
}

// The first frame of the block after the one where the tone begins.
size_t afterfirstprefill(const std::vector<double> &x, size_t block)
{
    size_t first = 0;
    while (first < x.size() && std::fabs(x[first]) < heard / 4)
        first++;
    return first + block;
}

class Drift : public testing::TestWithParam<driftcase>
{};

TEST_P(Drift, HeldWithoutBreaks)
{
    const driftcase &c = GetParam();
    std::string failure;
    const soundserver *server = sharedserver(failure);
    if (!server)
        GTEST_SKIP() << failure << "; the drift runs need its paced pipe source";
    hostrun run = runwithmicrophone(*server, c.ppm, c.seconds, c.chunk, {"debug 1"});
    ASSERT_GT(run.chunk, 0) << run.host.output;
    const std::string &out = run.host.output;
    for (const char *gap : {"underflow", "skipped", "buffer overflow:"})
        EXPECT_EQ(out.find(gap), std::string::npos) << gap;

    // The level reports come every two seconds of blending. Without drift
    // the ratio is exactly 1 but while the level glides down to the held
    // level (two seconds in, and when the jitter estimate falls).
    int report = 0, level, target, lastresampled = 0;
    double ratio;
    for (size_t at = out.find("drift: level"); at != std::string::npos;
         at = out.find("drift: level", at + 1)) {
        ASSERT_EQ(sscanf(out.c_str() + at, "drift: level %d, target %d frames, ratio %lf", &level,
                         &target, &ratio),
                  3);
        if (++report >= 5) {
            EXPECT_LE(std::abs(level - target), run.chunk) << "report " << report;
        }
        if (ratio != 1.0)
            lastresampled = report;
    }
    EXPECT_GE(report, (int)(c.seconds / 2) - 3);
    std::vector<double> x = channelsamples(run.recording, 0);
    ASSERT_GT(x.size(), (size_t)(c.seconds - 5) * rate);
    size_t first = afterfirstprefill(x, breakblock);
    std::vector<size_t> breaks =
        tonebreaks(x, first, tone / rate, pitchrange * tone / rate, heard, breakblock);
    std::string where;
    for (size_t i = 0; i < breaks.size() && i < 10; i++)
        where += " " + std::to_string(breaks[i] / (double)rate);
    EXPECT_TRUE(breaks.empty()) << breaks.size() << " breaks, at seconds" << where;

    if (c.resampled) {
        // From second 10 on: every block's level within 0.1 dB of the
        // formula's, and the median block's distortion and noise below -80 dB.
        std::vector<double> residuals;
        double worst = 0;
        for (size_t at = 10 * rate; at + qualityblock <= x.size(); at += qualityblock) {
            sinefit fit = fitsine(x, at, qualityblock, tone / rate, pitchrange * tone / rate);
            worst = std::max(worst, std::fabs(decibels(fit.amplitude / heard)));
            residuals.push_back(fit.residual);
        }
        EXPECT_LE(worst, 0.1);
        EXPECT_LT(median(residuals), -80);
        printf("level within %.3f dB of the formula's, distortion and noise %.1f dB (median of %zu "
               "blocks)\n",
               worst, median(residuals), residuals.size());
    } else {
        // Sample for sample from the report after the last resampled one
        // (at least 20 s of it): half of what the microphone sent.
        std::vector<uint8_t> sent = sinebytes(tone, amplitude, rate, channels, c.seconds + 20);
        auto micsample = [&](size_t frame) {
            return (int16_t)(sent[4 * frame] | sent[4 * frame + 1] << 8);
        };
        auto recorded = [&](size_t n) { return (int)lround(run.recording.samples[n] * 32768); };
        size_t blended = 0;
        while (blended < x.size() && recorded(blended * channels) == 0)
            blended++;
        size_t begin = blended + (size_t)(2 * (lastresampled + 1)) * rate;
        ASSERT_LE(begin + 20 * (size_t)rate, x.size()) << "resampled until report " << lastresampled;
        size_t offset = 0, matched = 0;
        for (; offset < (c.seconds + 20) * (size_t)rate && matched < 256; offset++)
            for (matched = 0; matched < 256 && begin + matched < x.size(); matched++)
                if (recorded((begin + matched) * channels) != micsample(offset + matched) / 2)
                    break;
        ASSERT_EQ(matched, 256u) << "the microphone's tone is not in the recording";
        offset--;
        size_t mismatches = 0;
        for (size_t n = begin; n < x.size(); n++)
            for (int ch = 0; ch < channels; ch++)
                mismatches += recorded(n * channels + ch) != micsample(offset + n - begin) / 2;
        EXPECT_EQ(mismatches, 0u) << "of " << x.size() - begin << " frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, Drift, testing::ValuesIn(driftcases),
                         [](const testing::TestParamInfo<driftcase> &info) {
                             return info.param.name;
                         });

class SmallChunks : public testing::TestWithParam<int>
{};

// Host chunks far smaller than what the capture hands its callback: the
// margins cover the capture's blocks, and the microphone is heard at the
// formula's level.
TEST_P(SmallChunks, HearTheMicrophoneAtTheFormulasLevel)
{
    std::string failure;
    const soundserver *server = sharedserver(failure);
    if (!server)
        GTEST_SKIP() << failure << "; the run needs its paced pipe source";
    hostrun run = runwithmicrophone(*server, 0, 12, 2 * GetParam(), {});
    EXPECT_EQ(run.chunk, GetParam()) << run.host.output;
    size_t count = 6 * rate, first = run.recording.frames() - count - rate / 4;
    ASSERT_GT(run.recording.frames(), count + rate / 4);
    // The level of the sine that fits each block: a host that cannot keep
    // up with passes this small drifts against the microphone, and the
    // compensation then moves the tone by up to 0.5%.
    for (int channel = 0; channel < channels; channel++) {
        std::vector<double> x = channelsamples(run.recording, channel), levels;
        for (size_t at = first; at + qualityblock <= first + count; at += qualityblock)
            levels.push_back(
                decibels(fitsine(x, at, qualityblock, tone / rate, pitchrange * tone / rate).amplitude));
        EXPECT_NEAR(median(levels), decibels(heard), 1.0) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, SmallChunks, testing::Values(16, 64));

// The module's debug reports of a run: every two seconds its level, and
// each raise and fall of the level it holds with its cause.
struct levelreport
{
    double second;
    int level, target;
    double ratio;
};

struct targetreport
{
    double second;
    int target, jitter;
    double milliseconds;
};

// The 512-frame passes of the defaults at 0 ppm: the microphone stalls for
// 150 ms at 20 s and then delivers its backlog at once, the host's process is
// stopped for 250 ms at 30 s and at 50 s. Five seconds after the last hitch
// the tone goes on unbroken, and 30 s after it the level is back within one
// pass of the target it held before the first.
TEST(Hitches, LevelComesBack)
{
    std::string failure;
    const soundserver *server = sharedserver(failure);
    if (!server)
        GTEST_SKIP() << failure << "; the run needs its paced pipe source";
    const double seconds = 100, stall = 20;
    hitches upsets;
    upsets.microphone = {{stall, 150, false}};
    upsets.hoststops = {30, 50};
    const double lasthitch = upsets.hoststops.back() + upsets.hoststop;
    hostrun run = runwithmicrophone(*server, 0, seconds, 1024, {"debug 1"}, upsets);
    ASSERT_GT(run.chunk, 0) << run.host.output;

    std::vector<levelreport> levels;
    std::vector<targetreport> targets;
    std::string timeline;
    for (const hostline &line : run.lines) {
        size_t at = line.text.find("drift: ");
        if (at == std::string::npos)
            continue;
        const char *text = line.text.c_str() + at;
        levelreport level = {line.second, 0, 0, 0};
        targetreport target = {line.second, 0, 0, 0};
        if (!strncmp(text, "drift: level", 12)) {
            ASSERT_EQ(sscanf(text, "drift: level %d, target %d frames, ratio %lf", &level.level,
                             &level.target, &level.ratio),
                      3)
                << text;
            levels.push_back(level);
        } else if (!strncmp(text, "drift: target", 13)) {
            ASSERT_EQ(sscanf(text, "drift: target %d frames (%lf ms), jitter %d frames",
                             &target.target, &target.milliseconds, &target.jitter),
                      3)
                << text;
            // its milliseconds rounded or cut off
            EXPECT_NEAR(target.milliseconds, target.target * 1000.0 / rate, 1.0) << text;
            targets.push_back(target);
        }
        char second[32];
        snprintf(second, sizeof second, "%6.1f s ", line.second);
        timeline += second + line.text.substr(at) + "\n";
    }
    printf("%s", timeline.c_str());
    int highest = 0;
    for (const targetreport &report : targets)
        highest = std::max(highest, report.target);
    printf("target reports: %zu, the highest %d frames, the last %d frames\n", targets.size(),
           highest, targets.empty() ? 0 : targets.back().target);
    for (const char *gap : {"underflow", "skipped", "buffer overflow"}) {
        int count = 0;
        for (const hostline &line : run.lines)
            count += line.text.find(gap) != std::string::npos;
        printf("%s: %d\n", gap, count);
    }

    // The target held before the microphone's stall (its report a second
    // before it, at the latest: the feeder started a moment before the host).
    const levelreport *before = nullptr;
    for (const levelreport &report : levels)
        if (report.second < stall - 1)
            before = &report;
    ASSERT_NE(before, nullptr) << "no level report before the stall\n" << timeline;
    int late = 0;
    for (const levelreport &report : levels)
        if (report.second >= lasthitch + 30) {
            late++;
            EXPECT_LE(std::abs(report.level - before->target), run.chunk)
                << "at " << lround(report.second) << " s, against the target " << before->target
                << " before the stall";
        }
    EXPECT_GE(late, 5) << timeline;

    // The recording is what the host sent, which lags its clock by the time
    // it was stopped: a frame of it is at least as late as its place says.
    std::vector<double> x = channelsamples(run.recording, 0);
    // The stall is heard: the ring does not hold 150 ms of the microphone.
    std::vector<size_t> stalled = tonebreaks(x, (size_t)((stall - 5) * rate), tone / rate,
                                             pitchrange * tone / rate, heard, breakblock);
    EXPECT_TRUE(!stalled.empty() && stalled[0] < (stall + 5) * rate)
        << "the microphone's stall left no break";
    size_t from = (size_t)((lasthitch + 5) * rate);
    ASSERT_GT(x.size(), from + 30 * rate);
    std::vector<size_t> breaks =
        tonebreaks(x, from, tone / rate, pitchrange * tone / rate, heard, breakblock);
    std::string where;
    for (size_t i = 0; i < breaks.size() && i < 10; i++)
        where += " " + std::to_string(breaks[i] / (double)rate);
    EXPECT_TRUE(breaks.empty()) << breaks.size() << " breaks from second " << lasthitch + 5
                                << " on, at seconds" << where;
}

// A microphone that stops for two seconds and then goes on, the stream
// running throughout: the module says it paused and that it resumed, once
// each, and never stops or reopens the stream.
TEST(Pause, SaidOnceWithItsEndAndNoRestart)
{
    std::string failure;
    const soundserver *server = sharedserver(failure);
    if (!server)
        GTEST_SKIP() << failure << "; the run needs its paced pipe source";
    const double seconds = 12, stall = 4;
    pacedmicrophone microphone(*server, 0, seconds + 20, tone, amplitude, {{stall, 2000, true}});
    ASSERT_TRUE(microphone.running) << microphone.failure;
    tempdirectory directory;
    consoleprogram host({hostprogram(), "--time", std::to_string(seconds), "start 1"}, server->hostenvironment(),
                        directory.path, consoleprogram::witherrors);
    EXPECT_EQ(host.finish(seconds + 30), 0) << host.output() << host.errors();
    std::string printed = host.output();
    const std::string paused = "error: micblender: capture paused: no sound from the device\n",
                      resumed = "info: micblender: capture resumed\n";
    size_t pause = printed.find(paused), resume = printed.find(resumed);
    ASSERT_NE(pause, std::string::npos) << printed;
    ASSERT_NE(resume, std::string::npos) << printed;
    EXPECT_LT(pause, resume) << printed;
    EXPECT_EQ(printed.find(paused, pause + 1), std::string::npos) << printed;
    EXPECT_EQ(printed.find(resumed, resume + 1), std::string::npos) << printed;
    EXPECT_EQ(printed.find("capture stopped: "), std::string::npos) << printed;
    EXPECT_EQ(printed.find("capture started again"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("error:"), pause) << printed;
    EXPECT_EQ(printed.find("error:", pause + 1), std::string::npos) << printed;
}

} // namespace
