// Captured frames turned into the host's frames at a ratio slightly off 1
// (captured frames consumed per host frame), through speexdsp's resampler.
// Its state is made where the capture buffers are (start, setformat) and
// replaced with them under the capture mutex; the mix pass only uses it.
#ifndef MICBLENDER_RESAMPLER_H
#define MICBLENDER_RESAMPLER_H

#include <cstdint>
#include <portaudio.h>
#include <speex/speex_resampler.h>

#include "plugin/ringbuffer.h"

// The resampler works in 16-bit samples; 8-bit formats pass through these
// staging blocks.
enum
{
    resamplerblockframes = 256,
    resamplermaxchannels = 8
};

struct resampler
{
    SpeexResamplerState *state = nullptr; // null: no compensation for this stream
    PaSampleFormat format = 0;
    int32_t channels = 0;
    int32_t framebytes = 0;
    int32_t reach = 0;        // frames the filter reads on each side of an output frame
    int16_t *input = nullptr; // staging, resamplerblockframes frames each
    int16_t *output = nullptr;
    uint8_t *history = nullptr; // the last reach frames that went out unresampled
    uint32_t ratio = 0;         // applied ratio in units of 1 / resamplerunit
    bool active = false;        // primed: the frames go through it

    ~resampler();
};

// The fixed denominator of the applied ratio: steps of 15 parts per million.
// speexdsp rescales its phase by the new denominator over the old in 32 bits,
// so both must stay below 2^16.
const uint32_t resamplerunit = 1u << 16;

// [main-thread, under the capture mutex] Frees the old state and makes one
// for the format (paInt8, paInt16 or paUInt8) and channel count; any other
// format or count, or a failed allocation, leaves no state.
void resamplerreplace(resampler &r, PaSampleFormat format, int32_t channels);

// [audio-thread] Keeps the newest of count frames that went out unresampled:
// a start picks up from them without a seam.
void resamplerremember(resampler &r, const uint8_t *frames, int32_t count);

// [audio-thread] Starts resampling where the unresampled frames ended: primes
// the filter with them and the ring's next frames at ratio 1. False when the
// ring holds fewer than reach frames (nothing is taken then).
bool resamplerstart(resampler &r, ringbuffer &ring);

// [audio-thread] Applies a ratio (captured frames per host frame, kept
// within 1 +- 0.5%).
void resamplerratio(resampler &r, double ratio);

// [audio-thread] Makes up to frames host frames from the ring into out (the
// stream's format), taking whole frames from it. Answers the frames made:
// fewer when the ring runs short.
int32_t resample(resampler &r, ringbuffer &ring, uint8_t *out, int32_t frames);

#endif
