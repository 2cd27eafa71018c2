// Long random runs of string-tool operations against a std::string model,
// with several strings sharing blocks; under AddressSanitizer a double
// release or a write past a buffer ends the run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/fixtures/strtoolmodel.h"

namespace {

TEST(StrtoolDifferential, RandomRuns)
{
    for (unsigned seed = 1; seed <= 24; seed++) {
        std::mt19937 random(seed);
        std::vector<uint8_t> bytes(200000);
        for (auto &b : bytes)
            b = (uint8_t)random();
        strtoolmodel model;
        EXPECT_EQ(model.run(bytes.data(), bytes.size()), "") << "seed " << seed;
    }
}

} // namespace
