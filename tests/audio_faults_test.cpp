// Faults the live audio path survives, through a private PulseAudio server:
// micblender-host plays its tone and blends the microphone's while the
// server crashes and comes back, or while the only input device is pulled
// out (the server then ends the capture stream) and plugged in again. The
// host keeps running without spinning, its console keeps answering, the
// module says once that capture stopped (PortAudio leaves the stream open
// but no longer active), and start alone captures again once the device is
// back. The recording of what the host sent after mix shows the
// microphone before the fault, its absence during it (the host's own sound
// going on where its output survives: mix kept answering) and its return.
// And a device that stalls inside its read, which PortAudio cannot close
// until it delivers again: the module says so after a second, and the
// host's sound goes on meanwhile.
#include "tests/fixtures/host.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/signal.h"
#include "tests/fixtures/soundserver.h"
#include "tests/fixtures/virtualdevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace {

const int rate = 44100;
const int channels = 2;
const double hosttone = 440, mictone = 1000, amplitude = 0.5;
// Each sound at the defaults of the blend: half its level.
const double blendlevel = decibels(amplitude / 2);
const size_t blockframes = 4096;
// Seconds of each phase: capturing before the fault, the fault's duration,
// capturing again after the return.
const double before = 3, outage = 3, after = 3;
// A host that waits on its sound and its console uses a small share of one
// processor; a busy loop uses all of it.
const double busyshare = 0.3;
// What the module says once when the device stops delivering.
const char stoppedmessage[] = "error: micblender: capture stopped: ";

enum faultkind
{
    servercrash, // the server is killed and started again
    deviceunplug // the devices go, the server ends the capture stream; they come back
};

struct faultcase
{
    const char *name;
    faultkind fault;
    bool outputthroughserver; // the host's own output goes through the server too
};

void PrintTo(const faultcase &c, std::ostream *out)
{
    *out << c.name;
}

const faultcase faultcases[] = {
    // The host's output goes to SDL's paced file writer, so only capture
    // loses the server, and every pass of the host still calls mix.
    {"ServerCrashWhileTheOutputLivesOn", servercrash, false},
    // The output loses its server too: the host reports it, plays on without
    // sound and opens its output again with the output command.
    {"ServerCrashTakingTheOutputAlong", servercrash, true},
    {"InputDeviceUnplugged", deviceunplug, false},
};

void sleepfor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Frames of the recording on disk so far (the host's writer keeps up within
// a fraction of a second).
size_t recordedframes(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || status.st_size < 44)
        return 0;
    return (size_t)(status.st_size - 44) / (channels * 2);
}

// SDL's file writer paces the output, waiting about a pass of 1024 frames
// after each.
const std::vector<std::string> pacedfileoutput = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null",
                                                  "SDL_DISKAUDIODELAY=23"};

std::vector<std::string> withoutput(std::vector<std::string> environment, bool throughserver)
{
    if (throughserver)
        return environment;
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [](const std::string &entry) { return entry.rfind("SDL_AUDIODRIVER=", 0) == 0; }),
                      environment.end());
    environment.insert(environment.end(), pacedfileoutput.begin(), pacedfileoutput.end());
    return environment;
}

// The levels of both tones over the frames [end - seconds, end) less a
// little at either edge, the median of the channels' medians.
struct levels
{
    double host, mic;
};

levels levelsbefore(const recordedsound &sound, size_t end, double seconds)
{
    size_t edge = rate / 4, count = (size_t)(seconds * rate) - 2 * edge;
    EXPECT_GE(end, count + edge) << "recording too short";
    size_t first = end >= count + edge ? end - count - edge : 0;
    std::vector<double> host, mic;
    for (int channel = 0; channel < channels; channel++)
    {
        host.push_back(mediantonelevel(sound, channel, first, count, blockframes, hosttone));
        mic.push_back(mediantonelevel(sound, channel, first, count, blockframes, mictone));
    }
    return {median(host), median(mic)};
}

class AudioFault : public testing::TestWithParam<faultcase>
{
protected:
    void SetUp() override
    {
        // the system's ALSA configuration, whose default device is the
        // sound server
        unsetenv("ALSA_CONFIG_PATH");
        if (!server.running)
            GTEST_SKIP() << server.failure;
        microphone = directory.path + "/microphone.raw";
        std::vector<uint8_t> bytes = sinebytes(mictone, amplitude, rate, channels, before + outage + after + 30);
        writebytes(microphone, bytes.data(), bytes.size());
        player = server.playmicrophone(microphone);
    }

    void fail(faultkind fault)
    {
        if (fault == servercrash)
            server.crash();
        else
            server.unplug();
    }

    // The devices back, with a new player for the microphone.
    void mend(faultkind fault)
    {
        if (fault == servercrash)
            server.start();
        else
            server.plug();
        ASSERT_TRUE(server.running) << server.failure;
        player = server.playmicrophone(microphone);
    }

    soundserver server;
    tempdirectory directory;
    std::string microphone;
    std::unique_ptr<backgroundprogram> player;
};

TEST_P(AudioFault, HostPlaysOnAndCapturesAgainOnceTheDeviceIsBack)
{
    const faultcase &c = GetParam();
    std::string recording = directory.path + "/output.wav";
    consoleprogram host({hostprogram(), "--tone", std::to_string(hosttone), "--volume", "50", "--record", recording},
                        withoutput(server.hostenvironment(), c.outputthroughserver), directory.path,
                        consoleprogram::witherrors);
    ASSERT_TRUE(host.waitfor("info: micblender-host: sound output ", 20)) << host.output() << host.errors();
    auto started = std::chrono::steady_clock::now();
    host.say("start 1");
    sleepfor(before);
    size_t beforefault = recordedframes(recording);

    fail(c.fault);
    sleepfor(0.5);
    size_t outagestart = recordedframes(recording);
    double cpu = host.cpuseconds();
    sleepfor(outage);
    EXPECT_LT(host.cpuseconds() - cpu, busyshare * outage) << "the host spins while the device is gone";
    size_t outageend = recordedframes(recording);
    // the console answers, and the module has said the capture stopped
    size_t mark = host.output().size();
    host.say("mixratio");
    EXPECT_TRUE(host.waitfor("\nmixratio: 100% (1.000000)\n", 5, mark - 1)) << host.output();
    // said by a mix pass: where the output is gone too, none comes
    bool outputsurvives = !(c.fault == servercrash && c.outputthroughserver);
    if (outputsurvives)
    {
        EXPECT_TRUE(host.waitfor(stoppedmessage, 5)) << host.output();
    }
    if (!outputsurvives)
    {
        EXPECT_TRUE(host.waitfor("error: micblender-host: sound output lost", 2)) << host.output();
        mark = host.output().size();
        host.say("status");
        EXPECT_TRUE(host.waitfor("\noutput: lost; the output command opens it again\n", 5, mark - 1)) << host.output();
    }

    mend(c.fault);
    if (!outputsurvives)
    {
        mark = host.output().size();
        host.say("output");
        EXPECT_TRUE(host.waitfor("info: micblender-host: sound output pulse", 20, mark)) << host.output();
    }
    // start alone opens the stream PortAudio ended. Where the host did not
    // mix through the outage, ALSA's PulseAudio plug-in may have taken the
    // stream to the server that came back before a pass saw it stop: it
    // still runs then.
    mark = host.output().size();
    host.say("start 1");
    host.say("mixratio");
    EXPECT_TRUE(host.waitfor("\nmixratio: 100% (1.000000)\n", 10, mark - 1)) << host.output();
    std::string answer = host.output().substr(mark);
    bool restarted = answer.find("capture started: ") != std::string::npos;
    bool runs = answer.find("error: micblender: already running") != std::string::npos;
    EXPECT_TRUE(restarted || (runs && !outputsurvives)) << answer;
    sleepfor(after);
    size_t end = recordedframes(recording);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    host.say("quit");
    EXPECT_EQ(host.finish(20), 0) << host.output() << host.errors();

    // nothing went wrong that the fault does not explain
    std::string printed = host.output();
    for (size_t at = printed.find("error:"); at != std::string::npos; at = printed.find("error:", at + 1))
    {
        std::string line = printed.substr(at, printed.find('\n', at) - at);
        bool explained = line.rfind(stoppedmessage, 0) == 0 ||
                         (line == "error: micblender: already running" && !outputsurvives) ||
                         (line.rfind("error: micblender-host: sound output lost", 0) == 0 && !outputsurvives);
        EXPECT_TRUE(explained) << line;
    }

    // PortAudio's own complaints about the broken device stay off the console
    EXPECT_EQ(printed.find("Expression '"), std::string::npos) << printed;

    size_t said = 0;
    for (size_t at = printed.find(stoppedmessage); at != std::string::npos; at = printed.find(stoppedmessage, at + 1))
        said++;
    // by the passes through the outage; where there were none, by the first
    // pass after it, if the stream had not come back by then
    if (outputsurvives)
    {
        EXPECT_EQ(said, 1u) << "the stop is said once: " << printed;
    }
    else
    {
        EXPECT_LE(said, 1u) << "the stop is said once at most: " << printed;
    }

    recordedsound sound = readwav(recording);
    ASSERT_GT(sound.frames(), 0u);
    SCOPED_TRACE("recording of " + std::to_string(sound.frames()) + " frames; marks " + std::to_string(beforefault) +
                 ", " + std::to_string(outagestart) + ", " + std::to_string(outageend) + ", " + std::to_string(end));
    levels first = levelsbefore(sound, beforefault, before - 1);
    EXPECT_NEAR(first.host, blendlevel, 1.0);
    EXPECT_NEAR(first.mic, blendlevel, 1.0);
    levels last = levelsbefore(sound, end, after - 1);
    EXPECT_NEAR(last.host, blendlevel, 1.0);
    EXPECT_NEAR(last.mic, blendlevel, 1.0) << "the microphone is not captured again";
    if (outputsurvives)
    {
        // every pass of the host went on through the fault, and mix left
        // the host's sound alone: at its full level, no microphone
        EXPECT_GT((double)sound.frames(), 0.8 * elapsed * rate);
        levels during = levelsbefore(sound, outageend, outage - 0.5);
        EXPECT_NEAR(during.host, decibels(amplitude), 1.0);
        EXPECT_LT(during.mic, blendlevel - 40);
    }
}

INSTANTIATE_TEST_SUITE_P(SoundServer, AudioFault, testing::ValuesIn(faultcases),
                         [](const testing::TestParamInfo<faultcase> &info) { return std::string(info.param.name); });

// A capture PCM whose reads wait for bytes that do not come: PortAudio's
// capture thread waits inside the plug-in, and closing the stream waits for
// that thread. Stop then waits until the device delivers again, but the
// host's audio thread must not wait with it: every pass goes on.
TEST(StalledDevice, TheHostsSoundGoesOnWhileStopWaitsForTheDevice)
{
    virtualdevices devices;
    devices.addfedcapture("microphone");
    devices.install();
    tempdirectory directory;
    std::string recording = directory.path + "/output.wav";
    consoleprogram host({hostprogram(), "--tone", std::to_string(hosttone), "--record", recording}, pacedfileoutput,
                        directory.path, consoleprogram::witherrors);
    ASSERT_TRUE(host.waitfor("info: micblender-host: sound output disk", 20)) << host.output() << host.errors();
    host.say("start 1");
    // a little sound, taken at once, and then nothing
    devices.feed("microphone", std::vector<unsigned char>(16384, 0x40));
    // a second without a callback while the host mixes on: said once
    EXPECT_TRUE(host.waitfor(stoppedmessage, 5)) << host.output();
    host.say("stop 1");
    sleepfor(0.5);
    size_t frames = recordedframes(recording);
    const double waited = 2;
    sleepfor(waited);
    EXPECT_GT((double)(recordedframes(recording) - frames), 0.8 * waited * rate)
        << "the host's sound stopped while stop waited for the device";

    // the device delivers again (its reads see the end): stop completes
    devices.endfeed("microphone");
    size_t mark = host.output().size();
    host.say("mixratio");
    EXPECT_TRUE(host.waitfor("\nmixratio: 100% (1.000000)\n", 10, mark - 1)) << host.output();
    host.say("quit");
    EXPECT_EQ(host.finish(20), 0) << host.output() << host.errors();
    std::string printed = host.output();
    size_t said = printed.find(stoppedmessage);
    ASSERT_NE(said, std::string::npos) << printed;
    EXPECT_EQ(printed.find(stoppedmessage, said + 1), std::string::npos) << printed;
    EXPECT_EQ(printed.find("error:"), said) << printed;
    EXPECT_EQ(printed.find("error:", said + 1), std::string::npos) << printed;
}

} // namespace
