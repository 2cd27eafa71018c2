// The capture callback called as PortAudio calls it, over buffers the test
// sets up: what it stores, drops and reports.
#include <gtest/gtest.h>

#include <SDL/SDL_mutex.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "plugin/audio/audiostate.h"
#include "plugin/audio/capturecallback.h"
#include "plugin/face/hostservices.h"
#include "plugin/audio/mixer.h"
#include "plugin/face/settings.h"
#include "tests/fixtures/recordinghost.h"

namespace {

class Callback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sethostservices(host.table());
        createlocks();
        setring(1000, 1);
    }

    void TearDown() override
    {
        settings.debug = false;
        ringreplace(capture.ring, 0, 0);
        destroylocks();
    }

    // size frames of framebytes each
    void setring(int size, int framebytes)
    {
        ringreplace(capture.ring, size, framebytes);
        capture.framebytes = framebytes;
    }

    int call(unsigned long frames, PaStreamCallbackFlags flags = 0)
    {
        return capturecallback(input.data(), nullptr, frames, nullptr, flags, nullptr);
    }

    // Takes the debug texts and clears the host, so each check sees just what arrived since the
    // previous one.
    std::vector<std::string> diagnostics()
    {
        std::vector<std::string> texts = host.texts(hostaudiomessageentry, leveldebug);
        host.clear();
        return texts;
    }

    recordinghost host;
    // Bounds what a test may pass to call: frames times framebytes has to stay within these 4096
    // bytes.
    std::vector<uint8_t> input = std::vector<uint8_t>(4096, 0x55);
};

// The keeper says it when it brings the stream back; a callback of a
// stream whose buffers are another's stores nothing.
TEST_F(Callback, WithoutInputAbortsAndAnotherStreamsCallbackStoresNothing)
{
    EXPECT_EQ(capturecallback(nullptr, nullptr, 64, nullptr, 0, nullptr), paAbort);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(capture.state, captureended);
    EXPECT_EQ(capture.ring.fill, 0);
    setring(250, 4);
    EXPECT_EQ(capturecallback(input.data(), nullptr, 64, nullptr, 0, (void *)(uintptr_t)7), paAbort);
    EXPECT_EQ(capture.ring.fill, 0);
    EXPECT_EQ(capture.callbacks, 0u);
}

// A block that does not fit makes room by dropping the oldest frames.
TEST_F(Callback, OverflowKeepsTheNewestFrames)
{
    setring(250, 4);
    EXPECT_EQ(call(200), paContinue);
    EXPECT_EQ(capture.ring.fill, 200);
    EXPECT_EQ(call(200), paContinue);
    EXPECT_EQ(capture.ring.fill, 250);
    EXPECT_EQ(capture.ring.writeposition, 150);
    EXPECT_EQ(capture.ring.readposition, 150) << "the 150 oldest frames made room";
    EXPECT_EQ(call(10), paContinue);
    EXPECT_EQ(capture.ring.fill, 250);
    EXPECT_EQ(capture.ring.readposition, 160);
    EXPECT_TRUE(host.messages().empty()) << "no diagnostics without debug";

    settings.debug = true;
    call(10);
    EXPECT_EQ(diagnostics(), std::vector<std::string>{moduletext("buffer overflow: (40 > 0)")});
}

TEST_F(Callback, SizesBlocksWithItsOwnStreamsLayout)
{
    // setformat has already put a stereo 16-bit format in place while the old
    // mono 8-bit stream still delivers.
    hostformat = audioformat{2, 22050, hostformats16, 256};
    // One byte per frame makes 100 frames 100 bytes; sized by hostformat's stereo 16-bit layout
    // they would be 400.
    setring(1000, 1);
    call(100);
    EXPECT_EQ(capture.ring.fill, 100);
    hostformat = audioformat{0, 0, 0, 0};
}

TEST_F(Callback, StatusFlagsEachGiveTheirMessage)
{
    settings.debug = true;
    // Zero frames store nothing, so no overflow text from the ring can mix with the flag's own
    // message.
    call(0, paInputUnderflow);
    EXPECT_EQ(diagnostics(), std::vector<std::string>{moduletext("portaudio buffer underflow")});
    call(0, paInputOverflow);
    EXPECT_EQ(diagnostics(), std::vector<std::string>{moduletext("portaudio buffer overflow")});
    call(0, paInputUnderflow | paInputOverflow);
    EXPECT_EQ(diagnostics(), (std::vector<std::string>{moduletext("portaudio buffer underflow"),
                                                        moduletext("portaudio buffer overflow")}));
    settings.debug = false;
    call(0, paInputUnderflow | paInputOverflow);
    EXPECT_TRUE(diagnostics().empty());
}

// Callbacks with debug on, found by calling until the report comes.
int callsuntilusage(std::vector<std::string> &texts, recordinghost &host, const std::function<void()> &call)
{
    // The callback's count carries over from earlier tests, so the first report may come after any
    // number of calls up to 500. Callers use that first report to align themselves and then expect
    // exactly 500. The host must be cleared before each search, or an old report would end it at
    // call 1.
    for (int calls = 1; calls <= 500; calls++) {
        call();
        texts = host.texts(hostaudiomessageentry, leveldebug);
        if (!texts.empty())
            return calls;
    }
    return -1;
}

TEST_F(Callback, UsageEveryFiveHundredCallbacks)
{
    std::vector<uint8_t> half(500, 1);
    ringwrite(capture.ring, half.data(), 500); // frames of one byte
    settings.debug = true;
    std::vector<std::string> texts;
    ASSERT_GT(callsuntilusage(texts, host, [this] { call(0); }), 0);
    EXPECT_EQ(texts, std::vector<std::string>{moduletext("buffer usage: 50%")});
    host.clear();
    EXPECT_EQ(callsuntilusage(texts, host, [this] { call(0); }), 500);

    // Callbacks while debug is off are not counted.
    settings.debug = false;
    for (int i = 0; i < 250; i++)
        call(0);
    settings.debug = true;
    host.clear();
    EXPECT_EQ(callsuntilusage(texts, host, [this] { call(0); }), 500);
}

TEST_F(Callback, RingWithoutBuffersStoresNothingAndReportsNoUsage)
{
    // With a ring size of 0 a percentage has no valid divisor, yet the report must still come, as
    // 0%.
    setring(0, 2);
    settings.debug = true;
    std::vector<std::string> texts;
    ASSERT_GT(callsuntilusage(texts, host, [this] { call(0); }), 0);
    EXPECT_EQ(texts, std::vector<std::string>{moduletext("buffer usage: 0%")});
    host.clear();
    settings.debug = false;
    EXPECT_EQ(call(64), paContinue);
    EXPECT_EQ(capture.ring.fill, 0);
}

// A host whose audio-message entry asks another thread to take the capture
// mutex while it handles the message: a module that sent under the lock
// would hold up a callback or a mix pass for as long as the host took.
struct lockprobe
{
    std::vector<std::string> texts;
    std::vector<bool> lockfree;
    std::vector<std::thread> probes; // joined once the module has returned
};
lockprobe *probe = nullptr;

void probelock()
{
    auto taken = std::make_shared<std::atomic<bool>>(false);
    // The attempt needs its own thread because SDL's mutex is recursive: the sending thread could
    // take it again even while holding it. The flag is shared by pointer since the thread may
    // outlive this call.
    probe->probes.emplace_back([taken] {
        SDL_mutexP(capturemutex);
        *taken = true;
        SDL_mutexV(capturemutex);
    });
    // Waits at most about 500 ms. Joining here instead would deadlock if the sender held the
    // mutex, as the probe could not finish until this function returned.
    for (int wait = 0; wait < 500 && !*taken; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    probe->lockfree.push_back(*taken);
}

void recordingentry(int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_arg(args, const char *); // the module name
    // Keeps the text without the module name, which is why the expected strings below lack the
    // prefix.
    probe->texts.push_back(va_arg(args, const char *));
    va_end(args);
    probelock();
}

// Host frames mixed with no callback tell the device's silence: past a
// second and four of its blocks it is paused, said once at level 4 after
// the capture mutex is released; the next block resumes it, said at level
// 1; a new pause is said again. Before its first block a device has three
// seconds.
TEST(Delivery, APauseIsSaidOnceAndItsEndToo)
{
    recordinghost host;
    sethostservices(host.table());
    createlocks();
    hostformat = audioformat{1, 8000, hostformats8, 100};
    replacebuffers(hostformat, paInt8);
    std::vector<uint8_t> input(100, 1), buffer(100, 0);
    const std::vector<std::string> paused = {moduletext("capture paused: no sound from the device")},
                                   resumed = {moduletext("capture resumed")};
    auto mixframes = [&](int frames) {
        for (int pass = 0; pass < frames / 100; pass++)
            mixcapture(buffer.data(), (int32_t)buffer.size());
    };
    mixframes(3 * 8000 - 100);
    EXPECT_TRUE(host.messages().empty()) << "a slow start is no pause";
    for (int pause = 0; pause < 2; pause++) {
        SCOPED_TRACE(pause == 0 ? "the first pause" : "a pause after blocks came again");
        capturecallback(input.data(), nullptr, input.size(), nullptr, 0, nullptr);
        mixframes(8000 + 4 * 100);
        EXPECT_TRUE(host.texts(hostaudiomessageentry, levelerror).empty()) << "not before the limit";
        mixframes(1000);
        EXPECT_EQ(host.texts(hostaudiomessageentry, levelerror), paused);
        EXPECT_EQ(capture.state, capturepaused);
        capturecallback(input.data(), nullptr, input.size(), nullptr, 0, nullptr);
        mixframes(100);
        EXPECT_EQ(host.texts(hostaudiomessageentry, leveloutput), resumed);
        EXPECT_EQ(capture.state, capturerunning);
        host.clear();
    }
    hostformat = audioformat{0, 0, 0, 0};
    replacebuffers(hostformat, 0);
    destroylocks();
}

TEST(Diagnostics, SentOnceTheCaptureMutexIsReleased)
{
    lockprobe seen;
    probe = &seen;
    hostentry table[hostentrycount] = {};
    table[hostmessageentry] = table[hostaudiomessageentry] = (hostentry)recordingentry;
    sethostservices(table);
    createlocks();
    hostformat = audioformat{1, 8000, hostformats8, 100};
    replacebuffers(hostformat, paInt8);
    settings.debug = true;
    std::vector<uint8_t> input(40000, 1), buffer(50000, 0);
    capturecallback(input.data(), nullptr, input.size(), nullptr, 0, nullptr);
    mixcapture(buffer.data(), (int32_t)buffer.size());
    settings.debug = false;
    for (std::thread &t : seen.probes)
        t.join();
    EXPECT_EQ(seen.texts, (std::vector<std::string>{
                              "buffer overflow: (40000 > 3200)", "mix buffer to small (100 < 50000)",
                              "drift: target 3200 frames (400.0 ms), jitter 40000 frames",
                              "drift: level 3200, target 3200 frames, ratio 1.000000",
                              "buffer underflow (3200 < 50000)"}));
    EXPECT_EQ(seen.lockfree, std::vector<bool>(seen.texts.size(), true));
    hostformat = audioformat{0, 0, 0, 0};
    replacebuffers(hostformat, 0);
    destroylocks();
    probe = nullptr;
}

} // namespace
