// The device's frames turned into the host's on their way into the ring:
// channels mapped byte for byte (one to all, pairs repeated, the first ones
// of more), rates converted at the fixed ratio with the tone's level and
// pitch kept, in each sample format; a full ring keeps the newest frames.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "plugin/audio/conversion.h"
#include "tests/fixtures/signal.h"

namespace {

const double pi = 3.14159265358979323846;

struct formatcase
{
    PaSampleFormat format;
    int bytes;
    int silence;
};

const formatcase formats[] = {{paInt16, 2, 0}, {paInt8, 1, 0}, {paUInt8, 1, 128}};

// All the frames stored, in order.
std::vector<uint8_t> stored(const ringbuffer &ring)
{
    std::vector<uint8_t> bytes((size_t)ring.fill * ring.framebytes);
    ringregions regions;
    int32_t count = ringreadregions(ring, ring.fill, regions);
    EXPECT_EQ(count, ring.fill);
    size_t at = 0;
    for (int i = 0; i < 2; i++) {
        size_t length = (size_t)regions.frames[i] * ring.framebytes;
        std::copy(regions.data[i], regions.data[i] + length, bytes.begin() + at);
        at += length;
    }
    return bytes;
}

struct mapcase
{
    int device, host;
    std::vector<int> map; // the device channel each host channel takes
};

TEST(Conversion, ChannelsAreMappedByteForByte)
{
    const mapcase cases[] = {
        {1, 2, {0, 0}}, {1, 6, {0, 0, 0, 0, 0, 0}}, {2, 4, {0, 1, 0, 1}},
        {2, 6, {0, 1, 0, 1, 0, 1}}, {4, 2, {0, 1}}, {6, 1, {0}},
    };
    std::mt19937 random(7);
    for (const formatcase &f : formats) {
        for (const mapcase &m : cases) {
            SCOPED_TRACE(std::to_string(m.device) + " to " + std::to_string(m.host) + " channels, " +
                         std::to_string(f.bytes) + "-byte samples");
            conversion c;
            conversionreplace(c, f.format, m.device, 44100, m.host, 44100);
            ASSERT_TRUE(c.needed && c.ready);
            const int frames = 700; // past one block, not a whole number of them
            std::vector<uint8_t> input((size_t)frames * m.device * f.bytes);
            for (uint8_t &b : input)
                b = (uint8_t)random();
            ringbuffer ring;
            ringreplace(ring, 1000, m.host * f.bytes);
            int32_t dropped = -1;
            EXPECT_EQ(conversionwrite(c, ring, input.data(), frames, dropped), frames);
            EXPECT_EQ(dropped, 0);
            std::vector<uint8_t> expected;
            for (int frame = 0; frame < frames; frame++)
                for (int channel = 0; channel < m.host; channel++)
                    for (int b = 0; b < f.bytes; b++)
                        expected.push_back(input[((size_t)frame * m.device + m.map[channel]) * f.bytes + b]);
            EXPECT_EQ(stored(ring), expected);
            ringreplace(ring, 0, 0);
        }
    }
}

// The stored frames of channel as full-scale samples.
std::vector<double> samples(const std::vector<uint8_t> &bytes, const formatcase &f, int channels, int channel)
{
    std::vector<double> x;
    size_t step = (size_t)channels * f.bytes;
    for (size_t at = (size_t)channel * f.bytes; at + f.bytes <= bytes.size(); at += step) {
        if (f.bytes == 2)
            x.push_back((int16_t)(bytes[at] | bytes[at + 1] << 8) / 32768.0);
        else
            x.push_back((f.format == paInt8 ? (int8_t)bytes[at] : bytes[at] - 128) / 128.0);
    }
    return x;
}

struct ratecase
{
    int device, host;
};

TEST(Conversion, RatesAreConvertedWithTheTonesLevelAndPitch)
{
    const ratecase cases[] = {{48000, 44100}, {44100, 48000}, {16000, 44100}, {96000, 22050}};
    const double tone = 1000, amplitude = 0.5;
    for (const formatcase &f : formats) {
        for (const ratecase &r : cases) {
            SCOPED_TRACE(std::to_string(r.device) + " Hz mono to " + std::to_string(r.host) + " Hz stereo, " +
                         std::to_string(f.bytes) + "-byte samples");
            conversion c;
            conversionreplace(c, f.format, 1, r.device, 2, r.host);
            ASSERT_TRUE(c.needed && c.ready);
            const int frames = r.device; // a second, in blocks as a device would give them
            std::vector<uint8_t> input((size_t)frames * f.bytes);
            for (int n = 0; n < frames; n++) {
                double v = amplitude * sin(2 * pi * tone * n / r.device);
                int s = f.bytes == 2 ? (int)lround(v * 32767) : (int)lround(v * 127) + f.silence;
                for (int b = 0; b < f.bytes; b++)
                    input[(size_t)n * f.bytes + b] = (uint8_t)(s >> (8 * b));
            }
            ringbuffer ring;
            ringreplace(ring, 2 * r.host, 2 * f.bytes);
            int32_t made = 0, dropped = 0;
            for (int at = 0; at < frames; at += 480) {
                int block = frames - at < 480 ? frames - at : 480;
                made += conversionwrite(c, ring, input.data() + (size_t)at * f.bytes, block, dropped);
                EXPECT_EQ(dropped, 0);
            }
            // the frames the filter still holds are short of a second
            EXPECT_NEAR(made, r.host, 128);
            std::vector<uint8_t> bytes = stored(ring);
            std::vector<double> left = samples(bytes, f, 2, 0), right = samples(bytes, f, 2, 1);
            EXPECT_EQ(left, right);
            size_t first = (size_t)r.host / 10, count = (size_t)r.host / 2;
            sinefit fit = fitsine(left, first, count, tone / r.host, 0.01 * tone / r.host);
            EXPECT_NEAR(decibels(fit.amplitude), decibels(amplitude), 0.1);
            EXPECT_NEAR(fit.frequency * r.host, tone, 0.1);
            EXPECT_LT(fit.residual, f.bytes == 2 ? -60 : -35);
            ringreplace(ring, 0, 0);
        }
    }
}

TEST(Conversion, AFullRingKeepsTheNewestAndCountsTheRest)
{
    conversion c;
    conversionreplace(c, paInt16, 1, 44100, 2, 44100);
    ringbuffer ring;
    ringreplace(ring, 300, 4);
    std::vector<int16_t> input(1000);
    for (size_t n = 0; n < input.size(); n++)
        input[n] = (int16_t)n;
    int32_t dropped = 0;
    EXPECT_EQ(conversionwrite(c, ring, (const uint8_t *)input.data(), 1000, dropped), 1000);
    EXPECT_EQ(dropped, 700);
    EXPECT_EQ(ring.fill, 300);
    std::vector<int16_t> stored(2 * 300);
    ringread(ring, (uint8_t *)stored.data(), 300);
    EXPECT_EQ(stored.front(), 700) << "the oldest frames made room";
    EXPECT_EQ(stored.back(), 999);
    ringreplace(ring, 0, 0);
}

TEST(Conversion, NothingWhereTheFormatsAgreeNothingStoredWhereItCannotConvert)
{
    conversion c;
    conversionreplace(c, paInt16, 2, 44100, 2, 44100);
    EXPECT_FALSE(c.needed);
    conversionreplace(c, paFloat32, 1, 48000, 2, 44100); // no format of the host's
    EXPECT_TRUE(c.needed);
    EXPECT_FALSE(c.ready);
    conversionreplace(c, paInt16, 1, 44100, conversionmaxchannels + 1, 44100);
    EXPECT_FALSE(c.ready);
    ringbuffer ring;
    ringreplace(ring, 100, 2 * (conversionmaxchannels + 1));
    std::vector<uint8_t> input(2 * 50);
    int32_t dropped = 0;
    EXPECT_EQ(conversionwrite(c, ring, input.data(), 50, dropped), 0);
    EXPECT_EQ(ring.fill, 0);
    ringreplace(ring, 0, 0);
}

} // namespace
