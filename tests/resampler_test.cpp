// The resampler over a ring of captured frames: it consumes captured frames
// at the ratio asked, starts where the unresampled frames ended without a
// seam, and keeps a tone's level and purity in every sample format.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/audio/resampler.h"
#include "tests/fixtures/signal.h"

namespace {

const double pi = 3.14159265358979323846;
const int channels = 2;

struct formatcase
{
    const char *name;
    PaSampleFormat format;
    int width;
    double full; // the format's full scale
};
const formatcase formats[] = {
    {"s16", paInt16, 2, 32768}, {"s8", paInt8, 1, 128}, {"u8", paUInt8, 1, 128}};

void PrintTo(const formatcase &f, std::ostream *out)
{
    *out << f.name;
}

// Frames of a sine at frequency (cycles per frame) from frame first on, in
// the format; u8 is offset by 128.
std::vector<uint8_t> tone(const formatcase &f, double frequency, double amplitude, long first,
                          int frames)
{
    std::vector<uint8_t> bytes((size_t)frames * channels * f.width);
    for (int n = 0; n < frames; n++)
        for (int c = 0; c < channels; c++) {
            long value = lround(amplitude * (f.full - 1) * sin(2 * pi * frequency * (first + n)));
            size_t at = ((size_t)n * channels + c) * f.width;
            if (f.format == paInt16) {
                bytes[at] = (uint8_t)(value & 0xff);
                bytes[at + 1] = (uint8_t)((value >> 8) & 0xff);
            } else {
                bytes[at] = (uint8_t)(f.format == paUInt8 ? value + 128 : value);
            }
        }
    return bytes;
}

double sample(const formatcase &f, const std::vector<uint8_t> &bytes, size_t frame)
{
    size_t at = frame * channels * f.width;
    if (f.format == paInt16)
        return (int16_t)(bytes[at] | bytes[at + 1] << 8) / f.full;
    return (f.format == paUInt8 ? bytes[at] - 128 : (int8_t)bytes[at]) / f.full;
}

class Resampling : public testing::TestWithParam<formatcase>
{
protected:
    void SetUp() override
    {
        const formatcase &f = GetParam();
        framebytes = channels * f.width;
        resamplerreplace(r, f.format, channels);
        ASSERT_NE(r.state, nullptr);
        ringreplace(ring, 64 * 1024, framebytes);
    }
    void TearDown() override { ringreplace(ring, 0, 0); }

    // Keeps the ring filled with the tone, from frame next on.
    void topup(double frequency, double amplitude)
    {
        int room = ring.size - ring.fill;
        std::vector<uint8_t> bytes = tone(GetParam(), frequency, amplitude, next, room);
        ringwrite(ring, bytes.data(), room);
        next += room;
    }

    resampler r;
    ringbuffer ring;
    int framebytes = 0;
    long next = 0; // the next frame of the tone to go into the ring
};

// Frames played without resampling, then the resampler started: the sound
// goes on as one tone (no seam), and from then on the ring gives up frames
// at the ratio asked.
TEST_P(Resampling, StartsWithoutASeamAndConsumesAtTheRatio)
{
    const formatcase &f = GetParam();
    const double frequency = 997.0 / 44100, amplitude = 0.9;
    const int pass = 512;
    for (double ratio : {0.995, 0.998, 1.0005, 1.002, 1.005}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        resamplerreplace(r, f.format, channels);
        ringreplace(ring, ring.size, framebytes);
        next = 0;
        topup(frequency, amplitude);
        std::vector<double> out;
        std::vector<uint8_t> buffer((size_t)pass * framebytes);
        for (int i = 0; i < 4; i++) { // unresampled passes
            ringread(ring, buffer.data(), pass);
            resamplerremember(r, buffer.data(), pass);
            for (int n = 0; n < pass; n++)
                out.push_back(sample(f, buffer, n));
        }
        ASSERT_TRUE(resamplerstart(r, ring));
        long taken = 0;
        const int passes = 400, unchanged = 2;
        for (int i = 0; i < unchanged + passes; i++) {
            if (i == unchanged) { // the first passes keep ratio 1
                resamplerratio(r, ratio);
                taken = next - ring.fill;
            }
            topup(frequency, amplitude);
            ASSERT_EQ(resample(r, ring, buffer.data(), pass), pass);
            for (int n = 0; n < pass; n++)
                out.push_back(sample(f, buffer, n));
        }
        long consumed = next - ring.fill - taken;
        // The ratio applied is the nearest step of the fixed denominator.
        double applied = (double)r.ratio / resamplerunit;
        EXPECT_NEAR(applied, ratio, 0.5 / resamplerunit);
        // within the frames the filter holds
        EXPECT_NEAR((double)consumed / (passes * pass), applied, 2.0 / (passes * pass));

        // Across the start: the frames before and after it fit one sine of
        // the unresampled frequency with the format's own noise.
        double noise = f.format == paInt16 ? -80 : -35;
        sinefit across = fitsine(out, 4 * pass - 256, 512, frequency, 0.001);
        EXPECT_LT(across.residual, noise);
        // Once running, the tone is the captured one at the ratio times its
        // frequency, its level kept within 0.1 dB.
        sinefit running = fitsine(out, out.size() - 8192, 8192, frequency * applied, 0.0002);
        EXPECT_NEAR(running.frequency, frequency * applied, 1e-7);
        EXPECT_NEAR(20 * log10(running.amplitude / amplitude), 0, 0.1);
        EXPECT_LT(running.residual, noise);
    }
}

// A ratio that moves around 1, step by step, keeps the tone whole: no
// step may jump its phase (speexdsp truncates it when a ratio reduces to
// 1/1).
TEST_P(Resampling, GlidesAroundOneWithoutBreaks)
{
    const formatcase &f = GetParam();
    const double frequency = 997.0 / 44100, amplitude = 0.9;
    const int pass = 441;
    topup(frequency, amplitude);
    ASSERT_TRUE(resamplerstart(r, ring));
    const double ratios[] = {1.0, 0.99998, 1.00003, 1.0, 0.99997, 1.00002};
    std::vector<uint8_t> buffer((size_t)pass * framebytes);
    std::vector<double> out;
    for (int i = 0; i < 300; i++) {
        resamplerratio(r, ratios[i % 6]);
        EXPECT_NE(r.ratio, resamplerunit) << "pass " << i;
        topup(frequency, amplitude);
        ASSERT_EQ(resample(r, ring, buffer.data(), pass), pass);
        for (int n = 0; n < pass; n++)
            out.push_back(sample(f, buffer, n));
    }
    EXPECT_TRUE(tonebreaks(out, pass, frequency, 0.01 * frequency, amplitude, pass).empty());
}

// When the ring runs short, what there is goes through: whole frames only.
TEST_P(Resampling, RunsShortOnAnEmptyRing)
{
    const formatcase &f = GetParam();
    topup(0.01, 0.5);
    std::vector<uint8_t> buffer(4096 * framebytes);
    ASSERT_TRUE(resamplerstart(r, ring));
    resamplerratio(r, 1.003);
    ringreplace(ring, ring.size, framebytes);
    std::vector<uint8_t> few = tone(f, 0.01, 0.5, 0, 100);
    ringwrite(ring, few.data(), 100);
    int32_t made = resample(r, ring, buffer.data(), 4096);
    EXPECT_GT(made, 50);
    EXPECT_LE(made, 100 + r.reach);
    EXPECT_EQ(ring.fill, 0) << "the filter holds what it has not yet used";
}

// Resampling at a ratio off 1, then heading for a whole frame of phase and
// stopping there: the frames inside the filter go back to the ring, and the
// frames read from it unresampled go on as one tone with the ones made
// before (no seam, no frame lost or repeated).
TEST_P(Resampling, EndsAtAWholePhaseWithoutASeam)
{
    const formatcase &f = GetParam();
    const double frequency = 997.0 / 44100, amplitude = 0.9;
    const int pass = 512;
    for (double ratio : {0.997, 1.0004, 1.004}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        resamplerreplace(r, f.format, channels);
        ringreplace(ring, ring.size, framebytes);
        next = 0;
        topup(frequency, amplitude);
        ASSERT_TRUE(resamplerstart(r, ring));
        resamplerratio(r, ratio);
        std::vector<uint8_t> buffer((size_t)pass * framebytes);
        std::vector<double> out;
        auto keep = [&](int frames) {
            for (int n = 0; n < frames; n++)
                out.push_back(sample(f, buffer, n));
        };
        for (int i = 0; i < 20; i++) {
            topup(frequency, amplitude);
            ASSERT_EQ(resample(r, ring, buffer.data(), pass), pass);
            keep(pass);
        }
        int32_t before = resamplertowhole(r);
        ASSERT_LE(before, (int32_t)resamplerunit / 2);
        while (before > 0) {
            int32_t frames = before < pass ? before : pass;
            topup(frequency, amplitude);
            ASSERT_EQ(resample(r, ring, buffer.data(), frames), frames);
            keep(frames);
            before = resamplertowhole(r);
        }
        size_t stop = out.size();
        int32_t held = resamplerheld(r), stored = ring.fill;
        EXPECT_GT(held, 0);
        ASSERT_TRUE(resamplerstop(r, ring));
        EXPECT_FALSE(r.active);
        EXPECT_EQ(ring.fill, stored + held) << "the filter's frames back in the ring";
        for (int i = 0; i < 4; i++) {
            ringread(ring, buffer.data(), pass);
            keep(pass);
        }
        double noise = f.format == paInt16 ? -80 : -35;
        sinefit across = fitsine(out, stop - 256, 512, frequency, 0.001);
        EXPECT_LT(across.residual, noise) << "across the stop";
        EXPECT_NEAR(20 * log10(across.amplitude / amplitude), 0, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Resampling, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<formatcase> &info) {
                             return info.param.name;
                         });

// Formats and channel counts the resampler does not take leave it without
// state: those streams go by the formula alone.
TEST(ResamplerState, OnlyForTheHostFormats)
{
    resampler r;
    const struct
    {
        PaSampleFormat format;
        int channels;
        bool made;
    } cases[] = {{paInt16, 1, true},  {paUInt8, 8, true},    {paInt16, 0, false},
                 {paInt16, 9, false}, {paFloat32, 2, false}, {0, 2, false}};
    for (const auto &c : cases) {
        resamplerreplace(r, c.format, c.channels);
        EXPECT_EQ(r.state != nullptr, c.made) << c.format << " " << c.channels;
        EXPECT_FALSE(r.active);
    }
    ringbuffer empty;
    EXPECT_FALSE(resamplerstart(r, empty));
}

} // namespace
