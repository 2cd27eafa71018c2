// A microphone that records only in its own format, through a real
// PortAudio host API: a private JACK server (jackd2's dummy backend at 48000
// Hz with one capture port, the device "system") whose capture PortAudio
// reads with jack_metro's 1 kHz clicks in it. micblender-host, playing
// silence into the private PulseAudio server at another rate or channel
// count, starts capture on that device (which refuses the host's format)
// and records what it sent: every click comes, at the blend's level (half
// the click's) and at the metronome's tempo, on every channel, in each of
// the host's sample formats. The first case runs a minute.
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
};

void PrintTo(const jackcase &c, std::ostream *out)
{
    *out << c.name;
}

const jackcase jackcases[] = {
    // rate and channels converted
    {"Stereo44100HzForAMinute", 44100, 2, "s16", 60},
    // the device's own format: nothing converted
    {"Mono48000Hz", 48000, 1, "s16", 8},
    // channels mapped only
    {"Stereo48000Hz", 48000, 2, "s16", 8},
    {"Stereo44100HzSigned8", 44100, 2, "s8", 8},
    {"Stereo44100HzUnsigned8", 44100, 2, "u8", 8},
    {"Mono44100HzUnsigned8", 44100, 1, "u8", 8},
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

class JackDevice : public testing::TestWithParam<jackcase>
{
};

TEST_P(JackDevice, TheHostHearsEveryClickAtTheBlendsLevelAndTempo)
{
    const jackcase &c = GetParam();
    jackserver jack(bpm);
    if (!jack.running)
        GTEST_SKIP() << jack.failure;
    soundserver server;
    if (!server.running)
        GTEST_SKIP() << server.failure;
    std::vector<std::string> environment = server.hostenvironment();
    for (const std::string &entry : jack.environment())
        environment.push_back(entry);
    tempdirectory directory;
    std::string recording = directory.path + "/output.wav";
    consoleprogram host({hostprogram(), "--rate", std::to_string(c.rate), "--channels", std::to_string(c.channels),
                         "--format", c.format, "--record", recording},
                        environment, directory.path);
    ASSERT_TRUE(host.waitfor("info: micblender-host: sound output ", 20)) << host.output() << host.errors();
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
    const double heard = decibels(jackserver::clickamplitude / 2);
    double worst = 0;
    for (size_t i = 0; i < onsets.size(); i++) {
        SCOPED_TRACE("click at frame " + std::to_string(onsets[i]));
        if (i > 0) {
            EXPECT_NEAR((double)(onsets[i] - onsets[i - 1]), period, tempotolerance * c.rate) << "a click lost or moved";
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

} // namespace
