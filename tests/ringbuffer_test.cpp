// The capture ring: whole frames, writes and reads that reach the end go on
// at 0, the stored frames offered as one or two regions, and frames put back
// in front in order.
#include <gtest/gtest.h>

#include <numeric>

#include "plugin/audio/ringbuffer.h"

namespace {

const int32_t framebytes = 3;

// count frames of framebytes bytes each, the bytes counting up from first.
std::vector<uint8_t> frames(int count, int first)
{
    std::vector<uint8_t> bytes((size_t)count * framebytes);
    std::iota(bytes.begin(), bytes.end(), (uint8_t)(first * framebytes));
    return bytes;
}

std::vector<uint8_t> read(ringbuffer &ring, int count)
{
    std::vector<uint8_t> out((size_t)count * framebytes);
    ringread(ring, out.data(), count);
    return out;
}

TEST(RingBuffer, WrapsAroundInOrder)
{
    ringbuffer ring;
    ringreplace(ring, 10, framebytes);
    ASSERT_EQ(ring.size, 10);

    ringwrite(ring, frames(7, 0).data(), 7);
    EXPECT_EQ(read(ring, 5), frames(5, 0));
    ringwrite(ring, frames(8, 7).data(), 8); // reaches the end, goes on at 0
    EXPECT_EQ(ring.writeposition, 5);
    EXPECT_EQ(ring.fill, 10);
    EXPECT_EQ(read(ring, 10), frames(10, 5)); // so does the read
    EXPECT_EQ(ring.fill, 0);
    EXPECT_EQ(ring.readposition, 5);

    ringwrite(ring, frames(5, 0).data(), 5);
    EXPECT_EQ(ring.writeposition, 0) << "a write ending at the end leaves the position at 0";
    ringreplace(ring, 0, framebytes);
    EXPECT_EQ(ring.data, nullptr);
    EXPECT_EQ(ring.size | ring.fill | ring.readposition | ring.writeposition, 0);
}

struct regioncase
{
    const char *name;
    int32_t readfrom; // where the stored frames begin
    int32_t stored;
    int32_t asked;
    int32_t first, second; // the frames the two regions hold
};

// The regions hold the oldest frames, up to what was asked, split at the
// end; a reader advancing past them leaves the rest in order.
TEST(RingBuffer, RegionsAreTheOldestFrames)
{
    const regioncase cases[] = {
        {"in one piece", 2, 5, 5, 5, 0},    {"fewer asked", 2, 5, 3, 3, 0},
        {"more asked than stored", 2, 5, 9, 5, 0}, {"split at the end", 7, 6, 6, 3, 3},
        {"ending at the end", 7, 3, 8, 3, 0}, {"empty", 4, 0, 4, 0, 0},
    };
    for (const regioncase &c : cases) {
        SCOPED_TRACE(c.name);
        ringbuffer ring;
        ringreplace(ring, 10, framebytes);
        ringwrite(ring, frames(c.readfrom, 0).data(), c.readfrom);
        ringadvance(ring, c.readfrom);
        ringwrite(ring, frames(c.stored, 100).data(), c.stored);
        ringregions regions;
        int32_t count = ringreadregions(ring, c.asked, regions);
        EXPECT_EQ(count, c.first + c.second);
        EXPECT_EQ(regions.frames[0], c.first);
        EXPECT_EQ(regions.frames[1], c.second);
        std::vector<uint8_t> seen(regions.data[0], regions.data[0] + (size_t)regions.frames[0] * framebytes);
        seen.insert(seen.end(), regions.data[1], regions.data[1] + (size_t)regions.frames[1] * framebytes);
        EXPECT_EQ(seen, frames(count, 100));
        ringadvance(ring, count);
        EXPECT_EQ(ring.fill, c.stored - count);
        EXPECT_EQ(read(ring, ring.fill), frames(c.stored - count, 100 + count));
        ringreplace(ring, 0, 0);
    }
}

// Frames put back in front come out first, in order, also across the ring's
// start.
TEST(RingBuffer, UnreadFramesComeOutFirst)
{
    for (int32_t readfrom : {0, 2, 8}) {
        SCOPED_TRACE(readfrom);
        ringbuffer ring;
        ringreplace(ring, 10, framebytes);
        ringwrite(ring, frames(readfrom, 0).data(), readfrom);
        ringadvance(ring, readfrom);
        ringwrite(ring, frames(4, 50).data(), 4);
        ringunread(ring, frames(3, 47).data(), 3);
        EXPECT_EQ(ring.fill, 7);
        EXPECT_EQ(read(ring, 7), frames(7, 47));
        ringreplace(ring, 0, 0);
    }
}

// A write that does not fit drops the oldest stored frames; one larger than
// the ring keeps only its own newest frames.
TEST(RingBuffer, OverflowKeepsTheNewest)
{
    ringbuffer ring;
    ringreplace(ring, 8, framebytes);
    ringwrite(ring, frames(6, 0).data(), 6);
    EXPECT_EQ(ringwritenewest(ring, frames(5, 6).data(), 5), 3);
    EXPECT_EQ(ring.fill, 8);
    EXPECT_EQ(read(ring, 2), frames(2, 3));
    EXPECT_EQ(ringwritenewest(ring, frames(20, 11).data(), 20), 18);
    EXPECT_EQ(ring.fill, 8);
    EXPECT_EQ(read(ring, 8), frames(8, 23));
    EXPECT_EQ(ringwritenewest(ring, frames(3, 0).data(), 3), 0);
    EXPECT_EQ(ring.fill, 3);
    ringreplace(ring, 0, 0);
}

TEST(RingBuffer, NothingMovesForNoFrames)
{
    ringbuffer ring;
    ringwrite(ring, nullptr, 0); // a ring without buffers takes nothing
    ringread(ring, nullptr, 0);
    ringregions regions;
    EXPECT_EQ(ringreadregions(ring, 5, regions), 0);
    EXPECT_EQ(ring.fill, 0);
}

} // namespace
