// The module under all three of its threads at once: the host's audio
// thread mixes without pause while the main thread starts, stops, changes
// the format (channels and sample format) and the settings round after round,
// and PortAudio's callback thread captures from an unpaced device. Run under
// ThreadSanitizer it must report no race; under AddressSanitizer no late
// mix pass or old callback may touch freed or replaced buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "tests/fixtures/module.h"

namespace {

TEST(Stress, MixWhileTheMainThreadRestartsCapture)
{
    virtualdevices devices;
    devices.addconstantcapture("first", 0x11);
    devices.addconstantcapture("second", 0xEE);
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    session.setformat(2, 22050, hostformats16, 256);

    std::atomic<bool> done{false};
    std::atomic<long> passes{0}, blended{0};
    std::thread audio([&] {
        const int lengths[] = {1024, 256, 4000, 1, 3000};
        std::vector<uint8_t> buffer(4000);
        for (int i = 0; !done.load(); i++) {
            std::fill(buffer.begin(), buffer.end(), 0x40);
            int length = lengths[i % 5];
            session.descriptor->audio->mix(buffer.data(), length);
            passes++;
            blended += buffer[0] != 0x40;
            std::this_thread::yield(); // a host mixes a chunk at a time
        }
    });

    const int formats[] = {hostformats8, hostformats16, hostformatu8};
    const char *percents[] = {"0", "50", "100", "150", "200"};
    std::mt19937 random(3);
    const int rounds = 2000;
    for (int round = 0; round < rounds; round++) {
        session.setvar("start");
        session.setformat(1 + (int)(random() % 2), 22050, formats[random() % 3], 64 + (int)(random() % 512));
        session.setvar("mixratio", percents[random() % 5]);
        session.setvar("mixgain", percents[random() % 5]);
        session.setvar("srcgain", percents[random() % 5]);
        session.setvar("prefill", percents[random() % 5]);
        session.setvar("debug", round % 100 == 0 ? "1" : "0");
        // Let the audio thread in before the next change, until it blends
        // or has made a few passes.
        for (long seen = passes.load(), was = blended.load(); passes.load() < seen + 50 && blended.load() == was;)
            std::this_thread::yield();
        if (round % 3 == 0)
            session.setvar("stop");
        if (round % 7 == 0) {
            session.setvar("stop");
            session.setvar("device", round % 2 ? "1" : "2");
        }
        session.getvar("start");
        if (round % 100 == 99)
            session.host.clear(); // keep the recording small
    }
    session.setvar("debug", "0");
    done = true;
    audio.join();
    EXPECT_EQ(session.unload(), 0);

    for (const recordedmessage &m : session.host.messages())
        EXPECT_TRUE(m.level != levelerror || m.text == moduletext("not running")) << m.text;
    EXPECT_GT(passes.load(), 0);
    EXPECT_GT(blended.load(), 0) << "capture reached the host's buffers";
    RecordProperty("mixpasses", (int)passes.load());
    RecordProperty("blendedpasses", (int)blended.load());
    printf("%d rounds, %ld mix passes, %ld blended\n", rounds, passes.load(), blended.load());
}

} // namespace
