// speexdsp's resampler over the capture ring, in whole frames, with the
// host's sample formats converted to and from its 16-bit samples.
#include "plugin/resampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Filter quality 3: a 1 kHz tone comes through with its distortion and noise
// near -84 dB, at about half the cost of the higher settings.
enum
{
    resamplerquality = 3
};
const double maximumdeviation = 0.005;

resampler::~resampler()
{
    resamplerreplace(*this, 0, 0);
}

static int32_t samplebytes(PaSampleFormat format)
{
    return format == paInt16 ? 2 : 1;
}

static uint32_t ratiounits(double ratio)
{
    double low = 1 - maximumdeviation, high = 1 + maximumdeviation;
    ratio = ratio < low ? low : ratio > high ? high : ratio;
    return (uint32_t)lround(ratio * resamplerunit);
}

void resamplerreplace(resampler &r, PaSampleFormat format, int32_t channels)
{
    if (r.state)
        speex_resampler_destroy(r.state);
    free(r.input);
    free(r.output);
    free(r.history);
    r.state = nullptr;
    r.input = r.output = nullptr;
    r.history = nullptr;
    r.active = false;
    bool supported = format == paInt8 || format == paInt16 || format == paUInt8;
    if (!supported || channels < 1 || channels > resamplermaxchannels)
        return;
    // Made at the largest ratio, whose filter is the longest: later ratios
    // then never grow its tables in the mix pass.
    int error = 0;
    uint32_t largest = ratiounits(1 + maximumdeviation);
    SpeexResamplerState *state = speex_resampler_init_frac(
        channels, largest, resamplerunit, largest, resamplerunit, resamplerquality, &error);
    if (!state)
        return;
    r.format = format;
    r.channels = channels;
    r.framebytes = channels * samplebytes(format);
    r.reach = speex_resampler_get_input_latency(state);
    size_t block = (size_t)resamplerblockframes * channels * sizeof(int16_t);
    r.input = (int16_t *)malloc(block);
    r.output = (int16_t *)malloc(block);
    r.history = (uint8_t *)calloc(r.reach, r.framebytes);
    if (!r.input || !r.output || !r.history) {
        speex_resampler_destroy(state);
        resamplerreplace(r, 0, 0);
        return;
    }
    r.state = state;
    r.ratio = largest;
}

void resamplerremember(resampler &r, const uint8_t *frames, int32_t count)
{
    if (!r.state || count <= 0)
        return;
    int32_t keep = count < r.reach ? count : r.reach;
    size_t kept = (size_t)(r.reach - keep) * r.framebytes;
    memmove(r.history, r.history + (size_t)keep * r.framebytes, kept);
    memcpy(r.history + kept, frames + (size_t)(count - keep) * r.framebytes,
           (size_t)keep * r.framebytes);
}

static void toresampler(PaSampleFormat format, const uint8_t *src, int16_t *dst, int32_t samples)
{
    if (format == paInt16) {
        memcpy(dst, src, (size_t)samples * 2);
        return;
    }
    for (int32_t i = 0; i < samples; i++)
        dst[i] = (int16_t)(format == paInt8 ? (int8_t)src[i] * 256 : (src[i] - 128) * 256);
}

// Back to 8 bits rounded to the nearest step, within the format's range.
static void fromresampler(PaSampleFormat format, const int16_t *src, uint8_t *dst, int32_t samples)
{
    if (format == paInt16) {
        memcpy(dst, src, (size_t)samples * 2);
        return;
    }
    for (int32_t i = 0; i < samples; i++) {
        int value = (src[i] + 128) >> 8;
        value = value > 127 ? 127 : value;
        dst[i] = (uint8_t)(format == paInt8 ? value : value + 128);
    }
}

// Runs whole frames of src (count frames) through the filter into out
// (null: the frames made are discarded); count and the room are updated to
// the frames taken and made.
static void process(resampler &r, const uint8_t *src, uint32_t &count, uint8_t *out, uint32_t &room)
{
    toresampler(r.format, src, r.input, (int32_t)count * r.channels);
    speex_resampler_process_interleaved_int(r.state, r.input, &count, r.output, &room);
    if (out)
        fromresampler(r.format, r.output, out, (int32_t)room * r.channels);
}

// Makes frames host frames from the ring; the ratio bounds the input each
// block needs, so little is converted twice.
static int32_t drain(resampler &r, ringbuffer &ring, uint8_t *out, int32_t frames)
{
    int32_t made = 0;
    while (made < frames) {
        int32_t available = ringcontiguous(ring) / r.framebytes;
        int32_t room = frames - made < resamplerblockframes ? frames - made : resamplerblockframes;
        int32_t needed = (int32_t)((uint64_t)room * r.ratio / resamplerunit) + 2;
        needed = needed < resamplerblockframes ? needed : resamplerblockframes;
        uint32_t count = (uint32_t)(available < needed ? available : needed);
        uint32_t produced = (uint32_t)room;
        if (count == 0)
            break;
        process(r, ring.data + ring.readposition, count,
                out ? out + (size_t)made * r.framebytes : nullptr, produced);
        ringskip(ring, (int32_t)count * r.framebytes);
        made += (int32_t)produced;
        if (count == 0 && produced == 0)
            break;
    }
    return made;
}

// With the filter reset and its leading zeros skipped, output frame k is
// centred on input frame k. The remembered frames go in first; the reach
// frames made from them are discarded, so the next frame made is centred on
// the ring's first frame, with the whole filter over real sound.
bool resamplerstart(resampler &r, ringbuffer &ring)
{
    if (!r.state || ring.fill / r.framebytes < 2 * r.reach)
        return false;
    speex_resampler_set_rate_frac(r.state, resamplerunit, resamplerunit, resamplerunit,
                                  resamplerunit);
    r.ratio = resamplerunit;
    speex_resampler_reset_mem(r.state);
    speex_resampler_skip_zeros(r.state);
    uint32_t count = (uint32_t)r.reach, room = resamplerblockframes;
    process(r, r.history, count, nullptr, room);
    drain(r, ring, nullptr, r.reach);
    r.active = true;
    return true;
}

// Never exactly 1 once running: speexdsp reduces the ratio to 1/1 then and
// truncates its phase to the new denominator, a jump of up to a frame.
void resamplerratio(resampler &r, double ratio)
{
    uint32_t units = ratiounits(ratio);
    if (units == resamplerunit)
        units += ratio < 1 ? -1 : 1;
    if (!r.state || units == r.ratio)
        return;
    if (speex_resampler_set_rate_frac(r.state, units, resamplerunit, units, resamplerunit) ==
        RESAMPLER_ERR_SUCCESS)
        r.ratio = units;
}

int32_t resample(resampler &r, ringbuffer &ring, uint8_t *out, int32_t frames)
{
    if (!r.state || !r.active)
        return 0;
    return drain(r, ring, out, frames);
}
