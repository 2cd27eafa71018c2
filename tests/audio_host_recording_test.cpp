// micblender-host's recording and own sound through SDL's file writer, which
// paces the output as a sound card would: a recording ended by a stop signal,
// a closed pipe, a kill or a full file system is a valid WAV of what was
// written (read back with Python's wave module); a console whose reader
// stops leaves no gap in it; and a --wav file of any kind libsndfile reads,
// at another rate than the output's, plays at its own pitch and level.
#include "host/recorder.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/host.h"
#include "tests/fixtures/terminal.h"
#include "tests/fixtures/virtualdevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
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

// A recording a stop signal ended: a WAV in the output's format of half a
// second at least, its header right for what it holds.
void expectkeptrecording(const std::string &path)
{
    wavfile wav = inspectwav(path);
    ASSERT_TRUE(wav.read) << wav.problem;
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_GE(wav.frames, 22050);
    EXPECT_TRUE(wav.headermatchesdata()) << wav.frames << " frames in a file of " << wav.filebytes << " bytes";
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
    EXPECT_EQ(run.errors.find("error"), std::string::npos) << run.errors;
    EXPECT_NE(run.output.find("info: micblender-host: recording kept: " + recording + ", "), std::string::npos)
        << run.output;
    expectkeptrecording(recording);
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

// What holds the host's console output when the stop signal comes.
enum outputholder
{
    fullpipe,       // a pipe that nothing reads
    stoppedterminal // a terminal stopped with Ctrl-S
};

struct blockedcase
{
    const char *name;
    int signal;
    outputholder holder;
};

void PrintTo(const blockedcase &c, std::ostream *out)
{
    *out << c.name;
}

class HostBlockedStop : public HostRecording, public testing::WithParamInterface<blockedcase>
{
};

// Whatever holds its output, a stop signal ends the host within a second,
// the whole process with every thread of it (a process with a thread left
// is not reaped), and the recording is kept with its header right. The
// console's answers and capture's debug messages pile up meanwhile.
TEST_P(HostBlockedStop, EndsWithinASecond)
{
    const blockedcase &c = GetParam();
    std::string recording = directory.path + "/output.wav";
    std::vector<std::string> args = withoutput({"--record", recording, "debug 1", "start"});
    args.insert(args.begin(), hostprogram());
    std::string commands;
    for (int i = 0; i < 100; i++)
        commands += "help\n";
    programresult run;
    double took = 0;
    auto stop = [&](auto &host) {
        auto start = std::chrono::steady_clock::now();
        run = host.stop(c.signal, 60);
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (c.holder == fullpipe)
    {
        consoleprogram host(args, pacedoutput, directory.path, consoleprogram::tounreadpipe);
        ASSERT_TRUE(waitforsize(recording, 44 + 88200)) << "the recording does not grow";
        host.say(commands);
        for (int i = 0; i < 3000 && host.unread() < 60000; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GE(host.unread(), 60000u) << "the pipe does not fill";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop(host);
    }
    else
    {
        terminalhost host(args, pacedoutput);
        ASSERT_TRUE(host.waitforprompts(1)) << host.shown();
        host.stopoutput();
        EXPECT_TRUE(host.press(commands));
        ASSERT_TRUE(waitforsize(recording, 44 + 88200)) << "the recording does not grow";
        std::this_thread::sleep_for(std::chrono::seconds(2));
        stop(host);
    }
    EXPECT_FALSE(run.timedout) << "the host did not end in a minute";
    EXPECT_EQ(run.signal, c.signal) << "status " << run.status << "\n" << run.errors;
    EXPECT_LT(took, 1.0) << "the host took " << took << " s to end";
    expectkeptrecording(recording);
}

const blockedcase blockedcases[] = {
    {"TerminateWithAFullPipe", SIGTERM, fullpipe},
    {"HangUpWithAFullPipe", SIGHUP, fullpipe},
    {"InterruptWithAFullPipe", SIGINT, fullpipe},
    {"TerminateOnAStoppedTerminal", SIGTERM, stoppedterminal},
    {"HangUpOnAStoppedTerminal", SIGHUP, stoppedterminal},
    {"InterruptOnAStoppedTerminal", SIGINT, stoppedterminal},
};

INSTANTIATE_TEST_SUITE_P(Signals, HostBlockedStop, testing::ValuesIn(blockedcases),
                         [](const testing::TestParamInfo<blockedcase> &info) { return info.param.name; });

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

// The words as one shell word each.
std::string shellwords(const std::vector<std::string> &words)
{
    std::string line;
    for (const std::string &word : words)
    {
        std::string quoted = "'";
        for (char c : word)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (line.empty() ? "" : " ") + quoted + "'";
    }
    return line;
}

// Sound files of the kinds libsndfile reads, each of a 1000 Hz tone at half
// of full scale: written by sox (or Python's wave module) at rate into path.
struct soundkind
{
    const char *name;
    const char *extension;
    const char *soxoptions; // empty: a plain 24-bit PCM WAV from Python's wave module
};

const soundkind soundkinds[] = {
    {"Pcm24Bit", "wav", ""},
    {"Float32Bit", "wav", "-e floating-point -b 32 -t wavpcm"},
    {"Extensible24Bit", "wav", "-b 24 -t wav"}, // sox writes WAVE_FORMAT_EXTENSIBLE for more than 16 bits
    {"Flac", "flac", "-b 16"},
    {"OggVorbis", "ogg", "-C 6"},
};

void PrintTo(const soundkind &c, std::ostream *out)
{
    *out << c.name;
}

class HostSoundFile : public HostRecording, public testing::WithParamInterface<std::tuple<soundkind, int>>
{
};

TEST_P(HostSoundFile, PlaysAtItsOwnPitchAndLevel)
{
    const soundkind &kind = std::get<0>(GetParam());
    int rate = std::get<1>(GetParam());
    std::string sound = directory.path + "/tone." + kind.extension, recording = directory.path + "/output.wav";
    if (!*kind.soxoptions)
        writetonewav(sound, rate, 2, 3, 1000, 2);
    else
    {
        programresult sox = runprogram({"bash", "-c",
                                        "sox -n -r " + std::to_string(rate) + " -c 2 " + kind.soxoptions + " " +
                                            shellwords({sound}) + " synth 2 sine 1000 vol 0.5"},
                                       {}, "", 60);
        ASSERT_EQ(sox.status, 0) << sox.errors;
    }
    programresult run = runhost(withoutput({"--wav", sound, "--record", recording, "--time", "1.5"}), pacedoutput);
    EXPECT_EQ(run.status, 0) << run.errors;
    wavfile wav = inspectwav(recording);
    ASSERT_TRUE(wav.read) << wav.problem;
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_GE(wav.frames, 44100);
    EXPECT_NEAR(wav.frequency, 1000, 2);
    EXPECT_NEAR(wav.level, 0.5, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostSoundFile,
                         testing::Combine(testing::ValuesIn(soundkinds), testing::Values(22050, 48000, 96000)),
                         [](const testing::TestParamInfo<std::tuple<soundkind, int>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::to_string(std::get<1>(info.param));
                         });

// A reader of the host's output that goes away: the host ignores the broken
// pipe, plays and records on, and finishes the file at quit as always.
struct pipecase
{
    const char *name;
    const char *output; // the shell's redirection of the host's output
};

void PrintTo(const pipecase &c, std::ostream *out)
{
    *out << c.name;
}

class HostClosedPipe : public HostRecording, public testing::WithParamInterface<pipecase>
{
};

TEST_P(HostClosedPipe, RecordsOnAndExitsWell)
{
    const pipecase &c = GetParam();
    std::string recording = directory.path + "/output.wav", status = directory.path + "/status";
    std::string host = shellwords({hostprogram()}) + " " + shellwords(withoutput({"--record", recording}));
    // the reader takes the first line and goes; the console's answers
    // after it meet a closed pipe
    std::string script = "(sleep 1; echo help; echo status; echo bogus; sleep 1; echo quit) | " + host + " " +
                         c.output + "; echo ${PIPESTATUS[1]} >" + shellwords({status});
    std::vector<std::string> environment = pacedoutput;
    programresult run = runprogram({"bash", "-c", script}, environment, "", 60);
    EXPECT_FALSE(run.timedout);
    std::vector<unsigned char> code = readbytes(status);
    EXPECT_EQ(std::string(code.begin(), code.end()), "0\n") << run.errors;
    wavfile wav = inspectwav(recording);
    ASSERT_TRUE(wav.read) << wav.problem;
    EXPECT_GE(wav.frames, 44100 * 3 / 2) << "two seconds were played";
    EXPECT_TRUE(wav.headermatchesdata()) << wav.frames << " frames in a file of " << wav.filebytes << " bytes";
}

const pipecase pipecases[] = {
    {"OutputReaderGone", "| head -n 1 >/dev/null"},
    {"OutputAndErrorsReaderGone", "2>&1 | head -n 1 >/dev/null"},
    {"OutputClosed", ">&-"},
};

INSTANTIATE_TEST_SUITE_P(Readers, HostClosedPipe, testing::ValuesIn(pipecases),
                         [](const testing::TestParamInfo<pipecase> &info) { return info.param.name; });

// Killed outright, the host leaves a header that the writer brought up to
// date about a second before: a valid file of all but the last second.
TEST_F(HostRecording, KilledHostLeavesAValidFile)
{
    std::string recording = directory.path + "/output.wav";
    std::vector<std::string> args = withoutput({"--record", recording, "start"});
    args.insert(args.begin(), hostprogram());
    consoleprogram host(args, pacedoutput, directory.path);
    const long long second = 44100 * 4;
    ASSERT_TRUE(waitforsize(recording, 44 + 3 * second)) << "the recording does not grow";
    programresult run = host.stop(SIGKILL, 60);
    EXPECT_EQ(run.signal, SIGKILL);
    wavfile wav = inspectwav(recording);
    ASSERT_TRUE(wav.read) << wav.problem;
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100);
    long long held = (wav.filebytes - 44) / 4;
    EXPECT_LE(wav.frames, held);
    EXPECT_GE(wav.frames, held - 44100 * 5 / 4) << "more than the last second is not in the header";
}

// The reader of the host's output stopped for five seconds while capture
// sends a debug message for every block: the messages that do not fit are
// dropped and counted, and the sound goes on without a gap (an audio thread
// that waited on the pipe would leave the recording five seconds short).
TEST_F(HostRecording, StoppedReaderLeavesNoGap)
{
    std::string recording = directory.path + "/output.wav", catpid = directory.path + "/cat.pid",
                printed = directory.path + "/printed.txt";
    const double seconds = 9;
    std::string host = shellwords(withoutput({"--record", recording, "--time", std::to_string(seconds), "debug 1",
                                              "start"}));
    // the count of the dropped is an error: standard error goes to the same reader
    std::string script = shellwords({hostprogram()}) + " " + host + " 2>&1 | { echo $BASHPID >" + shellwords({catpid}) +
                         "; exec cat >" + shellwords({printed}) + "; }";
    std::vector<std::string> args = {"bash", "-c", script};
    consoleprogram pipeline(args, pacedoutput, directory.path);
    ASSERT_TRUE(waitforsize(recording, 44 + 44100 * 4)) << "the recording does not grow";
    ASSERT_TRUE(waitforsize(catpid, 2));
    std::vector<unsigned char> pidtext = readbytes(catpid);
    pid_t reader = (pid_t)atoi(std::string(pidtext.begin(), pidtext.end()).c_str());
    ASSERT_GT(reader, 0);
    ASSERT_EQ(kill(reader, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    kill(reader, SIGCONT);
    EXPECT_EQ(pipeline.finish(60), 0) << pipeline.errors();
    std::vector<unsigned char> text = readbytes(printed);
    std::string output(text.begin(), text.end());
    EXPECT_NE(output.find(" messages dropped: the console's reader fell behind\n"), std::string::npos)
        << output.substr(0, 2000);
    wavfile wav = inspectwav(recording);
    ASSERT_TRUE(wav.read) << wav.problem;
    EXPECT_GE(wav.frames, (long long)((seconds - 1.5) * 44100)) << "the sound stopped while the reader did";
    EXPECT_TRUE(wav.headermatchesdata());
}

// A recording that reaches the most a file takes ends there, whole frames
// with a valid header, and says so; the sound after it is not kept, and the
// recording has not failed.
TEST_F(HostRecording, EndsAtTheMostAFileTakes)
{
    std::string path = directory.path + "/limit.wav";
    audioformat format = {2, 44100, hostformats16, 1024};
    std::string error;
    recorder recording;
    recording.largest = 44100 * 4 + 3; // a second, and part of a frame
    testing::internal::CaptureStdout();
    ASSERT_TRUE(recording.open(path.c_str(), format, error)) << error;
    std::vector<uint8_t> pass(1024 * 4, 0x11);
    for (int i = 0; i < 3 * 44100 / 1024; i++)
    {
        while (recording.written - recording.taken > recording.ring.size() / 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        recording.record(pass.data(), (int)pass.size());
    }
    EXPECT_EQ(recording.close(), 0u);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(recording.failed);
    EXPECT_EQ(printed, "info: micblender-host: recording ended: " + path +
                           " reached the 4 GiB a WAV file holds (0.0 hours); the sound after it is not kept\n");
    EXPECT_DOUBLE_EQ(recording.seconds(), 1.0);
    wavfile wav = inspectwav(path);
    ASSERT_TRUE(wav.read) << wav.problem;
    EXPECT_EQ(wav.frames, 44100);
    EXPECT_TRUE(wav.headermatchesdata());
}

} // namespace
