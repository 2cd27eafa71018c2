// SDL 1.2 reading through makerwops: a real WAV load over a file stream,
// and the callbacks' own rules over a counting memory stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SDL.h"
#include "shared/rwops.h"
#include "shared/stdiostream.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/memorystream.h"

namespace {

void put16(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}

// The low half goes out first, which makes the field little-endian as WAV requires: 22050 is
// 0x5622 and becomes 22 56 00 00.
void put32(std::vector<unsigned char> &out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A PCM WAV file: 16-bit signed samples at the given rate and channels.
std::vector<unsigned char> wavfile(const std::vector<int16_t> &samples, int rate, int channels)
{
    std::vector<unsigned char> out;
    uint32_t datalen = (uint32_t)samples.size() * 2;
    for (char c : std::string("RIFF"))
        out.push_back(c);
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the fmt chunk and 8
    // of the data chunk's header make 36, so ten samples give 56.
    put32(out, 36 + datalen);
    for (char c : std::string("WAVEfmt "))
        out.push_back(c);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, channels);
    put32(out, rate);
    // Bytes per second: 22050 * 2 channels * 2 bytes is 88200.
    put32(out, rate * channels * 2);
    put16(out, channels * 2);
    put16(out, 16);
    for (char c : std::string("data"))
        out.push_back(c);
    put32(out, datalen);
    // The cast keeps the two's complement bits of negative samples: -2 becomes 0xfffe and is
    // stored as fe ff.
    for (int16_t s : samples)
        put16(out, (uint16_t)s);
    return out;
}

TEST(Rwops, LoadWavThroughFileStream)
{
    tempdirectory temp;
    std::vector<int16_t> samples = {0, 1000, -1000, 32767, -32768, 12345, -2, 7, 8, 9};
    std::vector<unsigned char> bytes = wavfile(samples, 22050, 2);
    writebytes(temp.path + "/tone.wav", bytes.data(), bytes.size());

    stdiostream file;
    ASSERT_TRUE(file.open(librarypath(temp.path + "/tone.wav").c_str(), "rb"));
    SDL_RWops *record = makerwops(&file);
    ASSERT_NE(record, nullptr);
    SDL_AudioSpec wavformat;
    Uint8 *data = nullptr;
    Uint32 len = 0;
    // freesrc 1: SDL closes the record, which leaves the stream open.
    ASSERT_NE(SDL_LoadWAV_RW(record, 1, &wavformat, &data, &len), nullptr) << SDL_GetError();
    EXPECT_EQ(wavformat.freq, 22050);
    EXPECT_EQ(wavformat.format, AUDIO_S16LSB);
    EXPECT_EQ(wavformat.channels, 2);
    ASSERT_EQ(len, samples.size() * 2);
    std::vector<int16_t> loaded(samples.size());
    memcpy(loaded.data(), data, len);
    EXPECT_EQ(loaded, samples);
    SDL_FreeWAV(data);
    // SDL's close does not free the record, so it has to be freed here, after the load has
    // finished with it.
    SDL_FreeRW(record);

    ASSERT_NE(file.file, nullptr) << "the stream is still the caller's";
    EXPECT_TRUE(file.seek(0, SEEK_SET));
    EXPECT_EQ(file.getbyte(), 'R');
}

TEST(Rwops, Callbacks)
{
    memorystream s("0123456789", true);
    SDL_RWops *record = makerwops(&s);
    ASSERT_NE(record, nullptr);
    char buf[16];

    // Twelve bytes are asked for and ten are there: two whole elements of 4 count, yet the two odd
    // bytes are consumed as well, which is why the position ends at 10.
    EXPECT_EQ(SDL_RWread(record, buf, 4, 3), 2) << "a trailing partial element is not counted";
    EXPECT_EQ(s.position, 10u);
    EXPECT_EQ(SDL_RWread(record, buf, 4, 3), 0);
    EXPECT_EQ(SDL_RWread(record, buf, 0, 3), 0) << "an element size of 0 reads nothing";
    EXPECT_EQ(SDL_RWread(record, buf, -1, 3), 0);

    s.seekcalls = 0;
    EXPECT_EQ(SDL_RWtell(record), 10);
    EXPECT_EQ(SDL_RWseek(record, 0, SEEK_CUR), 10);
    EXPECT_EQ(s.seekcalls, 0) << "a seek by 0 from here only tells";
    EXPECT_EQ(SDL_RWseek(record, 2, SEEK_SET), 2);
    EXPECT_EQ(SDL_RWseek(record, 3, SEEK_CUR), 5);
    EXPECT_EQ(SDL_RWseek(record, -1, SEEK_END), 9);
    EXPECT_EQ(SDL_RWseek(record, -20, SEEK_CUR), -1);
    // The four are the seeks to 2, 5 and 9 and the refused one: a seek before the start is still
    // passed to the stream, which turns it down.
    EXPECT_EQ(s.seekcalls, 4);

    ASSERT_EQ(SDL_RWseek(record, 0, SEEK_SET), 0);
    s.writelimit = 5;
    // The four elements go out as a single write of 8 bytes. The limit lets 5 in, and 5 / 2 gives
    // 2 whole elements, while the odd byte 'e' stays in the stream.
    EXPECT_EQ(SDL_RWwrite(record, "abcdefgh", 2, 4), 2) << "whole elements written";
    EXPECT_EQ(s.writes, std::vector<int>{8});
    EXPECT_EQ(s.text(), "abcde56789");

    EXPECT_EQ(SDL_RWclose(record), 0);
    EXPECT_EQ(s.closecalls, 0) << "SDL's close leaves the stream alone";
    EXPECT_EQ(s.getbyte(), '5');
    SDL_FreeRW(record);
}

TEST(Rwops, StreamWithoutPositions)
{
    // Without the second argument the memory stream has no positions, and both callbacks must pass
    // that on as -1.
    memorystream s("abc");
    SDL_RWops *record = makerwops(&s);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(SDL_RWtell(record), -1);
    EXPECT_EQ(SDL_RWseek(record, 1, SEEK_SET), -1);
    SDL_FreeRW(record);
}

} // namespace
