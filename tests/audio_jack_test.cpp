// A microphone that records only in its own format, through a real
// PortAudio host API: a private JACK server (jackd2's dummy backend at 48000
// Hz with one capture port, the device "system") whose capture PortAudio
// reads with jack_metro's 1 kHz clicks in it. micblender-host, playing
// silence into the private PulseAudio server at another rate or channel
// count, starts capture on that device (which refuses the host's format)
// and records what it sent: every click comes, at the blend's level (half
// the click's) and at the metronome's tempo, on every channel, in each of
// the host's sample formats. The first case runs a minute.
#include "plugin/audio/resampler.h"
#include "tests/fixtures/host.h"
#include "tests/fixtures/jackserver.h"
#include "tests/fixtures/signal.h"
#include "tests/fixtures/soundserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

const int bpm = 120;
// The blend at its defaults halves the click; the resampler's filter and
// 8-bit samples keep it within this.
const double leveltolerance = 0.5;
// An onset may move by the drift controller's steering and a detection
// step, far less than a lost or doubled block of PortAudio's.
const double tempotolerance = 0.003;
const double threshold = 0.05;

struct jackcase
{
    const char *name;
    int rate, channels;
    const char *format;
    double seconds;
    // SDL's PulseAudio output grants u8 where s8 is asked; its file writer
    // grants s8, paced by a delay of whole milliseconds after each pass (a
    // pass of 4410 frames: 100 ms).
    bool fileoutput;
};

void PrintTo(const jackcase &c, std::ostream *out)
{
    *out << c.name;
}

const jackcase jackcases[] = {
    // rate and channels converted
    {"Stereo44100HzForAMinute", 44100, 2, "s16", 60, false},
    // the device's own format: nothing converted
    {"Mono48000Hz", 48000, 1, "s16", 8, false},
    // channels mapped only
    {"Stereo48000Hz", 48000, 2, "s16", 8, false},
    {"Stereo44100HzSigned8", 44100, 2, "s8", 8, true},
    {"Stereo44100HzUnsigned8", 44100, 2, "u8", 8, false},
    {"Mono44100HzUnsigned8", 44100, 1, "u8", 8, false},
};

// The frames where a click begins: the first above the threshold after a
// quiet fifth of a second.
std::vector<size_t> clickonsets(const std::vector<double> &x, int rate)
{
    std::vector<size_t> onsets;
    size_t gap = (size_t)rate / 5, last = 0;
    bool heard = false;
    for (size_t i = 0; i < x.size(); i++) {
        if (std::fabs(x[i]) <= threshold)
            continue;
        if (!heard || i - last > gap)
            onsets.push_back(i);
        heard = true;
        last = i;
    }
    return onsets;
}

// The id the host's device listing gives the device named name, or empty.
std::string deviceid(const std::string &listing, const std::string &name)
{
    const std::string prefix = "info: micblender: ", suffix = ": " + name + "\n";
    size_t end = listing.find(suffix);
    if (end == std::string::npos)
        return "";
    size_t start = listing.rfind(prefix, end);
    return start == std::string::npos ? "" : listing.substr(start + prefix.size(), end - start - prefix.size());
}

// The private JACK server with its clicks and the private sound server the
// host plays into, and the environment that reaches both; the test is
// skipped where either cannot run.
template <class testcase> class JackServers : public testing::TestWithParam<testcase>
{
protected:
    void SetUp() override
    {
        if (!jack.running)
            GTEST_SKIP() << jack.failure;
        if (!server.running)
            GTEST_SKIP() << server.failure;
        environment = server.hostenvironment();
        for (const std::string &entry : jack.environment())
            environment.push_back(entry);
    }

    jackserver jack{bpm};
    soundserver server;
    std::vector<std::string> environment;
};

class JackDevice : public JackServers<jackcase>
{
};

TEST_P(JackDevice, TheHostHearsEveryClickAtTheBlendsLevelAndTempo)
{
    const jackcase &c = GetParam();
    std::vector<std::string> arguments = {hostprogram(), "--rate", std::to_string(c.rate), "--channels",
                                          std::to_string(c.channels), "--format", c.format};
    if (c.fileoutput) {
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [](const std::string &e) { return e.rfind("SDL_AUDIODRIVER=", 0) == 0; }),
                          environment.end());
        environment.insert(environment.end(),
                           {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null", "SDL_DISKAUDIODELAY=100"});
        arguments.insert(arguments.end(), {"--chunk", "4410"});
    }
    tempdirectory directory;
    std::string recording = directory.path + "/output.wav";
    arguments.insert(arguments.end(), {"--record", recording});
    consoleprogram host(arguments, environment, directory.path);
    ASSERT_TRUE(host.waitfor("info: micblender-host: sound output ", 20)) << host.output() << host.errors();
    // the output runs in the format the row names
    std::string granted = ": " + std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) +
                          (c.channels == 1 ? " channel, " : " channels, ") + c.format + ", ";
    ASSERT_TRUE(host.waitfor(granted, 5)) << host.output();
    host.say("devices");
    ASSERT_TRUE(host.waitfor(": system\n", 10)) << host.output();
    std::string id = deviceid(host.output(), "system");
    ASSERT_FALSE(id.empty()) << host.output();
    host.say("device " + id);
    host.say("debug 1");
    host.say("start");
    ASSERT_TRUE(host.waitfor("capture started: ", 10)) << host.output() << host.errors();
    host.say("debug 0");
    // the device's own format, whatever the host's
    std::string opened = "debug: micblender: capture opened at 48000 Hz with 1 channels, for the host's " +
                         std::to_string(c.rate) + " Hz with " + std::to_string(c.channels) + " channels\n";
    EXPECT_NE(host.output().find(opened), std::string::npos) << host.output();
    jack.connectclicks();
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds + 1));
    host.say("quit");
    ASSERT_EQ(host.finish(20), 0) << host.output() << host.errors();
    EXPECT_EQ(host.errors().find("error:"), std::string::npos) << host.errors();

    recordedsound sound = readwav(recording);
    ASSERT_EQ(sound.rate, c.rate);
    ASSERT_EQ(sound.channels, c.channels);
    std::vector<double> first = channelsamples(sound, 0);
    for (int channel = 1; channel < c.channels; channel++)
        EXPECT_EQ(channelsamples(sound, channel), first) << "channel " << channel << " differs from the first";

    std::vector<size_t> onsets = clickonsets(first, c.rate);
    // the last click may be cut off by the end
    if (!onsets.empty() && onsets.back() + jackserver::clickseconds * c.rate > first.size())
        onsets.pop_back();
    double period = 60.0 * c.rate / bpm;
    ASSERT_GE((double)onsets.size(), c.seconds * bpm / 60 - 1) << "clicks lost";
    // SDL's file writer waits its delay after the work of each pass, so its
    // passes come up to a percent slower than the clock; the drift
    // controller follows them within its reach, moving the clicks by as much
    // (a lost or doubled block of the device's would move one by several
    // times that)
    double tolerance = c.fileoutput ? (resamplerlimit + tempotolerance) * period : tempotolerance * c.rate;
    const double heard = decibels(jackserver::clickamplitude / 2);
    double worst = 0;
    for (size_t i = 0; i < onsets.size(); i++) {
        SCOPED_TRACE("click at frame " + std::to_string(onsets[i]));
        if (i > 0) {
            EXPECT_NEAR((double)(onsets[i] - onsets[i - 1]), period, tolerance) << "a click lost or moved";
        }
        // the flat part, clear of the attack and the decay
        size_t from = onsets[i] + (size_t)(0.02 * c.rate), count = (size_t)(0.06 * c.rate);
        sinefit fit = fitsine(first, from, count, jackserver::clickfrequency / c.rate,
                              0.02 * jackserver::clickfrequency / c.rate);
        double level = decibels(fit.amplitude);
        EXPECT_NEAR(level, heard, leveltolerance);
        worst = std::max(worst, std::fabs(level - heard));
    }
    RecordProperty("clicks", (int)onsets.size());
    RecordProperty("worstleveldb", std::to_string(worst));
    std::printf("%s: %zu clicks, level within %.3f dB of the blend's\n", c.name, onsets.size(), worst);
}

INSTANTIATE_TEST_SUITE_P(Jack, JackDevice, testing::ValuesIn(jackcases),
                         [](const testing::TestParamInfo<jackcase> &info) { return std::string(info.param.name); });

double secondssince(std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

enum restartkind
{
    serverback,     // the server starts again under its name
    stopwhilegone,  // stop is typed while it is gone, then quit
    quitwhilegone,  // the host's time ends while it is gone
    idlewhilegone   // the same with capture never started
};

struct restartcase
{
    const char *name;
    restartkind kind;
};

void PrintTo(const restartcase &c, std::ostream *out)
{
    *out << c.name;
}

const restartcase restartcases[] = {
    {"ServerBack", serverback},
    {"StopWhileGone", stopwhilegone},
    {"QuitWhileGone", quitwhilegone},
    {"QuitWhileGoneNeverCapturing", idlewhilegone},
};

class JackRestart : public JackServers<restartcase>
{
};

// The JACK server ends while a 48000 Hz stereo host captures its device:
// the module says so once and tries again every second; the host's console
// answers, stop answers within a second, and the host ends at its --time
// whatever the server does.
TEST_P(JackRestart, TheHostNeverWaitsOnTheServer)
{
    const restartcase &c = GetParam();
    tempdirectory directory;
    programresult listed = runprogram({hostprogram(), "--list-devices"}, environment, "", 30);
    std::string id = deviceid(listed.output, "system");
    ASSERT_FALSE(id.empty()) << listed.output << listed.errors;
    // where stop is typed the console reads it; else the host runs its time
    const double runseconds = 16;
    std::vector<std::string> arguments = {hostprogram(), "--rate", "48000", "--channels", "2"};
    if (c.kind != stopwhilegone)
        arguments.insert(arguments.end(), {"--time", std::to_string(runseconds), "device " + id});
    if (c.kind == serverback || c.kind == quitwhilegone)
        arguments.push_back("start");
    consoleprogram host(arguments, environment, directory.path, consoleprogram::witherrors);
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.waitfor("info: micblender-host: sound output ", 20)) << host.output() << host.errors();
    if (c.kind == stopwhilegone) {
        host.say("device " + id);
        host.say("start");
    }
    bool capturing = c.kind != idlewhilegone;
    if (capturing) {
        ASSERT_TRUE(host.waitfor("capture started: ", 10)) << host.output() << host.errors();
        jack.connectclicks();
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    jack.stop();
    if (capturing) {
        EXPECT_TRUE(host.waitfor("error: micblender: capture stopped: ", 5)) << host.output();
        EXPECT_TRUE(host.waitfor("; trying again every second\n", 1)) << host.output();
    }
    if (c.kind == stopwhilegone) {
        size_t mark = host.output().size();
        host.say("mixratio");
        EXPECT_TRUE(host.waitfor("\nmixratio: 100% (1.000000)\n", 2, mark - 1)) << "the console waits: " << host.output();
        mark = host.output().size();
        auto typed = std::chrono::steady_clock::now();
        host.say("stop");
        EXPECT_TRUE(host.waitfor("\ncapture stopped\n", 1, mark - 1)) << host.output();
        std::printf("%s: stop answered in %.3f s\n", c.name, secondssince(typed));
        mark = host.output().size();
        host.say("status");
        EXPECT_TRUE(host.waitfor("\ncapture: stopped\n", 2, mark - 1)) << host.output();
        host.say("quit");
    }
    if (c.kind == serverback) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        jack.start();
        ASSERT_TRUE(jack.running) << jack.failure;
        auto back = std::chrono::steady_clock::now();
        if (host.waitfor("info: micblender: capture started again: ", 5))
            std::printf("%s: captured again %.3f s after the server's return\n", c.name, secondssince(back));
        else
            std::printf("%s: not captured again within 5 s of the server's return\n", c.name);
    }
    // the host ends at its time: unload never waits on the server
    EXPECT_EQ(host.finish(runseconds + 10), 0) << host.output() << host.errors();
    double ended = secondssince(started);
    std::printf("%s: the host ended %.1f s after it started, at --time %.0f\n", c.name, ended, runseconds);
    EXPECT_LT(ended, runseconds + 10);
    std::string printed = host.output();
    size_t said = printed.find("error: micblender: capture stopped: ");
    EXPECT_EQ(printed.find("error: micblender: capture stopped: ", said + 1), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(Jack, JackRestart, testing::ValuesIn(restartcases),
                         [](const testing::TestParamInfo<restartcase> &info) { return std::string(info.param.name); });

} // namespace
