// The host's console, driven as a user drives it: lines on standard input or
// commands on the command line, answers and errors on standard output. The
// host runs the real module over an empty set of virtual devices, with SDL's
// silent output.
#include "tests/fixtures/host.h"
#include "tests/fixtures/virtualdevices.h"

#include <gtest/gtest.h>

namespace {

const std::string startline = "info: micblender-host: sound output dummy: 44100 Hz, 2 channels, s16, 1024 frames per pass\n";

class HostConsole : public testing::Test
{
protected:
    void SetUp() override
    {
        devices.install();
        unsetenv("PULSE_SERVER");
    }

    programresult host(const std::vector<std::string> &args, const std::string &input = "")
    {
        return runhost(args, {"SDL_AUDIODRIVER=dummy"}, input, 30);
    }

    virtualdevices devices;
};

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
                                 "mixratio abc\n"
                                 "quit\n"
                                 "mixratio\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, startline + "device devices mixratio start stop mixgain srcgain prefill debug\n"
                                      "1.500000\n"
                                      "0.200000\n"
                                      "1\n"
                                      "error: micblender-host: unknown variable: volume\n"
                                      "error: micblender-host: unknown variable: volume\n"
                                      "error: micblender-host: bad command: =5\n"
                                      "error: micblender-host: bad command: quit takes no value\n"
                                      "error: micblender-host: bad command: listvars takes no value\n"
                                      "error: micblender: invalid value\n");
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
        {"output  --channels 1   --chunk 512 ", "info: micblender-host: sound output dummy: 44100 Hz, 1 channels, s16, "
                                               "512 frames per pass\n"},
        {"output --frobnicate 1", "error: micblender-host: output takes --format, --rate, --channels and --chunk, "
                                  "not --frobnicate\n"},
        {"output 22050", "error: micblender-host: output takes --format, --rate, --channels and --chunk, not 22050\n"},
        {"output --rate", "error: micblender-host: --rate needs a value\n"},
        {"output --format s24", "error: micblender-host: bad value for --format: s24\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.line);
        programresult run = host({}, std::string(c.line) + "\n");
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, startline + c.output);
    }

    // a recording goes on through a restart in its own format only
    tempdirectory directory;
    std::string recording = directory.path + "/output.wav";
    programresult run = host({"--record", recording}, "output\noutput --rate 22050\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, startline + startline +
                              "info: micblender-host: sound output dummy: 22050 Hz, 2 channels, s16, 1024 frames per pass\n"
                              "info: micblender-host: recording ended: the output's format changed\n");
}

TEST_F(HostConsole, EndOfInputEndsTheSession)
{
    programresult run = host({}, "mixgain 50\nmixgain");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(run.timedout);
    EXPECT_EQ(run.output, startline + "0.500000\n");
}

TEST_F(HostConsole, CommandLineCommandsWithARunningTime)
{
    // with a running time the console is not read
    programresult run = host({"--time", "0.2", "srcgain 30", "srcgain"}, "srcgain 40\nsrcgain\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, startline + "0.300000\n");

    // quit ends the run before its time
    run = host({"--time", "1000", "quit", "srcgain"});
    EXPECT_FALSE(run.timedout);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, startline);
}

TEST_F(HostConsole, BadCommandLines)
{
    programresult run = host({"--chunk", "many"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("micblender-host: bad value for --chunk: many\nusage:"), std::string::npos) << run.errors;

    run = host({"--tone"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("--tone needs a value"), std::string::npos) << run.errors;

    run = host({"--loud", "1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("unknown option --loud"), std::string::npos) << run.errors;

    run = host({"--module", "/nonexistent/micblender.64bit.so"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.rfind("error: micblender-host: cannot load /nonexistent/micblender.64bit.so: ", 0), 0)
        << run.output;

    run = host({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("usage: micblender-host", 0), 0) << run.output;
}

} // namespace
