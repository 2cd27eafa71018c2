// speexdsp's resampler over the capture ring, in whole frames, with the
// host's sample formats converted to and from its 16-bit samples, and its
// phase followed as speexdsp keeps it.
#include "plugin/audio/resampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plugin/audio/samples16.h"

resampler::~resampler()
{
    resamplerreplace(*this, 0, 0);
}

static uint32_t ratiounits(double ratio)
{
    double low = 1 - resamplerlimit, high = 1 + resamplerlimit;
    ratio = ratio < low ? low : ratio > high ? high : ratio;
    return (uint32_t)lround(ratio * resamplerunit);
}

static uint32_t gcd(uint32_t a, uint32_t b)
{
    while (b != 0) {
        uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Sets speexdsp's ratio and rescales the phase to its new denominator the
// way speexdsp does (truncating), so that the two keep the same phase.
static bool setunits(resampler &r, uint32_t units)
{
    if (speex_resampler_set_rate_frac(r.state, units, resamplerunit, units, resamplerunit) !=
        RESAMPLER_ERR_SUCCESS)
        return false;
    uint32_t denominator = resamplerunit / gcd(units, resamplerunit);
    r.phase = (uint32_t)((uint64_t)r.phase * denominator / r.denominator);
    if (r.phase >= denominator)
        r.phase = denominator - 1;
    r.denominator = denominator;
    r.ratio = units;
    return true;
}

// The phase after count frames made at the ratio: each advances it by the
// ratio, whole frames carried into made.
static void advance(resampler &r, uint32_t count)
{
    uint32_t numerator = r.ratio / (resamplerunit / r.denominator);
    uint64_t whole = numerator / r.denominator, part = numerator % r.denominator;
    uint64_t phase = r.phase + part * count;
    r.made += (int64_t)(whole * count + phase / r.denominator);
    r.phase = (uint32_t)(phase % r.denominator);
}

void resamplerreplace(resampler &r, PaSampleFormat format, int32_t channels)
{
    if (r.state)
        speex_resampler_destroy(r.state);
    free(r.input);
    free(r.output);
    free(r.recent);
    r.state = nullptr;
    r.input = r.output = nullptr;
    r.recent = nullptr;
    r.recentframes = 0;
    r.made = r.fed = 0;
    r.phase = 0;
    r.denominator = 1;
    r.active = false;
    bool supported = format == paInt8 || format == paInt16 || format == paUInt8;
    if (!supported || channels < 1 || channels > resamplermaxchannels)
        return;
    // Made at the largest ratio, whose filter is the longest: later ratios
    // then never grow its tables in the mix pass.
    int error = 0;
    uint32_t largest = ratiounits(1 + resamplerlimit);
    SpeexResamplerState *state = speex_resampler_init_frac(
        channels, largest, resamplerunit, largest, resamplerunit, resamplerquality, &error);
    if (!state)
        return;
    r.format = format;
    r.channels = channels;
    r.framebytes = channels * samples16bytes(format);
    r.reach = speex_resampler_get_input_latency(state);
    r.recentframes = r.reach + resamplerblockframes;
    size_t block = (size_t)resamplerblockframes * channels * sizeof(int16_t);
    r.input = (int16_t *)malloc(block);
    r.output = (int16_t *)malloc(block);
    r.recent = (uint8_t *)calloc(r.recentframes, r.framebytes);
    if (!r.input || !r.output || !r.recent) {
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
    int32_t keep = count < r.recentframes ? count : r.recentframes;
    size_t kept = (size_t)(r.recentframes - keep) * r.framebytes;
    memmove(r.recent, r.recent + (size_t)keep * r.framebytes, kept);
    memcpy(r.recent + kept, frames + (size_t)(count - keep) * r.framebytes, (size_t)keep * r.framebytes);
}

// Runs whole frames of src (count frames) through the filter into out
// (null: the frames made are discarded); count and the room are updated to
// the frames taken and made.
static void process(resampler &r, const uint8_t *src, uint32_t &count, uint8_t *out, uint32_t &room)
{
    tosamples16(r.format, src, r.input, (int32_t)count * r.channels);
    speex_resampler_process_interleaved_int(r.state, r.input, &count, r.output, &room);
    if (out)
        fromsamples16(r.format, r.output, out, (int32_t)room * r.channels);
    r.fed += count;
    advance(r, room);
}

// Makes frames host frames from the ring; the ratio bounds the input each
// block needs, so little is converted twice.
static int32_t drain(resampler &r, ringbuffer &ring, uint8_t *out, int32_t frames)
{
    int32_t made = 0;
    while (made < frames) {
        int32_t room = frames - made < resamplerblockframes ? frames - made : resamplerblockframes;
        int32_t needed = (int32_t)((uint64_t)room * r.ratio / resamplerunit) + 2;
        needed = needed < resamplerblockframes ? needed : resamplerblockframes;
        ringregions regions;
        ringreadregions(ring, needed, regions);
        uint32_t count = (uint32_t)regions.frames[0], produced = (uint32_t)room;
        if (count == 0)
            break;
        process(r, regions.data[0], count, out ? out + (size_t)made * r.framebytes : nullptr, produced);
        resamplerremember(r, regions.data[0], (int32_t)count);
        ringadvance(ring, (int32_t)count);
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
    if (!r.state || ring.fill < 2 * r.reach)
        return false;
    speex_resampler_set_rate_frac(r.state, resamplerunit, resamplerunit, resamplerunit,
                                  resamplerunit);
    r.ratio = resamplerunit;
    r.denominator = 1;
    r.phase = 0;
    r.made = r.fed = 0;
    speex_resampler_reset_mem(r.state);
    speex_resampler_skip_zeros(r.state);
    uint32_t count = (uint32_t)r.reach, room = resamplerblockframes;
    const uint8_t *history = r.recent + (size_t)(r.recentframes - r.reach) * r.framebytes;
    process(r, history, count, nullptr, room);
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
    if (r.state && units != r.ratio)
        setunits(r, units);
}

int32_t resample(resampler &r, ringbuffer &ring, uint8_t *out, int32_t frames)
{
    if (!r.state || !r.active)
        return 0;
    return drain(r, ring, out, frames);
}

int32_t resamplerheld(const resampler &r)
{
    return r.active ? (int32_t)(r.fed - r.made) : 0;
}

// At one step below 1 each frame made takes the phase one step back, at one
// step above one step on: the nearer way reaches a whole frame within half
// a denominator of frames.
int32_t resamplertowhole(resampler &r)
{
    if (!r.active || r.phase == 0)
        return 0;
    bool below = r.ratio == resamplerunit - 1, above = r.ratio == resamplerunit + 1;
    if (!below && !above) {
        uint32_t phase = (uint32_t)((uint64_t)r.phase * resamplerunit / r.denominator);
        below = phase <= resamplerunit / 2;
        if (!setunits(r, below ? resamplerunit - 1 : resamplerunit + 1))
            return resamplerunit;
        if (r.phase == 0)
            return 0;
    }
    return (int32_t)(below ? r.phase : r.denominator - r.phase);
}

bool resamplerstop(resampler &r, ringbuffer &ring)
{
    int32_t held = resamplerheld(r);
    if (!r.active || r.phase != 0 || held < 0 || held > r.recentframes || held > ring.size - ring.fill)
        return false;
    ringunread(ring, r.recent + (size_t)(r.recentframes - held) * r.framebytes, held);
    r.active = false;
    return true;
}
