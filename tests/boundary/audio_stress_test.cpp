// The module under all three of its threads at once: the host's audio
// thread mixes without pause while the main thread starts, stops, changes
// the format (channels and sample format) and the settings round after round,
// and PortAudio's callback thread captures from an unpaced device. Run under
// ThreadSanitizer it must report no race; under AddressSanitizer no late
// mix pass or old callback may touch freed or replaced buffers. The second
// test does the same while the drift compensation resamples: a fed device
// delivers a little faster than the host mixes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
        EXPECT_TRUE(m.level != levelerror || m.text == moduletext("not running") || devicecourse(m.text)) << m.text;
    EXPECT_GT(passes.load(), 0);
    EXPECT_GT(blended.load(), 0) << "capture reached the host's buffers";
    RecordProperty("mixpasses", (int)passes.load());
    RecordProperty("blendedpasses", (int)blended.load());
    printf("%d rounds, %ld mix passes, %ld blended\n", rounds, passes.load(), blended.load());
}

// The resampler's state is replaced with the buffers (a new chunk size
// restarts capture) while the audio thread resamples, round after round.
TEST(Stress, MixWhileCompensatingAndRestarting)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine has no fed devices";
#endif
    virtualdevices devices;
    devices.addfedcapture("fed");
    modulesession session(devices);
    ASSERT_NE(session.descriptor, nullptr);
    session.setformat(2, 22050, hostformats16, 256);
    session.setvar("debug", "1");
    ASSERT_EQ(session.setvar("start"), 1);

    std::atomic<bool> done{false};
    std::atomic<long> mixed{0};
    std::thread audio([&] {
        std::vector<uint8_t> buffer(1024);
        while (!done.load()) {
            session.descriptor->audio->mix(buffer.data(), (int)buffer.size());
            mixed += (long)buffer.size();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The microphone runs 0.3% fast against the host's passes. While the
    // passes stand still (the main thread closing the stream holds the
    // stream mutex), it goes on at its own pace: closing waits for the
    // device's read.
    std::thread feeder([&] {
        long fed = 0, seen = 0;
        int idle = 0;
        std::vector<unsigned char> block(512, 0x33);
        while (!done.load()) {
            long now = mixed.load();
            idle = now == seen ? idle + 1 : 0;
            seen = now;
            if (fed < (long)(now * 1.003) + 8192 || idle > 20) {
                devices.feed("fed", block);
                fed += (long)block.size();
                idle = 0;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    });

    std::mt19937 random(5);
    const char *prefills[] = {"20", "30", "50"};
    int resampling = 0;
    const int rounds = 12;
    for (int round = 0; round < rounds; round++) {
        // Until the controller steers (its report gives a ratio off 1), or
        // a few seconds.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool steered = false;
        while (!steered && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (const std::string &text : session.host.texts(hostaudiomessageentry, 8)) {
                double ratio = 1;
                steered |= sscanf(text.c_str(), "micblender: drift: level %*d, target %*d frames, ratio %lf", &ratio) == 1 &&
                           ratio != 1;
            }
        }
        resampling += steered;
        session.host.clear();
        session.setvar("prefill", prefills[random() % 3]);
        session.setformat(2, 22050, hostformats16, 128 + (int)(random() % 384));
        if (round % 4 == 3) {
            session.setvar("stop");
            session.setvar("start");
        }
    }
    session.setvar("debug", "0");
    done = true;
    audio.join();
    feeder.join();
    devices.endfeeds();
    EXPECT_EQ(session.unload(), 0);
    EXPECT_GT(resampling, rounds / 2) << "rounds in which the compensation resampled";
    printf("%d of %d rounds resampled\n", resampling, rounds);
}

} // namespace
