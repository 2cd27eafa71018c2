// The input device registry over private ALSA configurations, seen through
// the loaded module: ids in PortAudio order, the listing lines with their
// marks, and choosing a device by id.
#include <gtest/gtest.h>

#include "shared/charset.h"
#include "tests/fixtures/hostapis.h"
#include "tests/fixtures/module.h"

namespace {

// Both marks begin with a space and can be joined to one entry, the default mark ahead of the used
// one; the comparisons below depend on that order.
const std::string defaultmark = " \fs\f3(default)\fr";
const std::string usedmark = " \fs\f0(used)\fr";

// Has the module print its devices and returns the lines without the module's prefix. The count at
// the end compares these lines with every message the host received, so a message of another kind
// or level fails the test.
std::vector<std::string> listing(modulesession &session)
{
    // Messages left from opening the module or from an earlier command would be counted in the
    // check below.
    session.host.clear();
    EXPECT_EQ(session.setvar("devices"), 1);
    std::vector<std::string> lines;
    // The module text of an empty string is the bare prefix, so its length is what has to be cut
    // from the front of each line.
    for (const std::string &text : session.host.texts(hostmessageentry, leveloutput))
        lines.push_back(text.substr(moduletext("").size()));
    EXPECT_EQ(session.host.messages().size(), lines.size()) << "only level-1 lines";
    return lines;
}

// Ids count from 1 over the devices that record: the playback device is added first, yet "first"
// still gets id 1.
TEST(Devices, OutputOnlyDeviceIsSkipped)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine lists its own mapper and every device once per host API, not ALSA's list";
#endif
    virtualdevices devices;
    devices.addplayback("speakers");
    devices.addconstantcapture("first", 0);
    devices.addconstantcapture("second", 0);
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);

    EXPECT_EQ(session.getvar("device"), "1") << "PortAudio's default input: the first that records";
    EXPECT_EQ(listing(session), (std::vector<std::string>{"1: first" + defaultmark + usedmark, "2: second"}));

    // These are the values around the valid ids 1 and 2: one below, the -1 that stands for no
    // device, and one above. Each refusal returns 0 and logs exactly one error.
    for (const char *id : {"0", "-1", "3"}) {
        session.host.clear();
        EXPECT_EQ(session.setvar("device", id), 0) << id;
        EXPECT_EQ(session.host.texts(hostmessageentry, levelerror),
                  std::vector<std::string>{moduletext("device is not an input device")});
    }
    // Choosing a device moves the used mark only; the default mark stays on PortAudio's own
    // choice.
    EXPECT_EQ(session.setvar("device", "2"), 1);
    EXPECT_EQ(session.getvar("device"), "2");
    EXPECT_EQ(listing(session), (std::vector<std::string>{"1: first" + defaultmark, "2: second" + usedmark}));
}

TEST(Devices, DefaultAndUsedOnTheSecondEntry)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine lists its own mapper and every device once per host API, not ALSA's list";
#endif
    // PortAudio takes ALSA's "default" PCM as its default input.
    virtualdevices devices;
    // The default comes second here, so marking whatever entry is first would fail.
    devices.addconstantcapture("first", 0);
    devices.addconstantcapture("default", 0);
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    EXPECT_EQ(listing(session), (std::vector<std::string>{"1: first", "2: default" + defaultmark + usedmark}));
}

// A playback device alone leaves the module loadable, with -1 as the current device. Listing,
// choosing and starting then each fail with an error text of their own.
TEST(Devices, NoneThatRecords)
{
    virtualdevices devices;
    devices.addplayback("speakers");
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    EXPECT_EQ(session.getvar("device"), "-1");
    EXPECT_EQ(session.setvar("devices"), 0);
    EXPECT_EQ(session.host.texts(hostmessageentry, levelerror),
              std::vector<std::string>{moduletext("no input devices available")});
    session.host.clear();
    EXPECT_EQ(session.setvar("device", "1"), 0);
    EXPECT_EQ(session.host.texts(hostmessageentry, levelerror),
              std::vector<std::string>{moduletext("device is not an input device")});
    session.setformat(2, 22050, hostformats16, 1024);
    // Cleared after the format is set, so the one error compared below can only come from the
    // start.
    session.host.clear();
    EXPECT_EQ(session.setvar("start"), 0);
    EXPECT_EQ(session.host.texts(hostmessageentry, levelerror),
              std::vector<std::string>{moduletext("no input sound device found")});
}

TEST(Devices, NoDevicesAtAll)
{
    virtualdevices devices;
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    EXPECT_EQ(session.getvar("device"), "-1");
    EXPECT_EQ(session.setvar("devices"), 0);
}

// One microphone as every host API of the platform lists it: the listing
// follows PortAudio's order, each host API's devices together and in the
// platform's order (on Windows WASAPI's last, so the ids of MME's and
// DirectSound's stay where they were), the default the first.
TEST(Devices, EachHostApiInTurn)
{
    virtualdevices devices;
    devices.addconstantcapture("mic", 0);
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);

    std::vector<std::string> expected;
    std::vector<PaHostApiTypeId> order;
    // The expected lines are built from the registry itself. A host API is noted whenever it
    // differs from the one before, so devices of A, A, B, A would give A, B, A and fail the
    // comparison: each host API has to form a single run.
    for (const inputdevice &d : inputdevices()) {
        expected.push_back(std::to_string(d.id) + ": " + d.name + (d.id == 1 ? defaultmark + usedmark : ""));
        if (order.empty() || order.back() != d.hostapi)
            order.push_back(d.hostapi);
    }
    EXPECT_EQ(order, platformhostapis());
    EXPECT_EQ(listing(session), expected);
    EXPECT_EQ(devicesnamed("mic").size(), platformhostapis().size());
}

// Ten devices bring in a two-digit id, which tells numeric order from text order, where "10" would
// come before "2".
TEST(Devices, TenInIndexOrderWithConvertedAndCutNames)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine cuts device names to 31 characters and lists each once per host API";
#endif
    virtualdevices devices;
    const std::string utf8name = "Mikrofon \xC3\xA4 \xE4\xB8\xAD"; // a letter the set has, one it lacks
    const std::string longname(300, 'n');
    std::vector<std::string> names = {utf8name, longname};
    for (int i = 3; i <= 10; i++)
        names.push_back("mic" + std::to_string(i));
    devices.addplayback("speakers");
    for (const std::string &name : names)
        devices.addconstantcapture(name, 0);
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);

    convertedstring converted;
    // The expected name comes from the same conversion, so the next check makes sure that the
    // letter the set lacks really was replaced.
    std::string eightbit = converted.convert(utf8name.c_str());
    EXPECT_EQ(eightbit.find("\xE4\xB8\xAD"), std::string::npos);
    // The 259 characters kept are "2: " and 256 of the 300 letters; the prefix that listing
    // removed is not in this count.
    std::vector<std::string> expected = {"1: " + eightbit + defaultmark + usedmark, ("2: " + longname).substr(0, 259)}; // the message formatter cuts the line;
    for (int i = 3; i <= 10; i++)
        expected.push_back(std::to_string(i) + ": mic" + std::to_string(i));
    EXPECT_EQ(listing(session), expected);
    EXPECT_EQ(session.setvar("device", "10"), 1);
    EXPECT_EQ(session.getvar("device"), "10");
    EXPECT_EQ(session.setvar("device", "11"), 0);
}

} // namespace
