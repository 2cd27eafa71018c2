// Records what the host sends to its output, after the module has blended
// into it, as a WAV file. The audio thread only copies into a ring; a writer
// thread of its own does the file work, so recording never stalls the sound.
// The writer brings the header up to date about once a second, so that a
// host killed outright leaves a valid file of all but its last second. A
// WAV file holds at most 4 GiB: a recording that reaches that ends there,
// with a message, and the sound after it is not kept.
#ifndef MICBLENDER_HOST_RECORDER_H
#define MICBLENDER_HOST_RECORDER_H

#include "plugin/micblender.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

struct recorder
{
    FILE *file = nullptr;
    std::string path;
    audioformat format{};
    std::vector<uint8_t> ring;
    std::atomic<uint64_t> written{0}; // bytes ever put into the ring
    std::atomic<uint64_t> taken{0};   // bytes ever taken out to the file
    std::atomic<uint64_t> dropped{0}; // bytes that found the ring full
    std::atomic<bool> stopping{false};
    std::atomic<bool> failed{false}; // a write failed; the rest is dropped
    uint64_t kept = 0;               // bytes of sound in the file [writer]
    bool full = false;               // it reached largest; the rest is dropped [writer]
    // The most bytes of sound a file takes; 0 is WAV's limit, which open
    // sets. Set before open to end recordings sooner.
    uint64_t largest = 0;
    std::thread writer;

    recorder() = default;
    recorder(const recorder &) = delete;
    recorder &operator=(const recorder &) = delete;
    ~recorder() { close(); }

    // [main-thread] Starts a WAV file at path in format (signed 16-bit, or
    // 8-bit: signed 8-bit samples are stored offset, as WAV keeps 8-bit
    // sound unsigned). False with the reason, naming the file, in error.
    bool open(const char *path, const audioformat &format, std::string &error);
    // [audio-thread] Appends length bytes as sent to the output.
    void record(const uint8_t *buffer, int length);
    // [main-thread] Writes what is left, completes the header for the sound
    // the file holds and closes. Answers the bytes lost because the writer
    // fell behind. A failed write is reported on standard error when it
    // happens, and failed is set.
    uint64_t close();
    // The seconds of sound the file holds, whole frames only [writer, or
    // once closed].
    double seconds() const;

private:
    uint64_t wholeframes() const;
    bool writeheader();
    void drain();
    void write(const uint8_t *bytes, size_t length);
    void run();
};

#endif
