// micblender-host's recording and own sound through SDL's file writer, which
// paces the output as a sound card would: a recording ended by a stop signal
// or by a full file system is a valid WAV of what was written (read back with
// Python's wave module), and a --wav at another rate than the output's plays
// at its own pitch.
#include "tests/fixtures/files.h"
#include "tests/fixtures/host.h"
#include "tests/fixtures/virtualdevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// SDL's file writer waits about a pass of 1024 frames after each.
const std::vector<std::string> pacedoutput = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null",
                                              "SDL_DISKAUDIODELAY=23"};

std::vector<std::string> withoutput(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"--rate", "44100", "--channels", "2", "--chunk", "1024", "--tone", "440"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

long long filesize(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? (long long)status.st_size : -1;
}

// Waits until the file holds at least bytes, or a minute went by.
bool waitforsize(const std::string &path, long long bytes)
{
    for (int i = 0; i < 3000 && filesize(path) < bytes; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return filesize(path) >= bytes;
}

class HostRecording : public testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("PULSE_SERVER");
        devices.addconstantcapture("microphone", 0x40);
        devices.install();
    }

    virtualdevices devices;
    tempdirectory directory;
};

struct stopcase
{
    const char *name;
    int signal;
    bool timed; // --time given, else the console is read
};

void PrintTo(const stopcase &c, std::ostream *out)
{
    *out << c.name;
}

class HostStopSignal : public HostRecording, public testing::WithParamInterface<stopcase>
{
};

// Stopped mid-run, with capture on, the host unloads the module, finishes the
// header for what it wrote, and ends as the signal ends a program.
TEST_P(HostStopSignal, KeepsAValidRecording)
{
    const stopcase &c = GetParam();
    std::string recording = directory.path + "/output.wav";
    std::vector<std::string> args = withoutput({"--record", recording, "start"});
    if (c.timed)
        args.insert(args.end(), {"--time", "600"});
    args.insert(args.begin(), hostprogram());
    consoleprogram host(args, pacedoutput, directory.path);
    // half a second of sound in the file
    ASSERT_TRUE(waitforsize(recording, 44 + 88200)) << "the recording does not grow";
    programresult run = host.stop(c.signal, 60);
    EXPECT_FALSE(run.timedout);
    EXPECT_EQ(run.signal, c.signal) << "status " << run.status << "\n" << run.output << run.errors;
    EXPECT_NE(run.output.find("capture started: 1: microphone"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
    wavfile wav = inspectwav(recording);
    ASSERT_TRUE(wav.read) << wav.problem;
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_GE(wav.frames, 22050);
    EXPECT_TRUE(wav.headermatchesdata()) << wav.frames << " frames in a file of " << wav.filebytes << " bytes";
}

const stopcase stopcases[] = {
    {"InterruptAtTheConsole", SIGINT, false},
    {"InterruptWithARunningTime", SIGINT, true},
    {"TerminateAtTheConsole", SIGTERM, false},
    {"TerminateWithARunningTime", SIGTERM, true},
    {"HangUpAtTheConsole", SIGHUP, false},
};

INSTANTIATE_TEST_SUITE_P(Signals, HostStopSignal, testing::ValuesIn(stopcases),
                         [](const testing::TestParamInfo<stopcase> &info) { return info.param.name; });

// A file system that fills up mid-recording: the failure shows on standard
// error while the host runs, the file keeps a valid header for what fitted,
// and the exit status says it failed.
TEST_F(HostRecording, FullFileSystemIsReportedAndTheFileStaysValid)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system takes root";
    std::string mountpoint = directory.path + "/small";
    mkdir(mountpoint.c_str(), 0700);
    if (mount("tmpfs", mountpoint.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    std::string recording = mountpoint + "/output.wav";
    programresult run = runhost(withoutput({"--record", recording, "--time", "3"}), pacedoutput, "", 120);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("micblender-host: cannot write " + recording + ": No space left on device; the "
                              "recording stops, its first "),
              std::string::npos)
        << run.errors;
    wavfile wav = inspectwav(recording);
    umount(mountpoint.c_str());
    ASSERT_TRUE(wav.read) << wav.problem;
    EXPECT_GT(wav.frames, 0);
    EXPECT_TRUE(wav.headermatchesdata()) << wav.frames << " frames in a file of " << wav.filebytes << " bytes";
}

// A device that takes nothing: the failure is the header's, before anything
// plays.
TEST_F(HostRecording, FullDeviceIsRefusedBeforePlaying)
{
    programresult run = runhost(withoutput({"--record", "/dev/full", "--time", "1"}), pacedoutput, "", 60);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("micblender-host: cannot write /dev/full: No space left on device"), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.output.find("sound output"), std::string::npos) << run.output;
}

// A 1000 Hz tone in files of several rates, sample sizes and channel counts,
// played by an output at 44100 Hz, is 1000 Hz in the recording. Played
// without resampling, a 48 kHz file would come out at 919 Hz.
struct wavcase
{
    const char *name;
    int rate, channels, samplebytes;
};

void PrintTo(const wavcase &c, std::ostream *out)
{
    *out << c.name;
}

class HostWavRate : public HostRecording, public testing::WithParamInterface<wavcase>
{
};

TEST_P(HostWavRate, PlaysAtItsOwnPitch)
{
    const wavcase &c = GetParam();
    std::string sound = directory.path + "/tone.wav", recording = directory.path + "/output.wav";
    writetonewav(sound, c.rate, c.channels, c.samplebytes, 1000, 1);
    programresult run = runhost(withoutput({"--wav", sound, "--record", recording, "--time", "1.5"}), pacedoutput);
    EXPECT_EQ(run.status, 0) << run.errors;
    wavfile wav = inspectwav(recording);
    ASSERT_TRUE(wav.read) << wav.problem;
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_GE(wav.frames, 44100);
    EXPECT_NEAR(wav.frequency, 1000, 2);
}

const wavcase wavcases[] = {
    {"Stereo48000", 48000, 2, 2},
    {"Mono32000", 32000, 1, 2},
    {"Stereo96000", 96000, 2, 2},
    {"Unsigned8Bit22050", 22050, 2, 1},
    {"SameRate44100", 44100, 2, 2},
};

INSTANTIATE_TEST_SUITE_P(Rates, HostWavRate, testing::ValuesIn(wavcases),
                         [](const testing::TestParamInfo<wavcase> &info) { return info.param.name; });

} // namespace
