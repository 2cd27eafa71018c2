// The capture ring: writes and reads that reach the end continue at 0, and
// the fill stays within the size.
#include <gtest/gtest.h>

#include <numeric>

#include "plugin/ringbuffer.h"

namespace {

std::vector<uint8_t> sequence(int n, int first)
{
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), (uint8_t)first);
    return bytes;
}

TEST(RingBuffer, WrapsAroundInOrder)
{
    ringbuffer ring;
    ringreplace(ring, 10);
    ASSERT_EQ(ring.size, 10);
    std::vector<uint8_t> out(10);

    ringwrite(ring, sequence(7, 0).data(), 7);
    ringread(ring, out.data(), 5);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5), sequence(5, 0));
    ringwrite(ring, sequence(8, 7).data(), 8); // reaches the end, goes on at 0
    EXPECT_EQ(ring.writeposition, 5);
    EXPECT_EQ(ring.fill, 10);
    ringread(ring, out.data(), 10); // so does the read
    EXPECT_EQ(out, sequence(10, 5));
    EXPECT_EQ(ring.fill, 0);
    EXPECT_EQ(ring.readposition, 5);

    ringwrite(ring, sequence(5, 0).data(), 5);
    EXPECT_EQ(ring.writeposition, 0) << "a write ending at the end leaves the position at 0";
    ringreplace(ring, 0);
    EXPECT_EQ(ring.data, nullptr);
    EXPECT_EQ(ring.size | ring.fill | ring.readposition | ring.writeposition, 0);
}

TEST(RingBuffer, NothingMovesForNoBytes)
{
    ringbuffer ring;
    ringwrite(ring, nullptr, 0); // a ring without buffers takes nothing
    ringread(ring, nullptr, 0);
    EXPECT_EQ(ring.fill, 0);
}

} // namespace
