// The blend kernels against the formula: worked examples, then every kernel
// the processor has over random buffers and random settings, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "plugin/audio/blend.h"
#include "plugin/audio/sampleformats.h"
#include "plugin/face/settings.h"
#include "tests/fixtures/blendreference.h"

namespace {

// Turns one set of test values into the gains a kernel takes, by writing them into the global
// settings and letting currentgains() derive the result. All three are put back to 1 before
// returning, so one case's values don't leak into the next call.
blendgains gainsfor(const blendsettings &s)
{
    settings.mixratio = s.mixratio;
    settings.srcgain = s.srcgain;
    settings.mixgain = s.mixgain;
    blendgains gains = currentgains();
    settings.mixratio = settings.srcgain = settings.mixgain = 1.0f;
    return gains;
}

// One row of the table: x is the captured sample and y the host's, as the rows with a mixratio of
// 0 and 2 show. An empty {} leaves the settings at their defaults.
struct example
{
    int format, x, y;
    blendsettings settings;
    int result;
};

TEST(BlendSample, WorkedExamples)
{
    // Both samples are halved before any gain. In the first row -3 / 2 is -1 and 5 / 2 is 2,
    // giving 1. In the third the last setting doubles the captured half: 15000 * 2 + 15000 =
    // 45000, clamped to 32767.
    const example examples[] = {
        {hostformats8, -3, 5, {}, 1},
        {hostformatu8, 255, 1, {}, 127},
        {hostformats16, 30000, 30000, {1, 1, 2}, 32767}, // saturates instead of wrapping to -20536
        {hostformats16, -30000, -30000, {1, 1, 2}, -32768},
        {hostformats8, 127, 127, {2, 1, 2}, 127},
        {hostformats8, -128, -128, {2, 2, 2}, -128},
        {hostformats8, -3, 7, {0, 1, 1}, 6},         // only the host's sound, made even toward zero
        {hostformats8, -7, 100, {2, 1, 1}, -6},      // only the captured sound
        {hostformatu8, 128, 128, {1, 1, 0.5f}, 128}, // silence stays silence off unit gain
        {hostformatu8, 0, 0, {1, 1, 0.5f}, 32},      // -64 * 0.5 - 64 + 128
        {hostformatu8, 255, 255, {1, 2, 2}, 255},
        {hostformatu8, 0, 0, {1, 2, 2}, 0},
        {hostformats16, -3, -3, {1, 1, 1.5f}, -2}, // -1 * 1.5 truncates to -1
    };
    for (const example &e : examples)
        EXPECT_EQ(blendsample(e.format, e.x, e.y, e.settings), e.result)
            << e.format << ": " << e.x << ", " << e.y;
}

// Covers all 65536 pairs in each 8-bit format. Signed halves lie in -64..63 and unsigned ones in
// 0..127, so no sum can leave the sample's range.
TEST(BlendSample, UnitGainUsesTheHalvesUnsaturated)
{
    for (int x = -128; x < 128; x++)
        for (int y = -128; y < 128; y++)
            ASSERT_EQ(blendsample(hostformats8, x, y, {}), x / 2 + y / 2);
    // Each half loses its low bit before the addition, so 1 and 1 give 0, not 1.
    for (int x = 0; x < 256; x++)
        for (int y = 0; y < 256; y++)
            ASSERT_EQ(blendsample(hostformatu8, x, y, {}), (x >> 1) + (y >> 1));
}

typedef void (*kernel)(PaSampleFormat, const uint8_t *, uint8_t *, int32_t, const blendgains &);

// The AVX entries are added only where the processor reports them, since running those
// instructions elsewhere would crash the test.
std::vector<std::pair<const char *, kernel>> kernels()
{
    std::vector<std::pair<const char *, kernel>> found = {{"baseline", blendbaseline}, {"dispatch", blend}};
    if (haveavx2())
        found.push_back({"avx2", blendavx2});
    if (haveavx512())
        found.push_back({"avx512", blendavx512});
    return found;
}

blendsettings randomsettings(std::mt19937 &random)
{
    // A quarter of the draws are exactly 1, so unit gain turns up among the random mixes too.
    auto pick = [&random]() {
        switch (random() % 4) {
        case 0: return 1.0f;
        case 1: return (float)(random() % 201) / 100.0f; // what setvar stores
        default: return std::uniform_real_distribution<float>(0.0f, 2.0f)(random);
        }
    };
    blendsettings s;
    s.mixratio = pick();
    s.srcgain = pick();
    s.mixgain = pick();
    return s;
}

TEST(BlendKernels, MatchTheFormulaByteForByte)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(20);
    for (auto [name, run] : kernels())
        for (const sampleformat &f : sampleformats)
            for (int round = 0; round < 300; round++) {
                int format = f.code, width = f.bytes;
                blendsettings s = round == 0 ? blendsettings() : randomsettings(random);
                // The first hundred rounds step through every length from 0 to 99, which exercises
                // the leftovers after whole vectors; later ones reach 4999.
                int count = round < 100 ? round : (int)(random() % 5000);
                int offset = (int)(random() % 3); // host buffers may start anywhere
                std::vector<uint8_t> captured(count * width), hostspace(count * width + offset);
                for (uint8_t &b : captured)
                    b = (uint8_t)random();
                for (uint8_t &b : hostspace)
                    b = (uint8_t)random();
                // Copied before the run, because the kernel overwrites the host's buffer in place.
                std::vector<uint8_t> host(hostspace.begin() + offset, hostspace.end());
                std::vector<uint8_t> expected = blendbuffers(format, captured, host, s);
                run(kernelformat(format), captured.data(), hostspace.data() + offset, count, gainsfor(s));
                ASSERT_EQ(std::vector<uint8_t>(hostspace.begin() + offset, hostspace.end()), expected)
                    << name << " format " << format << " count " << count << " mixratio " << s.mixratio
                    << " srcgain " << s.srcgain << " mixgain " << s.mixgain;
            }
}

TEST(BlendKernels, OtherFormatsWriteNothing)
{
    std::vector<uint8_t> captured(64, 1), host(64, 9);
    for (auto [name, run] : kernels()) {
        run(paFloat32, captured.data(), host.data(), 16, gainsfor({}));
        // Repeated off unit gain, so an unknown format is refused whichever gains come with it.
        run(0, captured.data(), host.data(), 16, gainsfor({1.5f, 1, 1}));
        EXPECT_EQ(host, std::vector<uint8_t>(64, 9)) << name;
    }
}

} // namespace
