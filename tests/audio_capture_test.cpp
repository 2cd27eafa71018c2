// Capture and mixing through the loaded module over virtual ALSA devices:
// the captured bytes are known (a constant byte, or bytes the test feeds),
// so every blended host buffer can be checked against the formula, through
// every host API that reaches the devices.
#include <gtest/gtest.h>

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "plugin/audio/latencyplan.h"
#include "plugin/audio/sampleformats.h"
#include "tests/fixtures/blendreference.h"
#include "tests/fixtures/hostapis.h"
#include "tests/fixtures/module.h"

namespace {

const unsigned char microphonebyte = 0xC9; // odd and negative as a signed sample

// What capturing the microphone yields in a host format. ALSA on Linux hands
// the stored bytes over as they are. On Windows an 8-bit sample is the top
// byte of the microphone's (here the byte repeated), plus 128 for unsigned
// samples: PortAudio makes it of the 16-bit sample MME and DirectSound
// capture, Wine's WASAPI delivers it so itself.
std::vector<uint8_t> captured(int format, size_t bytes)
{
#ifdef _WIN32
    uint8_t byte = format == hostformatu8 ? (uint8_t)(microphonebyte + 128) : microphonebyte;
#else
    uint8_t byte = microphonebyte;
    (void)format;
#endif
    return std::vector<uint8_t>(bytes, byte);
}

std::vector<uint8_t> randombytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t &b : bytes)
        b = (uint8_t)random();
    return bytes;
}

// Mixes a fresh copy of host until the module blends into it (capture is
// not paced, so this is soon, though a loaded machine can hold up a
// stream's start under Wine for seconds); answers the blended copy, or
// host itself when nothing was blended within the bound.
std::vector<uint8_t> mixuntilblended(modulesession &session, const std::vector<uint8_t> &host)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<uint8_t> buffer = host;
        EXPECT_EQ(session.mix(buffer), 1);
        if (buffer != host)
            return buffer;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "nothing was blended in 60 s";
    return host;
}

// The module's messages but those of the device's course.
std::vector<recordedmessage> messages(modulesession &session)
{
    std::vector<recordedmessage> kept;
    for (const recordedmessage &m : session.host.messages())
        if (!devicecourse(m.text))
            kept.push_back(m);
    return kept;
}

std::vector<std::string> errors(modulesession &session)
{
    std::vector<std::string> texts;
    for (const std::string &text : session.host.texts(hostmessageentry, levelerror))
        if (!devicecourse(text))
            texts.push_back(text);
    session.host.clear();
    return texts;
}

class Capture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        devices.addconstantcapture("mic", microphonebyte);
        session = std::make_unique<modulesession>(devices);
        ASSERT_NE(session->descriptor, nullptr);
    }

    virtualdevices devices;
    std::unique_ptr<modulesession> session;
};

struct gaincase
{
    const char *mixratio, *srcgain, *mixgain; // percent
    blendsettings settings;
};
const gaincase gaincases[] = {
    {"100", "100", "100", {1.0f, 1.0f, 1.0f}},
    {"150", "50", "200", {1.5f, 0.5f, 2.0f}},
    {"50", "100", "50", {0.5f, 1.0f, 0.5f}},
    {"0", "100", "100", {0.0f, 1.0f, 1.0f}},
    {"200", "100", "100", {2.0f, 1.0f, 1.0f}},
};

// The microphone through each host API, at the device's own rate.
TEST_F(Capture, BlendsEveryFormatByTheFormula)
{
    std::vector<inputdevice> microphones = devicesnamed("mic");
    std::vector<PaHostApiTypeId> hostapis;
    for (const inputdevice &m : microphones)
        hostapis.push_back(m.hostapi);
    EXPECT_EQ(hostapis, platformhostapis());
    for (const inputdevice &m : microphones)
        for (const sampleformat &f : sampleformats)
            for (const gaincase &g : gaincases) {
                SCOPED_TRACE(m.hostapiname + " " + f.name + " mixratio " + g.mixratio + " srcgain " + g.srcgain +
                             " mixgain " + g.mixgain);
                const int chunk = 2 * 512 * f.bytes;
                ASSERT_EQ(session->setvar("device", std::to_string(m.id)), 1);
                session->setformat(2, (int)m.defaultrate, f.code, 512);
                session->setvar("mixratio", g.mixratio);
                session->setvar("srcgain", g.srcgain);
                session->setvar("mixgain", g.mixgain);
                ASSERT_EQ(session->setvar("start"), 1) << ::testing::PrintToString(errors(*session));
                std::vector<uint8_t> host = randombytes(chunk, (unsigned)f.code);
                std::vector<uint8_t> expected = blendbuffers(f.code, captured(f.code, chunk), host, g.settings);
                EXPECT_EQ(mixuntilblended(*session, host), expected);
                EXPECT_EQ(session->setvar("stop"), 1);
            }
    EXPECT_TRUE(messages(*session).empty());
}

TEST_F(Capture, PartialTrailingSampleStays)
{
    session->setformat(1, 22050, hostformats16, 256);
    ASSERT_EQ(session->setvar("start"), 1);
    std::vector<uint8_t> host = randombytes(2 * 100 + 1, 3);
    std::vector<uint8_t> blended = mixuntilblended(*session, host);
    EXPECT_EQ(blended, blendbuffers(hostformats16, captured(hostformats16, 200), host, {}));
    EXPECT_EQ(blended.back(), host.back());
}

TEST_F(Capture, UnderflowBlendsWhatIsThere)
{
    session->setformat(2, 22050, hostformats16, 512);
    session->setvar("debug", "1");
    ASSERT_EQ(session->setvar("start"), 1);
    const int length = 30 * 2048;
    std::vector<uint8_t> host = randombytes(length, 4);
    std::vector<uint8_t> blended = mixuntilblended(*session, host);
    session->setvar("debug", "0");

    int fill = -1, asked = -1;
    for (const std::string &text : session->host.texts(hostaudiomessageentry, leveldebug))
        sscanf(text.c_str(), "micblender: buffer underflow (%d < %d)", &fill, &asked);
    EXPECT_EQ(asked, length);
    ASSERT_GE(fill, 4096) << "at least the prefill share of ten 2048-byte chunks";
    ASSERT_LE(fill, planringframes(22050, 512) * 4) << "at most the ring";
    std::vector<uint8_t> expected = host;
    std::vector<uint8_t> blendedpart =
        blendbuffers(hostformats16, captured(hostformats16, fill), std::vector<uint8_t>(host.begin(), host.begin() + fill), {});
    std::copy(blendedpart.begin(), blendedpart.end(), expected.begin());
    EXPECT_EQ(blended, expected);
    EXPECT_EQ(session->host.count(hostaudiomessageentry, leveldebug,
                                  moduletext("mix buffer to small (2048 < " + std::to_string(length) + ")")),
              1);
}

TEST_F(Capture, DebugReportsOverflowAndUsage)
{
    session->setformat(2, 22050, hostformats8, 512);
    session->setvar("debug", "1");
    ASSERT_EQ(session->setvar("start"), 1);
    // the file device takes the host's format: opened as it is
    EXPECT_EQ(session->host.count(hostaudiomessageentry, leveldebug,
                                  moduletext("capture opened at 22050 Hz with 2 channels, for the host's 22050 Hz "
                                             "with 2 channels")),
              1);
    // Unpaced capture fills the ring at once and overflows from then on.
    bool overflow = false, usage = false;
    for (int attempt = 0; attempt < 10000 && !(overflow && usage); attempt++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (const std::string &text : session->host.texts(hostaudiomessageentry, leveldebug)) {
            int n, space, percent;
            if (sscanf(text.c_str(), "micblender: buffer overflow: (%d > %d)", &n, &space) == 2) {
                EXPECT_GT(n, space);
                EXPECT_GE(space, 0);
                overflow = true;
            } else if (sscanf(text.c_str(), "micblender: buffer usage: %d%%", &percent) == 1) {
                EXPECT_GE(percent, 0);
                EXPECT_LE(percent, 100);
                usage = true;
            }
        }
    }
    session->setvar("debug", "0");
    EXPECT_TRUE(overflow);
    EXPECT_TRUE(usage);
    EXPECT_TRUE(session->host.texts(hostmessageentry, leveldebug).empty()) << "diagnostics go through audiomessage";
}

TEST_F(Capture, NoDiagnosticsWithoutDebug)
{
    session->setformat(2, 22050, hostformats8, 512);
    ASSERT_EQ(session->setvar("start"), 1);
    std::vector<uint8_t> host(30 * 1024, 0); // underflows and grows the scratch buffer
    mixuntilblended(*session, host);
    EXPECT_EQ(session->setvar("stop"), 1);
    EXPECT_TRUE(messages(*session).empty());
}

TEST_F(Capture, StartAndStopRefusals)
{
    EXPECT_EQ(session->setvar("start"), 0);
    EXPECT_EQ(errors(*session), std::vector<std::string>{moduletext("invalid sound format parameters")});
    session->setformat(2, 22050, hostformats16, 0);
    EXPECT_EQ(session->setvar("start"), 0);
    EXPECT_EQ(errors(*session), std::vector<std::string>{moduletext("invalid sound format parameters")});

    session->setformat(2, 22050, hostformats16, 1024);
    EXPECT_EQ(session->setvar("start"), 1);
    EXPECT_EQ(session->getvar("start"), "1");
    EXPECT_EQ(session->getvar("stop"), "0");
    EXPECT_EQ(session->setvar("start"), 0);
    EXPECT_EQ(errors(*session), std::vector<std::string>{moduletext("already running")});
    EXPECT_EQ(session->setvar("device", "1"), 0);
    EXPECT_EQ(errors(*session), std::vector<std::string>{moduletext("cannot change device while running")});
    EXPECT_EQ(session->setvar("stop"), 1);
    EXPECT_TRUE(errors(*session).empty());
    EXPECT_EQ(session->setvar("stop"), 0);
    EXPECT_EQ(errors(*session), std::vector<std::string>{moduletext("not running")});
    EXPECT_EQ(session->getvar("start"), "0");
}

TEST_F(Capture, StreamsPortAudioRefusesAreReported)
{
    struct refusal
    {
        int channels, format;
        PaError code;
    };
    const refusal refusals[] = {
        {2, 0x1234, paSampleFormatNotSupported}, // no PortAudio format for the code
        {1000, hostformats16, paInvalidChannelCount},
        {1 << 30, hostformats16, paInvalidChannelCount},
    };
    for (const refusal &r : refusals) {
        session->setformat(r.channels, 22050, r.format, 512);
        EXPECT_EQ(session->setvar("start"), 0);
        char text[300];
        snprintf(text, sizeof text, "portaudio error(%d): %s", r.code, Pa_GetErrorText(r.code));
        EXPECT_EQ(errors(*session), std::vector<std::string>{moduletext(text)});
        EXPECT_EQ(session->getvar("start"), "0");
        EXPECT_EQ(session->setvar("stop"), 0) << "the error is reported once";
        EXPECT_EQ(errors(*session), std::vector<std::string>{moduletext("not running")});
    }
}

#ifdef _WIN32
// Shared-mode WASAPI opens only the rates its device takes (on Windows the
// device's own; Wine's takes 4000 to 384000 Hz). At a rate it refuses the
// stream opens at the device's default rate instead, converted to the
// host's; a refusal past the format comes back as PortAudio's error, no
// stream stays behind, and the next start in a rate the device takes
// blends.
TEST_F(Capture, WasapiRefusalsAreReported)
{
    std::vector<inputdevice> microphones = devicesnamed("mic");
    auto wasapi = std::find_if(microphones.begin(), microphones.end(),
                               [](const inputdevice &m) { return m.hostapi == paWASAPI; });
    ASSERT_NE(wasapi, microphones.end());
    ASSERT_EQ(session->setvar("device", std::to_string(wasapi->id)), 1);
    struct refusal
    {
        int rate;
        PaError code;
    };
    session->setformat(2, 768000, hostformatu8, 512); // no shared-mode format at that rate
    EXPECT_EQ(session->setvar("start"), 1) << ::testing::PrintToString(errors(*session));
    EXPECT_EQ(session->setvar("stop"), 1);
    EXPECT_TRUE(errors(*session).empty());
    const refusal refusals[] = {
        {1000, paInvalidDevice}, // the format passes, the audio client will not start
    };
    std::vector<uint8_t> host = randombytes(2 * 512, 10);
    for (const refusal &r : refusals) {
        SCOPED_TRACE(r.rate);
        session->setformat(2, r.rate, hostformatu8, 512);
        EXPECT_EQ(session->setvar("start"), 0);
        char text[300];
        snprintf(text, sizeof text, "portaudio error(%d): %s", r.code, Pa_GetErrorText(r.code));
        EXPECT_EQ(errors(*session), std::vector<std::string>{moduletext(text)});
        EXPECT_EQ(session->getvar("start"), "0");
        std::vector<uint8_t> buffer = host;
        EXPECT_EQ(session->mix(buffer), 1);
        EXPECT_EQ(buffer, host);
    }
    session->setformat(2, (int)wasapi->defaultrate, hostformatu8, 512);
    ASSERT_EQ(session->setvar("start"), 1) << ::testing::PrintToString(errors(*session));
    EXPECT_EQ(mixuntilblended(*session, host), blendbuffers(hostformatu8, captured(hostformatu8, host.size()), host, {}));
}
#endif

TEST_F(Capture, ChunkTooLargeForTheRingCapturesNothing)
{
    session->setformat(2, 22050, hostformats16, 1 << 30);
    ASSERT_EQ(session->setvar("start"), 1);
    std::vector<uint8_t> host = randombytes(4096, 9), buffer = host;
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(session->mix(buffer), 1);
    EXPECT_EQ(buffer, host);
    EXPECT_TRUE(messages(*session).empty());
}

TEST_F(Capture, SetformatRestartsInTheNewFormat)
{
    session->setformat(2, 22050, hostformats16, 512);
    ASSERT_EQ(session->setvar("start"), 1);
    mixuntilblended(*session, randombytes(2048, 5));

    session->setformat(1, 11025, hostformatu8, 300);
    EXPECT_EQ(session->getvar("start"), "1");
    std::vector<uint8_t> host = randombytes(300, 6);
    EXPECT_EQ(mixuntilblended(*session, host), blendbuffers(hostformatu8, captured(hostformatu8, 300), host, {}));

    session->setformat(1, 11025, hostformatu8, 0);
    EXPECT_EQ(session->getvar("start"), "0");
    EXPECT_EQ(errors(*session), std::vector<std::string>{moduletext("invalid sound format parameters")});
    std::vector<uint8_t> untouched = host;
    EXPECT_EQ(session->mix(untouched), 1);
    EXPECT_EQ(untouched, host);
}

TEST_F(Capture, UnloadWhileRunning)
{
    session->setformat(2, 22050, hostformats16, 512);
    ASSERT_EQ(session->setvar("start"), 1);
    mixuntilblended(*session, randombytes(2048, 7));
    EXPECT_EQ(session->unload(), 0);
    EXPECT_TRUE(messages(*session).empty());
}

// A device fed by the test: nothing is blended until the ring holds the
// prefill share.
TEST(PacedCapture, WaitsForPrefill)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine has no fed devices";
#endif
    virtualdevices devices;
    devices.addfedcapture("fed");
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    session.setformat(1, 8000, hostformats8, 1000); // ten chunks of 1000 bytes
    session.setvar("prefill", "50");
    ASSERT_EQ(session.setvar("start"), 1);

    std::vector<uint8_t> host = randombytes(1000, 8);
    // Blending starts at the share (5000 bytes) and two margins of a pass.
    for (const char *below : {"below the prefill share", "below its second margin"}) {
        devices.feed("fed", std::vector<uint8_t>(3000, microphonebyte));
        for (int attempt = 0; attempt < 10000 && devices.unread("fed") > 0; attempt++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Whenever the callback stores them, the bytes stay below.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<uint8_t> buffer = host;
        EXPECT_EQ(session.mix(buffer), 1);
        EXPECT_EQ(buffer, host) << below;
    }
    devices.feed("fed", std::vector<uint8_t>(1000, microphonebyte));
    EXPECT_EQ(mixuntilblended(session, host),
              blendbuffers(hostformats8, captured(hostformats8, 1000), host, {}));
}

} // namespace
