// The folded CRC-32 against zlib's crc32: every length around the folding
// steps (256-byte steps of sixteen lanes, 128-byte lanes, 16-byte blocks,
// the bytes left for zlib), at every alignment, and continued from a running
// value, as a stream adds its reads.
#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

#include "shared/crc32.h"

namespace {

TEST(Crc32, SameAsZlibForEveryLengthAndAlignment)
{
    std::mt19937 random(7);
    std::vector<unsigned char> data(4096 + 64);
    for (unsigned char &b : data)
        b = (unsigned char)random();
    auto sameateveryoffset = [&](int length) {
        for (int offset = 0; offset < 16; offset++) {
            SCOPED_TRACE(testing::Message() << length << " bytes at offset " << offset);
            const unsigned char *p = data.data() + offset;
            EXPECT_EQ(updatecrc(0, p, length), (uint32_t)crc32(0, p, (uInt)length));
            EXPECT_EQ(updatecrc(0x12345678u, p, length),
                      (uint32_t)crc32(0x12345678u, p, (uInt)length));
        }
    };
    for (int length = 0; length <= 300; length++)
        sameateveryoffset(length);
    // the 256-byte steps of sixteen lanes, where the processor has them,
    // and the eight lanes they end in
    for (int length : {511, 512, 513, 527, 528, 639, 640, 767, 768, 769, 895, 896, 1023, 1024, 1025, 1040,
                       1151, 1152, 4095, 4096})
        sameateveryoffset(length);
}

TEST(Crc32, RunningValueOverPieces)
{
    std::vector<unsigned char> data(100000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7 + i / 251);
    uint32_t crc = 0;
    size_t at = 0;
    for (int piece : {1, 63, 64, 65, 1000, 16384, 17, 50000}) {
        crc = updatecrc(crc, data.data() + at, piece);
        at += piece;
    }
    crc = updatecrc(crc, data.data() + at, (int)(data.size() - at));
    EXPECT_EQ(crc, (uint32_t)crc32(0, data.data(), (uInt)data.size()));
    EXPECT_EQ(updatecrc(crc, data.data(), 0), crc);
    EXPECT_EQ(updatecrc(0, nullptr, 0), 0u);
}

} // namespace
