// Captured frames turned into the host's frames at a ratio slightly off 1
// (captured frames consumed per host frame), through speexdsp's resampler.
// Its state is made where the capture buffers are (start, setformat) and
// replaced with them under the capture mutex; the mix pass only uses it.
//
// It keeps the filter's phase as speexdsp does (the position of the next
// frame it makes, in captured frames), so that it can start where
// unresampled frames ended and end where they go on: at a whole frame of
// phase, with the frames inside its filter handed back to the ring.
#ifndef MICBLENDER_RESAMPLER_H
#define MICBLENDER_RESAMPLER_H

#include <cstdint>
#include <portaudio.h>
#include <speex/speex_resampler.h>

#include "plugin/audio/ringbuffer.h"

// The resampler works in 16-bit samples; 8-bit formats pass through these
// staging blocks.
enum
{
    resamplerblockframes = 256,
    resamplermaxchannels = 8
};

// Filter quality 3: a 1 kHz tone comes through with its distortion and noise
// near -84 dB, at about half the cost of the higher settings.
enum
{
    resamplerquality = 3
};

// The ratio stays within 1 +- this (1%): the drift the controller follows
// (at most 0.5%) and the glide to the held level beside it.
const double resamplerlimit = 0.01;

struct resampler
{
    SpeexResamplerState *state = nullptr; // null: no compensation for this stream
    PaSampleFormat format = 0;
    int32_t channels = 0;
    int32_t framebytes = 0;
    int32_t reach = 0;        // frames the filter reads on each side of an output frame
    int16_t *input = nullptr; // staging, resamplerblockframes frames each
    int16_t *output = nullptr;
    uint8_t *recent = nullptr; // the newest frames taken from the ring, either way
    int32_t recentframes = 0;  // its size: the reach and a block
    uint32_t ratio = 0;        // applied ratio in units of 1 / resamplerunit
    uint32_t denominator = 1;  // speexdsp's, of the ratio reduced
    uint32_t phase = 0;        // of the next frame made, in 1 / denominator frames
    int64_t made = 0;          // whole captured frames the next frame made lies past
    int64_t fed = 0;           // captured frames the filter has taken, on the same count
    bool active = false;       // primed: the frames go through it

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

// [audio-thread] Keeps the newest of count frames taken from the ring
// unresampled: a start picks up from them without a seam.
void resamplerremember(resampler &r, const uint8_t *frames, int32_t count);

// [audio-thread] Starts resampling where the unresampled frames ended: primes
// the filter with them and the ring's next frames at ratio 1. False when the
// ring holds fewer than twice reach frames (nothing is taken then).
bool resamplerstart(resampler &r, ringbuffer &ring);

// [audio-thread] Applies a ratio (captured frames per host frame, kept
// within 1 +- resamplerlimit).
void resamplerratio(resampler &r, double ratio);

// [audio-thread] Makes up to frames host frames from the ring into out (the
// stream's format), taking whole frames from it. Answers the frames made:
// fewer when the ring runs short.
int32_t resample(resampler &r, ringbuffer &ring, uint8_t *out, int32_t frames);

// [audio-thread] The captured frames inside the filter, taken from the ring
// but not yet reached by the frames made.
int32_t resamplerheld(const resampler &r);

// [audio-thread] Heads for a whole frame of phase (at the smallest ratio
// step off 1, the nearer way) and answers how many frames are still to be
// made before it: 0 when it is there.
int32_t resamplertowhole(resampler &r);

// [audio-thread] At a whole frame of phase: hands the frames inside the
// filter back to the front of the ring and stops. False (still running)
// when the ring has no room for them.
bool resamplerstop(resampler &r, ringbuffer &ring);

#endif
