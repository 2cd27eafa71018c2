// micblender-host and the module end to end. Through a private PulseAudio
// server, paced in real time: a tone plays into the virtual microphone, the
// host plays a tone of its own into the virtual speakers, and the recording
// of what the host sent after mix holds both at the levels the blend
// predicts. Through the ALSA file device: the microphone is a file of one
// constant byte that capture reads as fast as it can, so the ring is always
// full and every pass blends; the microphone's level is then the output's
// constant part. The file path always runs; the server path falls back to
// it where PulseAudio cannot run, and then reports itself skipped.
#include "tests/fixtures/host.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/signal.h"
#include "tests/fixtures/soundserver.h"
#include "tests/fixtures/virtualdevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <tuple>

namespace {

const int rate = 44100;
const int channels = 2;
const double hosttone = 440, hostamplitude = 0.5;
const double mictone = 1000, micamplitude = 0.5, loudmicamplitude = 0.95;
// the file microphone's bytes: about half of full scale in every format,
// and near full scale
const unsigned char micbyte = 0x40, loudmicbyte = 0x70;
const double runseconds = 3;
// The levels are read over the last stretch of the recording, when capture
// has long settled (the very end is left out), block by block: a rare pass
// in which the module waits for its prefill (leaving the host's buffer as it
// was), or in which capture lost bytes to a busy machine, touches a block or
// two, and each figure is the median over the blocks.
const double windowseconds = 1.5, tailseconds = 0.25;
const size_t blockframes = 4096;

enum soundpath
{
    throughserver,
    throughfile
};

std::string percent(double fraction)
{
    return std::to_string((int)lround(fraction * 100));
}

// The level of the constant byte's samples, as the module reads them.
double bytelevel(unsigned char byte, const std::string &format)
{
    if (format == "s16")
        return (int16_t)(byte | byte << 8) / 32768.0;
    if (format == "s8")
        return (int8_t)byte / 128.0;
    return (byte - 128) / 128.0;
}

// The fixture of both paths: a private sound server shared by the tests of
// this program, or virtual ALSA devices of each test's own.
class endtoend
{
public:
    explicit endtoend(soundpath wanted)
    {
        server = wanted == throughserver ? shared().server.get() : nullptr;
        fellback = wanted == throughserver && !server;
        if (fellback)
            printf("%s; falling back to the ALSA file device\n", shared().failure.c_str());
    }

    // Called last: a test that could not go through the sound server is
    // reported as skipped once its checks through the file device are done,
    // so that the fallback shows in every summary.
    void reportfallback() const
    {
        if (fellback)
            GTEST_SKIP() << shared().failure << "; checked through the ALSA file device instead";
    }

    // Runs the host for runseconds in format, capture started after the
    // settings, the microphone loud or not; answers the recording.
    recordedsound run(const std::vector<std::string> &settings, const std::string &format, bool loud)
    {
        std::unique_ptr<backgroundprogram> player;
        std::vector<std::string> environment;
        if (server)
        {
            // the system's ALSA configuration, whose default device is the
            // sound server, not one left by an earlier file-device test
            unsetenv("ALSA_CONFIG_PATH");
            player = playmicrophone(loud ? loudmicamplitude : micamplitude);
            environment = server->hostenvironment();
        }
        else
        {
            devices.addconstantcapture("microphone", loud ? loudmicbyte : micbyte);
            devices.install();
            // SDL's file writer paces the output, waiting about a pass of 1024
            // frames after each
            environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null", "SDL_DISKAUDIODELAY=23"};
        }
        std::string recording = directory.path + "/output.wav";
        std::vector<std::string> args = {"--format", format, "--rate", std::to_string(rate), "--channels",
                                         std::to_string(channels), "--chunk", "1024", "--tone",
                                         std::to_string(hosttone), "--volume", percent(hostamplitude),
                                         "--record", recording, "--time", std::to_string(runseconds)};
        args.insert(args.end(), settings.begin(), settings.end());
        args.push_back("start 1");
        programresult host = runhost(args, environment);
        player.reset();
        EXPECT_EQ(host.status, 0) << host.output << host.errors;
        EXPECT_EQ(host.errors.find("error:"), std::string::npos) << host.errors;
        std::string driver = server ? "pulse" : "disk";
        EXPECT_NE(host.output.find("sound output " + driver + ":"), std::string::npos) << host.output;
        return readwav(recording);
    }

    // The microphone's sound as it reaches the module: its tone's frequency
    // (0 for the constant file) and its level.
    double micfrequency() const { return server ? mictone : 0; }
    double miclevel(const std::string &format, bool loud) const
    {
        if (server)
            return loud ? loudmicamplitude : micamplitude;
        return std::abs(bytelevel(loud ? loudmicbyte : micbyte, format));
    }

private:
    // The server of this program, started on first use, stopped at its end.
    struct sharedsound
    {
        std::unique_ptr<soundserver> server;
        std::string failure;
    };
    static const sharedsound &shared()
    {
        static const sharedsound sound = [] {
            sharedsound s;
            if (getenv("MICBLENDER_NO_SOUNDSERVER"))
                s.failure = "PulseAudio is not used here: MICBLENDER_NO_SOUNDSERVER is set";
            else
                s.server = std::make_unique<soundserver>();
            if (s.server && !s.server->running)
            {
                s.failure = s.server->failure;
                s.server.reset();
            }
            return s;
        }();
        return sound;
    }

    std::unique_ptr<backgroundprogram> playmicrophone(double amplitude)
    {
        std::string signal = directory.path + "/microphone.raw";
        std::vector<uint8_t> bytes = sinebytes(mictone, amplitude, rate, channels, runseconds + 30);
        writebytes(signal, bytes.data(), bytes.size());
        return server->playmicrophone(signal);
    }

    soundserver *server;
    bool fellback;
    tempdirectory directory;
    virtualdevices devices;
};

std::string pathname(soundpath path)
{
    return path == throughserver ? "SoundServer" : "FileDevice";
}

void PrintTo(soundpath path, std::ostream *out)
{
    *out << pathname(path);
}

// The frames of the level window, or none when the recording is too short.
bool levelwindow(const recordedsound &sound, size_t &first, size_t &count)
{
    count = (size_t)(windowseconds * sound.rate);
    size_t tail = (size_t)(tailseconds * sound.rate);
    if (sound.rate == 0 || sound.frames() < count + tail)
        return false;
    first = sound.frames() - count - tail;
    return true;
}

// The host's sound and the microphone in the output, from the blend:
// (captured / 2) x mixgain x mixratio + (host / 2) x (2 - mixratio) x srcgain.
// A share of 0 means the sound is absent: at least 60 dB below its level at
// the defaults. Unsigned 8-bit sound is blended as unsigned bytes, which
// keeps its middle only at unit gains.
struct blendcase
{
    const char *name;
    const char *format; // the host's output format
    double mixratio, srcgain, mixgain; // as fractions
    double hostshare() const { return (2 - mixratio) * srcgain / 2; }
    double micshare() const { return mixgain * mixratio / 2; }
};

void PrintTo(const blendcase &c, std::ostream *out)
{
    *out << c.name;
}

const blendcase blendcases[] = {
    {"Defaults", "s16", 1, 1, 1},
    {"DefaultsSigned8", "s8", 1, 1, 1},
    {"DefaultsUnsigned8", "u8", 1, 1, 1},
    {"MixratioZeroDropsTheMicrophone", "s16", 0, 1, 1},
    {"Mixratio200DropsTheHost", "s16", 2, 1, 1},
    {"Mixratio150Srcgain50Mixgain80", "s16", 1.5, 0.5, 0.8},
};

class HostBlend : public testing::TestWithParam<std::tuple<soundpath, blendcase>>
{
};

TEST_P(HostBlend, BothSoundsAtTheLevelsOfTheBlend)
{
    endtoend session(std::get<0>(GetParam()));
    const blendcase &c = std::get<1>(GetParam());
    recordedsound output = session.run({"mixratio " + percent(c.mixratio), "srcgain " + percent(c.srcgain),
                                        "mixgain " + percent(c.mixgain)},
                                       c.format, false);
    size_t first = 0, count = 0;
    ASSERT_TRUE(levelwindow(output, first, count)) << "recording of " << output.frames() << " frames";
    double micsent = session.miclevel(c.format, false);
    for (int channel = 0; channel < channels; channel++)
    {
        SCOPED_TRACE("channel " + std::to_string(channel));
        double host = mediantonelevel(output, channel, first, count, blockframes, hosttone);
        double mic = mediantonelevel(output, channel, first, count, blockframes, session.micfrequency());
        if (c.hostshare() > 0)
            EXPECT_NEAR(host, decibels(hostamplitude * c.hostshare()), 1.0);
        else
            EXPECT_LE(host, decibels(hostamplitude / 2) - 60);
        if (c.micshare() > 0)
            EXPECT_NEAR(mic, decibels(micsent * c.micshare()), 1.0);
        else
            EXPECT_LE(mic, decibels(micsent / 2) - 60);
    }
    session.reportfallback();
}

INSTANTIATE_TEST_SUITE_P(Settings, HostBlend,
                         testing::Combine(testing::Values(throughserver, throughfile), testing::ValuesIn(blendcases)),
                         [](const testing::TestParamInfo<std::tuple<soundpath, blendcase>> &info) {
                             return pathname(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

class HostClipping : public testing::TestWithParam<soundpath>
{
};

// mixgain 200 with a loud microphone drives the sum past full scale: the
// output clips at the rails and never wraps to the other sign. A wrap jumps
// by nearly the whole range in every cycle that overshoots; the steepest
// honest step of these sounds is about 0.14 of full scale.
TEST_P(HostClipping, LoudSoundClipsAndNeverWraps)
{
    endtoend session(GetParam());
    recordedsound output = session.run({"mixgain 200"}, "s16", true);
    size_t first = 0, count = 0;
    ASSERT_TRUE(levelwindow(output, first, count));
    for (int channel = 0; channel < channels; channel++)
    {
        SCOPED_TRACE("channel " + std::to_string(channel));
        std::vector<double> railsamples, jumps;
        for (size_t block = first; block + blockframes <= first + count; block += blockframes)
        {
            double atrails = 0, jumped = 0;
            for (size_t n = block; n + 1 < block + blockframes; n++)
            {
                double x = output.samples[n * channels + channel];
                double next = output.samples[(n + 1) * channels + channel];
                atrails += std::abs(x) >= 32766 / 32768.0;
                jumped += std::abs(next - x) > 1.0;
            }
            railsamples.push_back(atrails);
            jumps.push_back(jumped);
        }
        EXPECT_GT(median(railsamples), blockframes / 20) << "the sum should reach full scale in every cycle";
        EXPECT_EQ(median(jumps), 0);
    }
    session.reportfallback();
}

INSTANTIATE_TEST_SUITE_P(Paths, HostClipping, testing::Values(throughserver, throughfile),
                         [](const testing::TestParamInfo<soundpath> &info) { return pathname(info.param); });

} // namespace
