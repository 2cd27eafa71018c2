// The host's sound output through SDL 1.2: on every pass the callback writes
// the host's own sound, lets the module blend into the buffer (mix), then
// hands the buffer to the recorder.
#ifndef MICBLENDER_HOST_AUDIO_H
#define MICBLENDER_HOST_AUDIO_H

#include "host/recorder.h"
#include "host/sound.h"
#include "plugin/micblender.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct hostaudio
{
    const plugindescriptor *module = nullptr;
    hostsound sound;
    recorder *recording = nullptr; // optional, owned by the caller
    audioformat asked{};           // what was last asked for
    audioformat granted{};         // what SDL opened
    bool open = false;

    // [main-thread] The output as the console shows it: "dummy: 44100 Hz,
    // ..." with SDL's driver, "closed", or "lost; ..." once the sound system
    // ended it or an output command found none.
    std::string describe();
    // [main-thread] Whether the output is lost so (no mix is called).
    bool lost();
    // [main-thread] The seconds the output has been lost in all, the loss
    // going on too: the sound neither played nor recorded.
    double lostseconds();
    // [main-thread] Opens the output asking for format; granted then holds
    // what SDL gave. The output stays paused. False with the reason in error.
    bool openoutput(const audioformat &format, std::string &error);
    // [main-thread] Lets the callback run, and watches the output: when the
    // sound system ends it (its server went away), that is reported once.
    void start();
    // [main-thread] Closes the output; no callback runs once it returns.
    void close();

    // [audio-thread] The time of the last pass (or of start, before the
    // first), in the steady clock's ticks; 0 before the first start.
    std::atomic<std::chrono::steady_clock::rep> lastpass{0};

private:
    std::thread watch;
    std::mutex watchlock;
    std::condition_variable watchwake;
    bool watching = false; // guarded by watchlock, as the three below
    bool gone = false;     // the output is lost
    std::chrono::steady_clock::time_point gonesince;
    double goneseconds = 0; // of the losses that have ended
    bool openoutputonce(const audioformat &format, std::string &error);
    void watchoutput();
    void markgone(std::chrono::steady_clock::time_point since);
};

// "44100 Hz, 2 channels, s16, 1024 frames per pass".
std::string describeformat(const audioformat &format);
// "1 channel", "2 channels".
std::string describechannels(int channels);

#endif
