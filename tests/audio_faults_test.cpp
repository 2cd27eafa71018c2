// Faults the live audio path survives, through a private PulseAudio server:
// micblender-host plays its tone and blends the microphone's while the
// server crashes and comes back, or while the only input device is pulled
// out (the server then ends the capture stream) and plugged in again. The
// host keeps running without spinning, its console keeps answering, the
// module says once that capture stopped and that it tries again, and once
// the device is back it captures again by itself, with no command typed,
// the device listing's ids as they were. The recording of what the host
// sent after mix shows the microphone before the fault, its absence during
// it (the host's own sound going on where its output survives: mix kept
// answering) and its return. Or stop is typed while the device is gone: it
// answers within a second, and quitting then ends the host.
// And a device that stalls inside its read, which PortAudio cannot close
// until it delivers again: the module says it paused after a second, stop
// answers at once, and the host's sound goes on meanwhile.
#include "tests/fixtures/host.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/signal.h"
#include "tests/fixtures/soundserver.h"
#include "tests/fixtures/virtualdevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
// A host that waits on its sound and its console, the module trying the
// device again once a second (PortAudio probing every device each time it
// is initialised again), uses well under half of one processor, a third of
// one under ThreadSanitizer; a busy loop uses all of it.
const double busyshare = 0.6;
// What the module says once when the device stops delivering, and once when
// it captures again.
const char stoppedmessage[] = "error: micblender: capture stopped: ";
const char trying[] = "; trying again every second\n";
const char backmessage[] = "info: micblender: capture started again: ";
const char pausedmessage[] = "error: micblender: capture paused: no sound from the device";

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
    bool stopwhilegone;       // stop is typed during the fault, then quit
};

void PrintTo(const faultcase &c, std::ostream *out)
{
    *out << c.name;
}

const faultcase faultcases[] = {
    // The host's output goes to SDL's paced file writer, so only capture
    // loses the server, and every pass of the host still calls mix.
    {"ServerCrashWhileTheOutputLivesOn", servercrash, false, false},
    // The output loses its server too: the host reports it, plays on without
    // sound and opens its output again with the output command.
    {"ServerCrashTakingTheOutputAlong", servercrash, true, false},
    {"InputDeviceUnplugged", deviceunplug, false, false},
    {"StopWhileTheServerIsGone", servercrash, false, true},
    {"StopWhileTheDeviceIsUnplugged", deviceunplug, false, true},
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

// The lines of the device listing.
std::string listing(consoleprogram &host)
{
    size_t mark = host.output().size();
    host.say("devices");
    host.say("mixratio");
    EXPECT_TRUE(host.waitfor("\nmixratio: 100% (1.000000)\n", 10, mark - 1)) << host.output();
    std::string printed = host.output().substr(mark), lines;
    for (size_t at = printed.find("info: micblender: "); at != std::string::npos;
         at = printed.find("info: micblender: ", at + 1)) {
        std::string line = printed.substr(at, printed.find('\n', at) - at + 1);
        if (line.find(": capture ") == std::string::npos)
            lines += line;
    }
    return lines;
}

double secondssince(std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

TEST_P(AudioFault, HostPlaysOnAndCapturesAgainByItselfOnceTheDeviceIsBack)
{
    const faultcase &c = GetParam();
    std::string recording = directory.path + "/output.wav";
    consoleprogram host({hostprogram(), "--tone", std::to_string(hosttone), "--volume", "50", "--record", recording},
                        withoutput(server.hostenvironment(), c.outputthroughserver), directory.path,
                        consoleprogram::witherrors);
    ASSERT_TRUE(host.waitfor("info: micblender-host: sound output ", 20)) << host.output() << host.errors();
    std::string devices = listing(host);
    auto started = std::chrono::steady_clock::now();
    host.say("start 1");
    sleepfor(before);
    size_t beforefault = recordedframes(recording);

    fail(c.fault);
    sleepfor(0.5);
    size_t outagestart = recordedframes(recording);
    double cpu = host.cpuseconds();
    sleepfor(outage);
    double used = host.cpuseconds() - cpu;
    std::printf("%s: the host used %.2f of a processor while the device was gone\n", c.name, used / outage);
    EXPECT_LT(used, busyshare * outage) << "the host spins while the device is gone";
    size_t outageend = recordedframes(recording);
    // the console answers, and the module has said the capture stopped
    size_t mark = host.output().size();
    host.say("mixratio");
    EXPECT_TRUE(host.waitfor("\nmixratio: 100% (1.000000)\n", 5, mark - 1)) << host.output();
    // said by the module's own thread, whether or not the host mixes; where
    // the output went with the server, ALSA's PulseAudio plug-in may take
    // the stream to the server that comes back without a stop
    bool outputsurvives = !(c.fault == servercrash && c.outputthroughserver);
    if (outputsurvives)
    {
        EXPECT_TRUE(host.waitfor(stoppedmessage, 5)) << host.output();
        EXPECT_NE(host.output().find(trying), std::string::npos) << host.output();
        mark = host.output().size();
        host.say("status");
        EXPECT_TRUE(host.waitfor("\ncapture: recovering: ", 5, mark - 1)) << host.output();
        // start and device while the module brings the stream back: refused,
        // the attempts going on
        mark = host.output().size();
        host.say("start");
        host.say("device 1");
        EXPECT_TRUE(host.waitfor("error: micblender: already running\n", 5, mark)) << host.output();
        EXPECT_TRUE(host.waitfor("error: micblender: cannot change device while running\n", 5, mark)) << host.output();
    }
    if (!outputsurvives)
    {
        EXPECT_TRUE(host.waitfor("error: micblender-host: sound output lost", 2)) << host.output();
        mark = host.output().size();
        host.say("status");
        EXPECT_TRUE(host.waitfor("\noutput: lost; the output command opens it again\n", 5, mark - 1)) << host.output();
    }

    if (c.stopwhilegone)
    {
        mark = host.output().size();
        auto typed = std::chrono::steady_clock::now();
        host.say("stop");
        EXPECT_TRUE(host.waitfor("\ncapture stopped\n", 1, mark - 1)) << host.output();
        double answered = secondssince(typed);
        std::printf("%s: stop answered in %.3f s\n", c.name, answered);
        host.say("quit");
        auto quitted = std::chrono::steady_clock::now();
        EXPECT_EQ(host.finish(20), 0) << host.output() << host.errors();
        std::printf("%s: quit ended the host in %.3f s\n", c.name, secondssince(quitted));
        EXPECT_EQ(host.output().find(backmessage), std::string::npos) << host.output();
        mend(c.fault);
        return;
    }

    auto mending = std::chrono::steady_clock::now();
    mend(c.fault);
    double mended = secondssince(mending);
    if (outputsurvives || host.output().find(stoppedmessage) != std::string::npos)
    {
        EXPECT_TRUE(host.waitfor(backmessage, 10)) << host.output();
        double comeback = secondssince(mending);
        std::printf("%s: captured again %.3f s after the device began to come back (which took %.3f s)\n", c.name,
                    comeback, mended);
        RecordProperty("comebackseconds", std::to_string(comeback));
    }
    if (!outputsurvives)
    {
        mark = host.output().size();
        host.say("output");
        EXPECT_TRUE(host.waitfor("info: micblender-host: sound output pulse", 20, mark)) << host.output();
    }
    sleepfor(after);
    size_t end = recordedframes(recording);
    double elapsed = secondssince(started);
    EXPECT_EQ(listing(host), devices) << "the ids name the devices they named";
    host.say("quit");
    EXPECT_EQ(host.finish(20), 0) << host.output() << host.errors();

    // nothing went wrong that the fault does not explain
    std::string printed = host.output();
    for (size_t at = printed.find("error:"); at != std::string::npos; at = printed.find("error:", at + 1))
    {
        std::string line = printed.substr(at, printed.find('\n', at) - at);
        bool explained = line.rfind(stoppedmessage, 0) == 0 || line.rfind(pausedmessage, 0) == 0 ||
                         (line.rfind("error: micblender-host: sound output lost", 0) == 0 && !outputsurvives) ||
                         (outputsurvives && (line == "error: micblender: already running" ||
                                             line == "error: micblender: cannot change device while running"));
        EXPECT_TRUE(explained) << line;
    }

    // PortAudio's own complaints about the broken device stay off the console
    EXPECT_EQ(printed.find("Expression '"), std::string::npos) << printed;

    size_t said = 0, again = 0;
    for (size_t at = printed.find(stoppedmessage); at != std::string::npos; at = printed.find(stoppedmessage, at + 1))
        said++;
    for (size_t at = printed.find(backmessage); at != std::string::npos; at = printed.find(backmessage, at + 1))
        again++;
    if (outputsurvives)
    {
        EXPECT_EQ(said, 1u) << "the stop is said once: " << printed;
        EXPECT_EQ(again, 1u) << "the return is said once: " << printed;
    }
    else
    {
        EXPECT_LE(said, 1u) << "the stop is said once at most: " << printed;
        EXPECT_EQ(again, said) << printed;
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
// that thread. The module says the device paused (PortAudio still runs the
// stream); stop answers at once, giving the close up, and the host's audio
// thread never waits: every pass goes on. Once the device delivers again
// (its reads see the end) the close given up ends, and quit ends the host.
TEST(StalledDevice, StopAnswersAndTheHostsSoundGoesOnWhileTheDeviceHangs)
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
    // a second and more without a callback while the host mixes on: said once
    EXPECT_TRUE(host.waitfor(pausedmessage, 5)) << host.output();
    size_t mark = host.output().size();
    auto typed = std::chrono::steady_clock::now();
    host.say("stop 1");
    EXPECT_TRUE(host.waitfor("\ncapture stopped\n", 1, mark - 1)) << host.output();
    std::printf("stop answered in %.3f s while the device hangs\n", secondssince(typed));
    sleepfor(0.5);
    size_t frames = recordedframes(recording);
    const double waited = 2;
    sleepfor(waited);
    EXPECT_GT((double)(recordedframes(recording) - frames), 0.8 * waited * rate)
        << "the host's sound stopped while the device hangs";

    devices.endfeed("microphone");
    mark = host.output().size();
    host.say("mixratio");
    EXPECT_TRUE(host.waitfor("\nmixratio: 100% (1.000000)\n", 10, mark - 1)) << host.output();
    host.say("quit");
    EXPECT_EQ(host.finish(20), 0) << host.output() << host.errors();
    std::string printed = host.output();
    size_t said = printed.find(pausedmessage);
    ASSERT_NE(said, std::string::npos) << printed;
    EXPECT_EQ(printed.find(pausedmessage, said + 1), std::string::npos) << printed;
    EXPECT_EQ(printed.find("error:"), said) << printed;
    EXPECT_EQ(printed.find("error:", said + 1), std::string::npos) << printed;
    EXPECT_EQ(printed.find(stoppedmessage), std::string::npos) << printed;
}

} // namespace
