// The console's status over a module that stands in for micblender's control
// variables, answering through the host's own service table: the capture in
// words follows what the module said from its own threads (a pause, its end,
// a stream being brought back and its return), and a start brings it back.
#include "host/console.h"
#include "host/services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

const hostentry *services()
{
    return hostservices();
}

void say(int level, const char *text)
{
    ((hostmessagefunction)services()[hostmessageentry])(level, "%s: %s", "micblender", text);
}

// A stream is open throughout; one device, with the listing's marks.
int32_t standinsetvar(const char *name, const char *)
{
    if (!strcmp(name, "devices"))
        say(leveloutput, "1: microphone \fs\f3(default)\fr \fs\f0(used)\fr");
    return 1;
}

void standingetvar(const char *name)
{
    const char *value = !strcmp(name, "start") || !strcmp(name, "device") || !strcmp(name, "debug") ? "1"
                        : !strcmp(name, "stop") || !strcmp(name, "devices")                        ? "0"
                                                                                                    : "1.500000";
    ((hostresultfunction)services()[hostresultentry])(value);
}

const char *standinlistvars()
{
    return "device devices mixratio start stop mixgain srcgain prefill debug";
}

// The first line status prints.
std::string capturestate(console &commands)
{
    testing::internal::CaptureStdout();
    commands.run("status");
    std::string printed = testing::internal::GetCapturedStdout();
    return printed.substr(0, printed.find('\n'));
}

TEST(HostStatus, CaptureInWordsFollowsTheModule)
{
    plugindescriptor module = {};
    module.setvar = standinsetvar;
    module.getvar = standingetvar;
    module.listvars = standinlistvars;
    console commands(&module);
    commands.describeoutput = [] { return std::string("dummy: 44100 Hz, 2 channels, s16, 1024 frames per pass"); };

    clearcapturestatus();
    EXPECT_EQ(capturestate(commands), "capture: running on 1: microphone");

    // what the module says on its threads, and what status tells after it
    const struct
    {
        int level;
        const char *text, *state;
    } course[] = {
        {levelerror, "capture paused: no sound from the device",
         "capture: paused on 1: microphone (no sound from the device)"},
        {leveloutput, "capture resumed", "capture: running on 1: microphone"},
        {levelerror, "capture stopped: the device ended the stream; trying again every second",
         "capture: recovering: the device is gone; trying again every second"},
        {leveloutput, "capture started again: 1: microphone", "capture: running on 1: microphone"},
        {levelerror, "capture stopped: no input; trying again every second",
         "capture: recovering: the device is gone; trying again every second"},
    };
    for (const auto &c : course) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::thread keeper([&c] { say(c.level, c.text); });
        keeper.join();
        std::string err = testing::internal::GetCapturedStderr(), out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.level == levelerror ? err : out,
                  std::string(c.level == levelerror ? "error" : "info") + ": micblender: " + c.text + "\n");
        EXPECT_EQ(c.level == levelerror ? out : err, "");
        EXPECT_EQ(capturestate(commands), c.state);
    }

    testing::internal::CaptureStdout();
    commands.run("start");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "capture started: 1: microphone\n");
    EXPECT_EQ(capturestate(commands), "capture: running on 1: microphone");

    // the whole status: each setting once, the output last
    testing::internal::CaptureStdout();
    commands.run("status");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "capture: running on 1: microphone\n"
                                                      "device: 1: microphone\n"
                                                      "mixratio: 150% (1.500000)\n"
                                                      "mixgain: 150% (1.500000)\n"
                                                      "srcgain: 150% (1.500000)\n"
                                                      "prefill: 150% (1.500000)\n"
                                                      "debug: 1\n"
                                                      "output: dummy: 44100 Hz, 2 channels, s16, 1024 frames per pass\n");
}

} // namespace
