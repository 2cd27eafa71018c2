// The generator against the standard library's reference MT19937, its
// seeding from the clock, and the processor count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.h"
#include "shared/random.h"

namespace {

TEST(Random, MatchesReferenceSequence)
{
    // 10,000 draws cross the wrap of the state index from 623 to 0 many times.
    const uint32_t seeds[] = {5489, 1, 0, 42, 19650218, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        std::mt19937 reference(seed);
        seedrandom(seed);
        for (int i = 0; i < 10000; i++)
            ASSERT_EQ(randomword(), reference()) << "draw " << i;
    }
}

TEST(Random, KnownValues)
{
    seedrandom(5489);
    EXPECT_EQ(randomword(), 3499211612u);
    EXPECT_EQ(randomword(), 581869302u);
    EXPECT_EQ(randomword(), 3890346734u);
    for (int i = 4; i < 10000; i++)
        randomword();
    EXPECT_EQ(randomword(), 4123659995u) << "the 10,000th draw of the default seed";

    seedrandom(1);
    EXPECT_EQ(randomword(), 1791095845u);
}

TEST(Random, ReseedingRestarts)
{
    seedrandom(77);
    uint32_t first = randomword();
    uint32_t second = randomword();
    for (int i = 0; i < 1000; i++)
        randomword();
    seedrandom(77);
    EXPECT_EQ(randomword(), first);
    EXPECT_EQ(randomword(), second);
}

// The generator's state is process-wide and any earlier test may have seeded
// it, so the unseeded draw runs in a freshly started copy of this program.
void drawunseeded()
{
    int64_t before = platformtime();
    uint32_t first = randomword();
    uint32_t second = randomword();
    int64_t after = platformtime();
    for (int64_t t = before; t <= after; t++) {
        std::mt19937 reference((uint32_t)t + 5489u);
        if (reference() == first && reference() == second)
            exit(0);
    }
    fprintf(stderr, "unseeded draw %u matches no clock reading in %lld..%lld\n", first,
            (long long)before, (long long)after);
    exit(1);
}

TEST(Random, UnseededDrawSeedsFromTheClock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(drawunseeded(), testing::ExitedWithCode(0), "");
}

// The machine's logical processors by other means than the library's; the
// standard library's count follows the process's CPU affinity on Windows.
int machineprocessors()
{
#ifdef _WIN32
    return (int)GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
#else
    std::ifstream in("/proc/cpuinfo");
    int count = 0;
    std::string line;
    while (std::getline(in, line))
        count += line.compare(0, 9, "processor") == 0;
    return count;
#endif
}

TEST(Random, ProcessorCount)
{
    int count = processorcount();
    EXPECT_GE(count, 1);
    int machine = machineprocessors();
    ASSERT_GT(machine, 0) << "the test cannot count the processors here";
    EXPECT_EQ(count, machine) << "the machine's count, whatever the process's CPU affinity";
}

} // namespace
