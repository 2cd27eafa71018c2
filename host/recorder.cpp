/*
 * Carries sound from the audio thread to a file through a ring without locks. record alone
 * advances written and drain alone advances taken; both only grow, their difference is what the
 * ring holds, and a position is the count modulo the ring's size. Between open and close, drain
 * runs on the writer thread, which then owns kept and full; close joins that thread before it
 * drains the rest itself.
 */
#include "host/recorder.h"

#include "host/messages.h"
#include "host/sound.h"
#include "host/system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

static void put16(uint8_t *at, uint32_t v)
{
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t *at, uint32_t v)
{
    // Low byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
    put16(at, v);
    put16(at + 2, v >> 16);
}

// The 44-byte header of a PCM WAV file holding databytes of sound.
static void makeheader(uint8_t header[44], const audioformat &format, uint32_t databytes)
{
    int bytes = samplebytes(format.format);
    memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + databytes);
    memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1); // PCM
    put16(header + 22, format.channels);
    put32(header + 24, format.rate);
    put32(header + 28, format.rate * format.channels * bytes);
    put16(header + 32, format.channels * bytes);
    put16(header + 34, bytes * 8);
    memcpy(header + 36, "data", 4);
    put32(header + 40, databytes);
}

// The bytes of sound in whole frames of bytes each that a WAV file can
// declare: its sizes are 32-bit, and the RIFF size counts 36 header bytes.
static uint64_t wavlimit(uint64_t frame)
{
    // For 4-byte frames: 4294967259 / 4 * 4 = 4294967256.
    return (0xFFFFFFFFu - 36) / frame * frame;
}

bool recorder::open(const char *path, const audioformat &recordformat, std::string &error)
{
    int bytes = samplebytes(recordformat.format);
    // Checked before fopen, so that a bad format does not empty an existing file, and before the
    // divisions by the frame size.
    if (bytes == 0) {
        error = "unknown sample format";
        return false;
    }
    file = fopen(path, "wb");
    if (file)
        // unbuffered: a failed write then shows at once, with what it kept
        setvbuf(file, nullptr, _IONBF, 0);
    format = recordformat;
    uint8_t header[44];
    makeheader(header, format, 0);
    if (!file || fwrite(header, 1, sizeof(header), file) != sizeof(header)) {
        error = std::string("cannot write ") + path + ": " + strerror(errno) +
                " (--record takes a file that can be created or overwritten)";
        if (file)
            fclose(file);
        file = nullptr;
        return false;
    }
    this->path = path;
    uint64_t frame = (uint64_t)format.channels * bytes;
    // A limit set beforehand is rounded down to whole frames, 1001 to 1000 with 4-byte frames, and
    // capped at WAV's own.
    largest = largest ? std::min(largest / frame * frame, wavlimit(frame)) : wavlimit(frame);
    kept = 0;
    full = false;
    failed = false;
    // two seconds, and always several chunks
    size_t second = (size_t)format.rate * format.channels * bytes;
    size_t chunk = (size_t)format.samples * format.channels * bytes;
    // At 44100 Hz, stereo, 16-bit, two seconds win: 352800 bytes against 32768 for 8 chunks of
    // 1024 frames. At 1000 Hz with chunks of 32768 frames, two seconds would not hold even one
    // chunk.
    ring.assign(std::max(2 * second, 8 * chunk), 0);
    stopping = false;
    // Started last, since run reads the fields set above without a lock.
    writer = std::thread([this] { run(); });
    return true;
}

void recorder::record(const uint8_t *buffer, int length)
{
    uint64_t in = written.load(std::memory_order_relaxed);
    uint64_t out = taken.load(std::memory_order_acquire);
    // All or nothing: a buffer that does not fit whole is dropped whole, so that no part of a
    // frame shifts the channels of what follows.
    if ((uint64_t)length > ring.size() - (in - out)) {
        dropped.fetch_add(length, std::memory_order_relaxed);
        return;
    }
    // Copies in two parts where the ring wraps: 4096 bytes at position 352000 of 352800 go as 800
    // and 3296.
    for (int done = 0; done < length;) {
        size_t at = (size_t)((in + done) % ring.size());
        size_t part = std::min((size_t)(length - done), ring.size() - at);
        memcpy(ring.data() + at, buffer + done, part);
        done += (int)part;
    }
    // Released after the copy, so the writer that sees the new count also sees the bytes.
    written.store(in + length, std::memory_order_release);
}

void recorder::drain()
{
    uint64_t in = written.load(std::memory_order_acquire);
    uint64_t out = taken.load(std::memory_order_relaxed);
    bool offset = format.format == hostformats8;
    while (out < in) {
        size_t at = (size_t)(out % ring.size());
        size_t part = (size_t)std::min<uint64_t>(in - out, ring.size() - at);
        uint8_t *bytes = ring.data() + at;
        if (offset)
            for (size_t i = 0; i < part; i++)
                bytes[i] ^= 0x80;
        if (!failed && !full)
            write(bytes, part);
        // Counts as taken even when nothing was written, so the ring keeps emptying after a
        // failure or at the limit.
        out += part;
        taken.store(out, std::memory_order_release);
    }
}

void recorder::write(const uint8_t *bytes, size_t length)
{
    // With largest 1000 and kept 900, a piece of 300 writes 100 and ends the recording.
    bool reaches = kept + length >= largest;
    size_t wanted = reaches ? (size_t)(largest - kept) : length;
    // Cleared so that a short write which sets no errno is reported as EIO, not as some older
    // error.
    errno = 0;
    size_t put = fwrite(bytes, 1, wanted, file);
    kept += put;
    if (put == wanted && reaches) {
        full = true;
        printmessagef(leveloutput,
                      "micblender-host: recording ended: %s reached the 4 GiB a WAV file holds "
                      "(%.1f hours); the sound after it is not kept",
                      path.c_str(), seconds() / 3600);
    }
    if (put == wanted)
        return;
    failed = true;
    printfailure("cannot write %s: %s; the recording stops, its first %.1f seconds are kept",
                 path.c_str(), strerror(errno ? errno : EIO), seconds());
}

uint64_t recorder::wholeframes() const
{
    uint64_t frame = (uint64_t)format.channels * samplebytes(format.format);
    return kept / frame * frame;
}

double recorder::seconds() const
{
    return (double)wholeframes() /
           ((double)format.rate * format.channels * samplebytes(format.format));
}

// The header for the whole frames written, then back to the file's end.
bool recorder::writeheader()
{
    uint8_t header[44];
    // The cast loses nothing: kept stays within largest, which open holds to 32 bits.
    makeheader(header, format, (uint32_t)wholeframes());
    return fseek(file, 0, SEEK_SET) == 0 &&
           fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
           fseek(file, 0, SEEK_END) == 0;
}

void recorder::run()
{
    auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!stopping.load(std::memory_order_acquire)) {
        drain();
        if (std::chrono::steady_clock::now() >= next && !failed) {
            writeheader(); // a failure here shows in the next write, or at close
            next += std::chrono::seconds(1);
        }
        // Polling spares the audio thread from having to wake the writer.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

uint64_t recorder::close()
{
    // Makes a second close, such as the destructor's, or one after a failed open do nothing.
    if (!file)
        return 0;
    stopping = true;
    writer.join();
    drain();
    // A failed write can end inside a frame: the header then covers the
    // whole frames, and the rest is cut off.
    if (wholeframes() != kept)
        truncatefile(file, 44 + wholeframes());
    bool good = writeheader();
    // fclose comes first in the test so that the file is closed even when the header failed.
    if (fclose(file) != 0 || !good) {
        if (!failed)
            printfailure("cannot finish %s: %s", path.c_str(), strerror(errno));
        failed = true;
    }
    file = nullptr;
    return dropped;
}
