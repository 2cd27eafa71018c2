// The host's console and command line, driven as a user drives them: lines on
// standard input or commands on the command line, answers on standard output,
// the host's own failures on standard error. The host runs the real module
// over virtual devices, with SDL's silent output.
#include "tests/fixtures/files.h"
#include "tests/fixtures/host.h"
#include "tests/fixtures/soundserver.h"
#include "tests/fixtures/terminal.h"
#include "tests/fixtures/virtualdevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string startline = "info: micblender-host: sound output dummy: 44100 Hz, 2 channels, s16, 1024 frames per pass\n";

class HostConsole : public testing::Test
{
protected:
    void SetUp() override { unsetenv("PULSE_SERVER"); }

    programresult host(const std::vector<std::string> &args, const std::string &input = "",
                       const std::vector<std::string> &environment = {"SDL_AUDIODRIVER=dummy"})
    {
        devices.install();
        return runhost(args, environment, input, 60);
    }

    // A terminal session's: SDL's silent output, the history kept in the
    // test's directory.
    std::vector<std::string> terminalenvironment() const
    {
        return {"SDL_AUDIODRIVER=dummy", "HOME=" + directory.path, "XDG_STATE_HOME=" + directory.path + "/state"};
    }

    virtualdevices devices;
    tempdirectory directory;
};

// The lines of a session in the order a terminal shows them: each error on
// standard error, every other line on standard output.
void expectsession(const programresult &run, const std::string &session)
{
    std::string output, errors;
    std::istringstream lines(session);
    for (std::string line; std::getline(lines, line);)
        (line.rfind("error: ", 0) == 0 ? errors : output) += line + "\n";
    EXPECT_EQ(run.output, output);
    EXPECT_EQ(run.errors, errors);
}

TEST_F(HostConsole, EachCommandFormAndEachMistake)
{
    programresult run = host({}, "listvars\n"
                                 "mixratio 150\n"
                                 "mixratio\n"
                                 "  prefill  \n"
                                 "\n"
                                 "debug 1\n"
                                 "debug\n"
                                 "volume\n"
                                 "volume 3\n"
                                 "=5\n"
                                 "quit now\n"
                                 "listvars 2\n"
                                 "status all\n"
                                 "help me\n"
                                 "mixratio abc\n"
                                 "quit\n"
                                 "mixratio\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    expectsession(run, startline + "device devices mixratio start stop mixgain srcgain prefill debug\n"
                                      "mixratio set to 150% (1.500000)\n"
                                      "mixratio: 150% (1.500000)\n"
                                      "prefill: 20% (0.200000)\n"
                                      "debug set to 1\n"
                                      "debug: 1\n"
                                      "error: micblender-host: unknown command: volume (help lists the commands)\n"
                                      "error: micblender-host: unknown command: volume (help lists the commands)\n"
                                      "error: micblender-host: bad command: =5\n"
                                      "error: micblender-host: bad command: quit takes no value\n"
                                      "error: micblender-host: bad command: listvars takes no value\n"
                                      "error: micblender-host: bad command: status takes no value\n"
                                      "error: micblender-host: bad command: help takes no value\n"
                                      "error: micblender: invalid value\n"
                                      "info: micblender-host: give a whole number of percent, such as 150\n");
}

// The command variables act when named alone, and each success says what
// happened, the device as the listing shows it.
TEST_F(HostConsole, CommandsActAndSayWhatHappened)
{
    devices.addconstantcapture("microphone", 0x40);
    devices.addconstantcapture("headset", 0x40);
    programresult run = host({}, "devices\n"
                                 "device 2\n"
                                 "start\n"
                                 "start\n"
                                 "device 1\n"
                                 "stop\n"
                                 "stop\n"
                                 "device 1\n"
                                 "start 1\n"
                                 "stop 0\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    expectsession(run, startline + "info: micblender: 1: microphone (default) (used)\n"
                                      "info: micblender: 2: headset\n"
                                      "device set to 2: headset\n"
                                      "capture started: 2: headset\n"
                                      "error: micblender: already running\n"
                                      "info: micblender-host: stop ends the capture\n"
                                      "error: micblender: cannot change device while running\n"
                                      "info: micblender-host: stop, then choose the device, then start\n"
                                      "capture stopped\n"
                                      "error: micblender: not running\n"
                                      "device set to 1: microphone\n"
                                      "capture started: 1: microphone\n"
                                      "capture stopped\n");
}

TEST_F(HostConsole, StatusShowsEveryVariableAndHelpEveryCommand)
{
    devices.addconstantcapture("microphone", 0x40);
    programresult run = host({"mixgain 50", "start", "status", "help", "stop", "quit"});
    EXPECT_EQ(run.status, 0) << run.errors;
    // each setting once, the capture in words, the output
    const std::string status = "capture: running on 1: microphone\n"
                               "device: 1: microphone\n"
                               "mixratio: 100% (1.000000)\n"
                               "mixgain: 50% (0.500000)\n"
                               "srcgain: 100% (1.000000)\n"
                               "prefill: 20% (0.200000)\n"
                               "debug: 0\n"
                               "output: dummy: 44100 Hz, 2 channels, s16, 1024 frames per pass\n";
    EXPECT_NE(run.output.find("capture started: 1: microphone\n" + status), std::string::npos) << run.output;
    // help: one line for each command, each variable of the module among them
    size_t help = run.output.find(status) + status.size();
    std::string helptext = run.output.substr(help, run.output.find("capture stopped") - help);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = helptext.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(helptext.substr(at, end - at));
    std::vector<std::string> commands = {"start", "stop",   "devices",  "device", "mixratio", "srcgain", "mixgain",
                                         "prefill", "debug", "status", "listvars", "output", "help", "quit"};
    ASSERT_EQ(lines.size(), commands.size()) << helptext;
    for (size_t i = 0; i < commands.size(); i++)
        EXPECT_EQ(lines[i].rfind(commands[i] + " ", 0), 0u) << lines[i];
}

// The output command closes the sound output and opens it again, in the
// format its options change from the current one.
TEST_F(HostConsole, OutputRestartsInTheFormatItsOptionsChange)
{
    const struct
    {
        const char *line;
        const char *output;
    } cases[] = {
        {"output", "info: micblender-host: sound output dummy: 44100 Hz, 2 channels, s16, 1024 frames per pass\n"},
        {"output --format u8 --rate 22050", "info: micblender-host: sound output dummy: 22050 Hz, 2 channels, u8, "
                                            "1024 frames per pass\n"},
        {"output  --channels 1   --chunk=512 ", "info: micblender-host: sound output dummy: 44100 Hz, 1 channel, s16, "
                                               "512 frames per pass\n"},
        {"output --frobnicate 1", "error: micblender-host: output takes --format, --rate, --channels and --chunk, "
                                  "not --frobnicate\n"},
        {"output 22050", "error: micblender-host: output takes --format, --rate, --channels and --chunk, not 22050\n"},
        {"output --rate", "error: micblender-host: --rate needs a value: a whole number of Hz from 1000 to 384000\n"},
        {"output --format s24", "error: micblender-host: bad value for --format: \"s24\"; it takes s16, s8 or u8\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.line);
        programresult run = host({}, std::string(c.line) + "\n");
        EXPECT_EQ(run.status, 0) << run.errors;
        expectsession(run, startline + c.output);
    }

    // a recording goes on through a restart in its own format only
    std::string recording = directory.path + "/output.wav";
    programresult run = host({"--record", recording}, "output\noutput --rate 22050\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    std::string ended = startline + startline +
                        "info: micblender-host: sound output dummy: 22050 Hz, 2 channels, s16, 1024 frames per pass\n"
                        "info: micblender-host: recording ended: the output's format changed\n"
                        "info: micblender-host: recording kept: " +
                        recording + ", ";
    EXPECT_EQ(run.output.rfind(ended, 0), 0u) << run.output;
    EXPECT_EQ(run.output.find('\n', ended.size()), run.output.size() - 1) << "the kept line is the last";
    EXPECT_NE(run.output.find(" s, 44100 Hz, 2 channels\n", ended.size()), std::string::npos) << run.output;
}

// The output opened again asks for the frames per pass asked before, not
// those granted: SDL's PulseAudio output grants half of what it is asked,
// so asking for what it granted would halve the pass at every restart.
TEST_F(HostConsole, OutputKeepsThePassItAskedFor)
{
    soundserver server;
    if (!server.running)
        GTEST_SKIP() << server.failure;
    // the system's ALSA configuration, not one an earlier test left behind
    unsetenv("ALSA_CONFIG_PATH");
    programresult run = runhost({"--chunk", "1024"}, server.hostenvironment(),
                                "output\noutput\noutput\noutput\noutput\noutput --rate 48000\noutput --rate 8000\n", 60);
    EXPECT_EQ(run.status, 0) << "signal " << run.signal << "\n" << run.output << run.errors;
    // the frames of each "sound output pulse: ..., N frames per pass" line
    std::vector<std::string> passes;
    for (size_t at = run.output.find("sound output pulse: "); at != std::string::npos;
         at = run.output.find("sound output pulse: ", at + 1))
    {
        size_t end = run.output.find(" frames per pass\n", at), start = run.output.rfind(' ', end - 1) + 1;
        ASSERT_NE(end, std::string::npos) << run.output;
        passes.push_back(run.output.substr(start, end - start));
    }
    ASSERT_EQ(passes.size(), 8u) << run.output;
    for (const std::string &pass : passes)
        EXPECT_EQ(pass, passes[0]) << run.output;
}

TEST_F(HostConsole, EndOfInputEndsTheSession)
{
    programresult run = host({}, "mixgain 50\nmixgain");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(run.timedout);
    EXPECT_EQ(run.output, startline + "mixgain set to 50% (0.500000)\nmixgain: 50% (0.500000)\n");
}

TEST_F(HostConsole, CommandLineCommandsWithARunningTime)
{
    // with a running time the console is not read
    programresult run = host({"--time", "0.2", "srcgain 30", "srcgain"}, "srcgain 40\nsrcgain\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, startline + "srcgain set to 30% (0.300000)\nsrcgain: 30% (0.300000)\n");

    // the same in the --option=value form
    run = host({"--time=0.2", "--rate=22050", "srcgain"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("22050 Hz"), std::string::npos) << run.output;

    // quit ends the run before its time
    run = host({"--time", "1000", "quit", "srcgain"});
    EXPECT_FALSE(run.timedout);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, startline);
}

// Each line read back as the player typed it: percent settings in percent
// and as the module's fraction, a value typed as a fraction with a hint,
// names in any case, extra words refused, and a line of what to do after
// each refusal of the module that a player can act on (no device here).
TEST_F(HostConsole, ReadoutsInPercentAndWhatToDo)
{
    const struct
    {
        const char *line;
        const char *answer;
    } cases[] = {
        {"mixratio 150", "mixratio set to 150% (1.500000)\n"},
        {"mixratio", "mixratio: 100% (1.000000)\n"},
        {"mixratio 1.5",
         "mixratio set to 1% (0.010000)\ninfo: micblender-host: values are in percent: 1.5 means 1%\n"},
        {"prefill 0.5",
         "prefill set to 20% (0.200000)\ninfo: micblender-host: values are in percent: 0.5 means 0%\n"},
        {"srcgain 99.99", "srcgain set to 99% (0.990000)\n"},
        {"mixgain 2.0", "mixgain set to 2% (0.020000)\n"}, // not under 2: meant as percent
        {"mixgain 250", "mixgain set to 200% (2.000000)\n"},
        {"MixRatio 120", "mixratio set to 120% (1.200000)\n"},
        {"PREFILL", "prefill: 20% (0.200000)\n"},
        {"Debug 1", "debug set to 1\n"},
        {"HELP", "start                 start capture from the selected device\n"},
        {"start now", "error: micblender-host: bad command: start takes no words after it: now\n"},
        {"mixratio 150 200", "error: micblender-host: bad command: mixratio takes one value, not 150 200\n"},
        {"device 1 2", "error: micblender-host: bad command: device takes one value, not 1 2\n"},
        {"Status now", "error: micblender-host: bad command: Status takes no value\n"},
        {"START", "error: micblender: no input sound device found\n"
                  "info: micblender-host: devices lists the input devices; device ID selects one\n"},
        {"start 1", "error: micblender: no input sound device found\n"
                    "info: micblender-host: devices lists the input devices; device ID selects one\n"},
        {"devices", "error: micblender: no input devices available\n"
                    "info: micblender-host: connect a microphone or line input, then start micblender-host again\n"},
        {"device x", "error: micblender: invalid device id\n"
                     "info: micblender-host: devices lists the input devices with their ids\n"},
        {"\033[A", "error: micblender-host: bad command: ^[[A: keys such as the arrows edit lines only on a terminal\n"},
        {"mixratio 1\b50", "error: micblender-host: bad command: mixratio 1^H50: keys such as the arrows edit lines only "
                          "on a terminal\n"},
        {"mixratio loud", "error: micblender: invalid value\n"
                          "info: micblender-host: give a whole number of percent, such as 150\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.line);
        programresult run = host({}, std::string(c.line) + "\n");
        EXPECT_EQ(run.status, 0) << run.errors;
        if (c.line != std::string("HELP"))
            expectsession(run, startline + c.answer);
        else
            EXPECT_EQ(run.output.substr(0, startline.size() + strlen(c.answer)), startline + c.answer);
    }
}

// The command line as a Unix program's: options anywhere, "--" ending them,
// an unknown "-x" refused before anything plays; and its commands decide
// the exit status, 0 only when every one succeeded (the console's own
// lines, typed or piped, do not).
TEST_F(HostConsole, CommandLineStatusAndOptions)
{
    const struct
    {
        const char *name;
        std::vector<std::string> args;
        const char *input;
        int status;
        const char *errors; // what standard error begins with
    } cases[] = {
        {"SettingsThatWork", {"mixgain 50", "--time", "0.1", "mixgain"}, "", 0, ""},
        {"UnknownCommand", {"--time", "0.1", "foo"}, "", 1,
         "error: micblender-host: unknown command: foo (help lists the commands)\n"},
        {"StartedTwice", {"--time", "0.1", "start", "start"}, "", 1, "error: micblender: already running\n"},
        {"NoSuchDevice", {"--time", "0.1", "device 99"}, "", 1,
         "error: micblender-host: no device has the id 99 (devices lists them)\n"},
        {"NotAnInputDevice", {"--time", "0.1", "device -1"}, "", 1, "error: micblender: device is not an input device\n"},
        {"FailureBeforeOneThatWorks", {"--time", "0.1", "mixratio loud", "mixratio 150"}, "", 1,
         "error: micblender: invalid value\n"},
        {"BadOutputCommand", {"--time", "0.1", "output --rate 5"}, "", 1,
         "error: micblender-host: bad value for --rate: \"5\"; it takes a whole number of Hz from 1000 to 384000\n"},
        {"PipedLineThatFails", {}, "foo\nmixratio 150\n", 0,
         "error: micblender-host: unknown command: foo (help lists the commands)\n"},
        {"ShortOptionUnknown", {"--time", "0.1", "-V"}, "", 2,
         "error: micblender-host: unknown option -V (--help lists the options)\n"},
        {"CommandAfterTheEndOfOptions", {"--time", "0.1", "--", "-V"}, "", 1, "error: micblender-host: bad command: -V\n"},
        {"OptionNamesAfterTheEndOfOptions", {"--time", "0.1", "--", "--rate"}, "", 1,
         "error: micblender-host: bad command: --rate\n"},
        {"OptionsAfterCommands", {"mixgain 50", "--time", "0.1", "--", "mixgain"}, "", 0, ""},
    };
    devices.addconstantcapture("microphone", 0x40);
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        programresult run = host(c.args, c.input);
        EXPECT_FALSE(run.timedout);
        EXPECT_EQ(run.status, c.status) << run.output << run.errors;
        EXPECT_EQ(run.errors.rfind(c.errors, 0), 0u) << run.errors;
        if (!*c.errors)
        {
            EXPECT_EQ(run.errors, "");
        }
        // a mistake in the options plays nothing
        EXPECT_EQ(run.output.rfind(startline, 0) == 0, c.status != 2) << run.output;
    }
}

// On a terminal every answer of a command, errors and the lines of what to
// do among them, comes before the next prompt: the prompt is the sign that
// the command is done.
TEST_F(HostConsole, AnswersComeBeforeTheNextPrompt)
{
    const struct
    {
        const char *line;
        const char *answer;
    } cases[] = {
        {"mixratio loud", "error: micblender: invalid value\ninfo: micblender-host: give a whole number of percent, "
                          "such as 150\n"},
        {"foo", "error: micblender-host: unknown command: foo (help lists the commands)\n"},
        {"device 99", "error: micblender-host: no device has the id 99 (devices lists them)\n"},
        {"output --rate 5", "error: micblender-host: bad value for --rate: \"5\"; it takes a whole number of Hz from "
                            "1000 to 384000\n"},
        {"start", "capture started: 1: microphone\n"},
        {"start", "error: micblender: already running\ninfo: micblender-host: stop ends the capture\n"},
        {"output", "info: micblender-host: sound output dummy: 44100 Hz, 2 channels, s16, 1024 frames per pass\n"},
    };
    devices.addconstantcapture("microphone", 0x40);
    devices.install();
    terminalhost session({hostprogram()}, terminalenvironment());
    ASSERT_TRUE(session.waitforprompts(1)) << session.shown();
    size_t prompts = 1;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(session.type(std::string(c.line) + "\r", ++prompts)) << session.shown();
        std::string screen = session.shown();
        std::string typed = std::string("micblender> ") + c.line + "\n";
        size_t at = screen.rfind(typed);
        ASSERT_NE(at, std::string::npos) << screen;
        EXPECT_EQ(screen.substr(at + typed.size()), c.answer + std::string("micblender> ")) << screen;
    }
    EXPECT_EQ(session.finish("quit\r"), 0) << session.shown();
}

// With the sound server gone, the output command's failure comes before the
// next prompt, and status says the output is lost: what capture takes is not
// heard.
TEST_F(HostConsole, LostOutputIsSaidBeforeThePromptAndInStatus)
{
    soundserver server;
    if (!server.running)
        GTEST_SKIP() << server.failure;
    unsetenv("ALSA_CONFIG_PATH");
    std::vector<std::string> environment = server.hostenvironment();
    environment.insert(environment.end(), {"HOME=" + directory.path, "XDG_STATE_HOME=" + directory.path + "/state"});
    terminalhost session({hostprogram(), "--record", directory.path + "/lost.wav", "start"}, environment);
    ASSERT_TRUE(session.waitforprompts(1)) << session.shown();
    server.crash();
    ASSERT_TRUE(session.waitforanswer("sound output lost")) << session.shown();
    size_t prompts = session.count("micblender> ");
    ASSERT_TRUE(session.type("output\r", prompts + 1)) << session.shown();
    std::string screen = session.shown();
    const std::string typed = "micblender> output\n";
    size_t at = screen.rfind(typed);
    ASSERT_NE(at, std::string::npos) << screen;
    std::string answer = screen.substr(at + typed.size());
    EXPECT_EQ(answer.rfind("error: micblender-host: no sound output: ", 0), 0u) << screen;
    EXPECT_EQ(answer.find("micblender> "), answer.size() - 12) << "the prompt follows the answer\n" << screen;
    ASSERT_TRUE(session.type("status\r", prompts + 2)) << session.shown();
    screen = session.shown();
    // the capture still runs, or (the server took it along) is being brought
    // back: not heard either way
    bool running = screen.find("\ncapture: running on 2: default, not heard: the sound output is lost\n") != std::string::npos;
    bool recovering = screen.find("\ncapture: recovering: the device is gone; trying again every second, not heard: "
                                  "the sound output is lost\n") != std::string::npos;
    EXPECT_TRUE(running || recovering) << screen;
    EXPECT_NE(screen.find("\noutput: lost; the output command opens it again\n"), std::string::npos) << screen;
    EXPECT_EQ(session.finish("quit\r"), 0) << session.shown();
    EXPECT_NE(session.shown().find(" s of output were lost while the sound output was gone\n"), std::string::npos)
        << session.shown();
}

// Each way a session ends says what the recording kept: its file, length,
// rate and channels.
TEST_F(HostConsole, EndingSaysWhatTheRecordingKept)
{
    const struct
    {
        const char *name;
        std::vector<std::string> args;
        const char *input;
        const char *format; // in the kept line
    } cases[] = {
        {"quit", {}, "quit\nmixratio\n", "44100 Hz, 2 channels"},
        {"the end of the input", {"--channels", "1"}, "", "44100 Hz, 1 channel"},
        {"the running time", {"--time", "0.3", "--rate", "22050"}, "", "22050 Hz, 2 channels"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string recording = directory.path + "/kept.wav";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--record", recording});
        programresult run = host(args, c.input);
        EXPECT_EQ(run.status, 0) << run.errors;
        // the last line: "...kept: PATH, S.SS s, FORMAT"
        std::string prefix = "info: micblender-host: recording kept: " + recording + ", ";
        size_t line = run.output.rfind('\n', run.output.size() - 2) + 1;
        ASSERT_EQ(run.output.compare(line, prefix.size(), prefix), 0) << run.output;
        std::string rest = run.output.substr(line + prefix.size());
        size_t point = rest.find('.');
        ASSERT_NE(point, std::string::npos) << rest;
        EXPECT_EQ(rest.find_first_not_of("0123456789"), point) << rest;
        EXPECT_EQ(rest.substr(point + 3), std::string(" s, ") + c.format + "\n");
    }
    // without a recording, nothing is said of one
    programresult run = host({}, "quit\n");
    EXPECT_EQ(run.output, startline);
}

// The console on a terminal, as a person types on it: a prompt, the Up arrow
// recalling the line before (in this run and from the last one's history in
// the state directory), Tab completing names, Ctrl-D ending the session.
TEST_F(HostConsole, TerminalEditsRecallsAndCompletes)
{
    devices.install();
    std::string state = directory.path + "/state";
    std::vector<std::string> environment = {"SDL_AUDIODRIVER=dummy", "HOME=" + directory.path,
                                            "XDG_STATE_HOME=" + state};
    const std::string up = "\033[A";
    {
        terminalhost session({hostprogram(), "--record", directory.path + "/typed.wav"}, environment);
        ASSERT_TRUE(session.waitforprompts(1)) << session.shown();
        EXPECT_TRUE(session.type("mixratio 150\r", 2)) << session.shown();
        EXPECT_TRUE(session.type(up + "\r", 3)) << session.shown();
        EXPECT_EQ(session.count("mixratio set to 150% (1.500000)"), 2u) << session.shown();
        EXPECT_TRUE(session.type("srcg\t30\r", 4)) << session.shown();
        EXPECT_NE(session.shown().find("srcgain set to 30% (0.300000)\n"), std::string::npos) << session.shown();
        // two names begin so: both are listed, and u makes it one
        EXPECT_TRUE(session.type("sta\t", 5)) << session.shown();
        EXPECT_NE(session.shown().find("start  status"), std::string::npos) << session.shown();
        EXPECT_TRUE(session.type("tu\t\r", 6)) << session.shown();
        EXPECT_NE(session.shown().find("\ncapture: stopped\n"), std::string::npos) << session.shown();
        EXPECT_EQ(session.finish("\004"), 0) << session.shown(); // Ctrl-D
        EXPECT_NE(session.shown().find("recording kept: " + directory.path + "/typed.wav, "), std::string::npos)
            << session.shown();
        EXPECT_EQ(session.shown().find("error"), std::string::npos) << session.shown();
    }
    struct stat unused;
    EXPECT_EQ(stat((state + "/micblender/history").c_str(), &unused), 0) << "no history in the state directory";
    // the next run recalls the last run's lines, the last first
    terminalhost again({hostprogram()}, environment);
    ASSERT_TRUE(again.waitforprompts(1)) << again.shown();
    EXPECT_TRUE(again.type(up + up + "\r", 2)) << again.shown();
    EXPECT_NE(again.shown().find("srcgain set to 30% (0.300000)\n"), std::string::npos) << again.shown();
    EXPECT_EQ(again.finish("quit\r"), 0) << again.shown();
}

// Messages from the audio threads while a line is being typed (capture's
// debug messages) go above it, each on a line of its own, and the line is
// drawn again below them: it is never broken up, and it still runs.
TEST_F(HostConsole, TerminalKeepsMessagesOffTheTypedLine)
{
    devices.addconstantcapture("microphone", 0x40);
    devices.install();
    terminalhost session({hostprogram()}, terminalenvironment());
    ASSERT_TRUE(session.waitforprompts(1)) << session.shown();
    EXPECT_TRUE(session.type("debug 1\r", 2)) << session.shown();
    EXPECT_TRUE(session.type("start\r", 3)) << session.shown();
    // typed, not entered: the messages come while it waits
    EXPECT_TRUE(session.type("mixr", 4)) << "no message came to draw the line again below\n" << session.shown();
    EXPECT_TRUE(session.type("\t150\r", session.count("micblender> ") + 1)) << session.shown();
    EXPECT_TRUE(session.waitforanswer("mixratio set to 150% (1.500000)")) << session.shown();
    EXPECT_EQ(session.finish("quit\r"), 0) << session.shown();
    std::string screen = session.shown();
    size_t messages = 0;
    for (size_t at = screen.find("debug: "); at != std::string::npos; at = screen.find("debug: ", at + 1), messages++)
        EXPECT_TRUE(at == 0 || screen[at - 1] == '\n' || screen.compare(at - 3, 3, "\033[K") == 0)
            << "a message inside a typed line: " << screen.substr(at < 40 ? 0 : at - 40, 80);
    EXPECT_GT(messages, 0u) << screen;
}

// Lines up to the limit are commands; a longer one is refused with one
// message, and the console goes on with the next line.
TEST_F(HostConsole, LinesOverTheLimitAreSkipped)
{
    const struct
    {
        size_t length;
        const char *answer;
    } cases[] = {
        {65536, "error: micblender-host: unknown command: "},
        {65537, "error: micblender-host: line too long (more than 65536 bytes), skipped\n"},
        {64 << 20, "error: micblender-host: line too long (more than 65536 bytes), skipped\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE("a line of " + std::to_string(c.length) + " bytes");
        programresult run = host({}, std::string(c.length, 'a') + "\nmixratio 120\n");
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, startline + "mixratio set to 120% (1.200000)\n");
        ASSERT_EQ(run.errors.rfind(c.answer, 0), 0u) << run.errors.substr(0, 300);
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line";
    }
    // a last line without its line end still counts
    programresult run = host({}, "mixratio 120\n" + std::string(70000, 'b'));
    expectsession(run, startline + "mixratio set to 120% (1.200000)\n"
                                   "error: micblender-host: line too long (more than 65536 bytes), skipped\n");
}

TEST_F(HostConsole, HelpVersionAndDeviceListing)
{
    programresult run = host({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("usage: micblender-host", 0), 0u) << run.output;
    for (const char *option : {"--list-devices", "--version", "--verbose", "--tone", "--record", "--wav"})
        EXPECT_NE(run.output.find(option), std::string::npos) << option;

    run = host({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "micblender-host " MICBLENDER_VERSION "\n");

    // the listing, and nothing played
    devices.addconstantcapture("microphone", 0x40);
    devices.addconstantcapture("line", 0x40);
    run = host({"--list-devices"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "info: micblender: 1: microphone (default) (used)\n"
                          "info: micblender: 2: line\n");
}

// Without --verbose the sound libraries' probing (ALSA's messages about
// cards it cannot find, JACK's about its server) stays off standard error;
// with it, it shows.
TEST_F(HostConsole, SoundLibrariesQuietUnlessVerbose)
{
    // the system's ALSA configuration, which probes cards this machine lacks;
    // what ALSA's probing keeps and drops there is its own, not the host's
    const char *asan = getenv("ASAN_OPTIONS");
    std::vector<std::string> environment = {"SDL_AUDIODRIVER=dummy", "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf",
                                            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
    programresult quiet = runhost({"--list-devices"}, environment, "", 60);
    // the module's own errors (no device there) and nothing else
    std::istringstream lines(quiet.errors);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("error: micblender: ", 0), 0u) << quiet.errors;
    programresult verbose = runhost({"--list-devices", "--verbose"}, environment, "", 60);
    if (verbose.errors.empty())
        GTEST_SKIP() << "the sound libraries print nothing on this machine, so there is nothing to keep quiet";
    EXPECT_NE(verbose.errors.find("ALSA lib"), std::string::npos) << verbose.errors;
}

// Each bad option, value or file: a message on standard error naming it and
// what is accepted, a non-zero exit, and nothing played (the output is never
// opened for sound: its line does not appear).
struct badstart
{
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *message; // in standard error
    const char *environment = "SDL_AUDIODRIVER=dummy";
};

void PrintTo(const badstart &c, std::ostream *out)
{
    *out << c.name;
}

class HostBadStart : public HostConsole, public testing::WithParamInterface<badstart>
{
protected:
    // The text with each DIR replaced by the test's directory.
    std::string indirectory(std::string text)
    {
        for (size_t at; (at = text.find("DIR")) != std::string::npos;)
            text.replace(at, 3, directory.path);
        return text;
    }
};

// A WAV file with this format chunk (the byte rate follows from the rate and
// the block size) and these sample bytes.
std::string wavbytes(unsigned tag, unsigned channels, uint32_t rate, unsigned blockalign,
                     unsigned bits, const std::string &extra, const std::string &data)
{
    auto field = [](uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; i++)
            out += (char)(value >> (8 * i));
        return out;
    };
    std::string format = field(tag, 2) + field(channels, 2) + field(rate, 4) +
                         field(rate * blockalign, 4) + field(blockalign, 2) + field(bits, 2) + extra;
    std::string riff = "WAVEfmt " + field((uint32_t)format.size(), 4) + format + "data" +
                       field((uint32_t)data.size(), 4) + data;
    return "RIFF" + field((uint32_t)riff.size(), 4) + riff;
}

// IMA ADPCM sound, one block of 65 samples a channel.
std::string adpcmwav(unsigned channels, unsigned blockalign)
{
    std::string extra("\x02\x00\x41\x00", 4); // its size, then the samples a block holds
    return wavbytes(0x11, channels, 8000, blockalign, 4, extra,
                    std::string(4, '\0') + std::string(32, '\x5a'));
}

TEST_P(HostBadStart, NamesTheProblemAndPlaysNothing)
{
    const badstart &c = GetParam();
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(indirectory(arg));
    std::string text(100, 'x');
    writebytes(directory.path + "/text.wav", text.data(), text.size());
    // SDL 1.2 divided by the block size and overran its converter on zero
    // channels: such files must be refused, not end the host.
    for (const auto &adpcm : {std::make_pair("noblocks", adpcmwav(1, 0)), std::make_pair("nochannels", adpcmwav(0, 36)),
                              std::make_pair("256channels", adpcmwav(256, 36))})
        writebytes(directory.path + "/" + adpcm.first + ".wav", adpcm.second.data(), adpcm.second.size());
    // 16-bit sound that claims two billion samples a second: resampling it
    // would keep the host from starting.
    std::string fast = wavbytes(1, 1, 2000000000, 2, 16, "", std::string(2000, '\x10'));
    writebytes(directory.path + "/fast.wav", fast.data(), fast.size());
    programresult run = host(args, "", {c.environment});
    EXPECT_EQ(run.status, c.status);
    std::string message = indirectory(c.message);
    EXPECT_NE(run.errors.find(message), std::string::npos) << run.errors;
    EXPECT_EQ(run.output.find("sound output"), std::string::npos) << run.output;
    struct stat unused;
    EXPECT_NE(stat((directory.path + "/out.wav").c_str(), &unused), 0) << "a recording was started";
}

const badstart badstarts[] = {
    {"UnknownOption", {"--loud", "1"}, 2, "error: micblender-host: unknown option --loud (--help lists the options)\n"},
    {"MissingValue", {"--tone"}, 2, "error: micblender-host: --tone needs a value: a number of Hz from 0 to 100000\n"},
    {"NotANumber", {"--chunk", "many"}, 2,
     "error: micblender-host: bad value for --chunk: \"many\"; it takes a whole number of frames from 16 to 32768\n"},
    {"RateOutOfRange", {"--rate=500"}, 2,
     "bad value for --rate: \"500\"; it takes a whole number of Hz from 1000 to 384000\n"},
    {"UnknownFormat", {"--format", "s24"}, 2, "bad value for --format: \"s24\"; it takes s16, s8 or u8\n"},
    {"ImpossibleChannels", {"--channels", "3"}, 2,
     "bad value for --channels: \"3\"; it takes 1, 2, 4 or 6 (the counts SDL's sound output opens)\n"},
    {"FlagWithAValue", {"--verbose=yes"}, 2, "error: micblender-host: --verbose takes no value\n"},
    {"MissingModule", {"--module", "DIR/none.so", "--record", "DIR/out.wav"}, 1,
     "error: micblender-host: cannot load DIR/none.so: DIR/none.so: cannot open shared object file: No such file or "
     "directory\n"},
    {"NotAModule", {"--module", "DIR/text.wav", "--record", "DIR/out.wav"}, 1,
     "error: micblender-host: cannot load DIR/text.wav: DIR/text.wav: invalid ELF header\n"},
    {"RecordingInAMissingDirectory", {"--record", "DIR/missing/out.wav"}, 1,
     "error: micblender-host: cannot write DIR/missing/out.wav: No such file or directory (--record takes a file that can "
     "be created or overwritten)\n"},
    // a file the reader refuses is a bad option: its words, exit 2
    {"MissingWav", {"--wav", "DIR/none.wav", "--record", "DIR/out.wav"}, 2,
     "error: micblender-host: cannot play DIR/none.wav: System error : No such file or directory."},
    {"TextAsWav", {"--wav", "DIR/text.wav", "--record", "DIR/out.wav"}, 2,
     "error: micblender-host: cannot play DIR/text.wav: "},
    {"AdpcmWithoutBlockSize", {"--wav", "DIR/noblocks.wav", "--record", "DIR/out.wav"}, 2,
     "error: micblender-host: cannot play DIR/noblocks.wav: "},
    {"WavWithoutChannels", {"--wav", "DIR/nochannels.wav", "--record", "DIR/out.wav"}, 2,
     "error: micblender-host: cannot play DIR/nochannels.wav: Error in ADPCM WAV file. Invalid number of channels."},
    {"WavOf256Channels", {"--wav", "DIR/256channels.wav", "--record", "DIR/out.wav"}, 2,
     "error: micblender-host: cannot play DIR/256channels.wav: Error in ADPCM WAV file. Invalid number of channels."},
    {"WavAtAnAbsurdRate", {"--wav", "DIR/fast.wav", "--record", "DIR/out.wav"}, 2,
     "error: micblender-host: cannot play DIR/fast.wav: the file's rate of 2000000000 Hz is outside 1000 to 384000"},
    {"NoSoundOutput", {"--record", "DIR/out.wav"}, 1, "error: micblender-host: no sound output: ",
     "SDL_AUDIODRIVER=nosuchdriver"},
};

INSTANTIATE_TEST_SUITE_P(Mistakes, HostBadStart, testing::ValuesIn(badstarts),
                         [](const testing::TestParamInfo<badstart> &info) { return info.param.name; });

// Each refused --wav names what the option takes.
TEST_F(HostConsole, RefusedWavNamesWhatIsAccepted)
{
    programresult run = host({"--wav", directory.path + "/none.wav"});
    EXPECT_NE(run.errors.find("(--wav takes a sound file libsndfile reads: WAV of any sample format, FLAC, Ogg "
                              "Vorbis, AIFF)\n"),
              std::string::npos)
        << run.errors;
}

// Without --module the host loads the module beside its own executable
// (the build tree's, in the build tree), then the installed one; it keeps
// no path of the build tree.
TEST_F(HostConsole, FindsTheModuleBesideItself)
{
    devices.addconstantcapture("microphone", 0x40);
    programresult run = host({"--list-devices"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "info: micblender: 1: microphone (default) (used)\n");

    std::string copy = directory.path + "/micblender-host";
    std::vector<unsigned char> program = readbytes(hostprogram());
    std::string built = MICBLENDER_BINARY_DIR "/micblender.64bit.so";
    EXPECT_EQ(std::string(program.begin(), program.end()).find(built), std::string::npos)
        << "the program names " << built;
    writebytes(copy, program.data(), program.size());
    chmod(copy.c_str(), 0755);

    // a file of that name beside it is what it loads, and the loader's
    // reason is given in words
    std::string beside = directory.path + "/micblender.64bit.so";
    writebytes(beside, "not a module", 12);
    run = runprogram({copy, "--list-devices"}, {"SDL_AUDIODRIVER=dummy"}, "", 60);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "error: micblender-host: cannot load " + beside + ": " + beside + ": file too short\n");
}

} // namespace
