// The module's exports and descriptor as a host sees them through dlopen.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/boundary/descriptorlayout.h"
#include "tests/fixtures/module.h"

namespace {

// Checks the plugin descriptor by raw byte offset and by named field, and what the module's entry
// points answer before and after init, once a format is set, at unload and when init fails. readat
// copies each value out with memcpy, so the check does not lean on the declared member or its
// type. Where a session is used, the virtual devices are set up first and handed to it, and its
// descriptor must be non-null before anything is read through it.
template <class T> T readat(const plugindescriptor *d, size_t offset)
{
    T value;
    memcpy(&value, (const char *)d + offset, sizeof value);
    return value;
}

TEST(Exports, ApiVersionIsTwentyBeforeAndAfterInit)
{
    const moduleexports &module = loadmodule();
    ASSERT_NE(module.getapiversion, nullptr);
    EXPECT_EQ(module.getapiversion(), 20);
    virtualdevices devices;
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    EXPECT_EQ(module.getapiversion(), 20);
}

// A C host sees the records, the version and the format codes as C++ does.
TEST(Descriptor, HeaderReadsTheSameAsC)
{
    recordlayout c;
    clayout(&c);
    EXPECT_EQ(c.formatsize, sizeof(audioformat));
    EXPECT_EQ(c.hookssize, sizeof(audiohooks));
    EXPECT_EQ(c.descriptorsize, sizeof(plugindescriptor));
    EXPECT_EQ(c.nameoffset, offsetof(plugindescriptor, name));
    EXPECT_EQ(c.audiooffset, offsetof(plugindescriptor, audio));
    EXPECT_EQ(c.listvarsoffset, offsetof(plugindescriptor, listvars));
    EXPECT_EQ(c.apiversion, pluginapiversion);
    EXPECT_EQ(c.formats[0], hostformats16);
    EXPECT_EQ(c.formats[1], hostformats8);
    EXPECT_EQ(c.formats[2], hostformatu8);
}

// The literal offsets pin the binary layout: moving a member would still compile for code that
// uses names, but would fail here.
TEST(Descriptor, FieldsAtTheirOffsets)
{
    virtualdevices devices;
    devices.addconstantcapture("mic", 0);
    modulesession session(devices);
    const plugindescriptor *d = session.descriptor;
    ASSERT_NE(d, nullptr);

    EXPECT_EQ(readat<uint64_t>(d, 0), 0u);
    EXPECT_EQ(readat<int32_t>(d, 8), 8);
    // The name takes bytes 12 to 271, since 12 + 260 = 272, where the next integer is read.
    char name[260];
    memcpy(name, (const char *)d + 12, sizeof name);
    EXPECT_STREQ(name, "micblender");
    for (size_t i = strlen("micblender"); i < sizeof name; i++)
        EXPECT_EQ(name[i], 0) << "name byte " << i;
    EXPECT_EQ(readat<int32_t>(d, 272), 0x1000500);
    EXPECT_EQ(readat<int32_t>(d, 276), 1086);
    EXPECT_EQ(readat<uint64_t>(d, 280), 0u);
    EXPECT_EQ(readat<void *>(d, 296), (void *)loadmodule().init);
    EXPECT_EQ(readat<uint64_t>(d, 344), 0u);
    // These pointers lie eight bytes apart from 288 on; 296 is left out because it was compared
    // with the exported init above.
    for (size_t offset : {288, 304, 312, 320, 328, 336})
        EXPECT_NE(readat<void *>(d, offset), nullptr) << "entry at " << offset;

    const audiohooks *hooks = readat<const audiohooks *>(d, 288);
    EXPECT_NE(hooks->mix, nullptr);
    EXPECT_NE(hooks->setformat, nullptr);
    ASSERT_NE(hooks->format, nullptr);
    // The OR is zero only if all four fields are zero, so a single check covers the format before
    // any setformat.
    EXPECT_EQ(hooks->format->channels | hooks->format->rate | hooks->format->format | hooks->format->samples, 0);

    EXPECT_EQ(d->alwaysone(), 1);
    EXPECT_TRUE(session.host.messages().empty());
}

TEST(Descriptor, SetformatCopiesTheHostFormatAndStartsNothing)
{
    virtualdevices devices;
    devices.addconstantcapture("mic", 0);
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    session.setformat(2, 22050, hostformats16, 1024);
    const audioformat *f = session.descriptor->audio->format;
    EXPECT_EQ(f->channels, 2);
    EXPECT_EQ(f->rate, 22050);
    EXPECT_EQ(f->format, hostformats16);
    EXPECT_EQ(f->samples, 1024);
    EXPECT_EQ(session.getvar("start"), "0");
    // 1024 samples of two 16-bit channels make 4096 bytes. The fill of 7 shows up any write, even
    // one of silence.
    std::vector<unsigned char> buffer(4096, 7);
    EXPECT_EQ(session.mix(buffer), 1) << "no stream: mix answers 1";
    EXPECT_EQ(buffer, std::vector<unsigned char>(4096, 7));
    EXPECT_TRUE(session.host.messages().empty());
}

TEST(Descriptor, ListvarsNamesEachVariableOnce)
{
    virtualdevices devices;
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    EXPECT_STREQ(session.descriptor->listvars(),
                 "device devices mixratio start stop mixgain srcgain prefill debug");
    // This compares addresses, not text: two calls must return the same pointer.
    EXPECT_EQ(session.descriptor->listvars(), session.descriptor->listvars());
}

TEST(Unload, RightAfterInitIsSilentAndAnswersZero)
{
    virtualdevices devices;
    devices.addconstantcapture("mic", 0);
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    EXPECT_EQ(session.unload(), 0);
    EXPECT_TRUE(session.host.messages().empty());
    EXPECT_EQ(session.host.straycalls(), 0);
}

TEST(Init, FailsWhenPortAudioCannotInitialise)
{
#ifdef _WIN32
    GTEST_SKIP() << "no ALSA configuration keeps PortAudio from starting under Wine";
#endif
    virtualdevices devices;
    devices.installcorrupt();
    // init is called directly with this host's table instead of through a session, because it is
    // expected to return null.
    recordinghost host;
    EXPECT_EQ(loadmodule().init(host.table()), nullptr);
    std::vector<recordedmessage> messages = host.messages();
    // The size must hold before messages[0] is read below.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].entry, hostmessageentry);
    EXPECT_EQ(messages[0].level, levelerror);
    EXPECT_EQ(messages[0].format, "%s: %s");
    EXPECT_EQ(messages[0].text, moduletext("couldn't initialize portaudio"));
}

} // namespace
