// The console's status over a module that stands in for micblender's control
// variables, answering through the host's own service table: the capture in
// words follows what the module said from its callback thread ("no input"
// ends a capture the device stopped), and a start brings it back.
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

    clearcapturelost();
    EXPECT_EQ(capturestate(commands), "capture: running on 1: microphone");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::thread callback([] { say(levelerror, "no input"); });
    callback.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: micblender: no input\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info: micblender-host: the device stopped sending sound: stop, then start, to capture again\n");
    EXPECT_EQ(capturestate(commands), "capture: stopped by the device (stop, then start, to capture again)");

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
