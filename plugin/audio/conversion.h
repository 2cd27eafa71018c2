// The device's frames turned into the host's before they enter the ring,
// where the device records at another rate or with other channels than the
// host plays: its channels mapped to the host's (one to every host channel,
// two or more repeated in turn, more than the host has by taking the first
// ones), its rate converted to the host's at the fixed ratio of the two
// through speexdsp's resampler. Everything after the ring (the latency
// plan, the drift controller, the blend) then sees host frames only.
//
// Its state is made with the capture buffers (start, setformat) and
// replaced with them under the capture mutex; the capture callback only
// uses it, and neither the mapping nor speexdsp's processing allocates.
#ifndef MICBLENDER_CONVERSION_H
#define MICBLENDER_CONVERSION_H

#include <cstdint>
#include <portaudio.h>
#include <speex/speex_resampler.h>

#include "plugin/audio/ringbuffer.h"

// The device's frames are converted in blocks of this many, through
// buffers of that size made with the state.
enum
{
    conversionblockframes = 256,
    conversionmaxchannels = 8
};

struct conversion
{
    bool needed = false;  // the device's channels or rate differ from the host's
    bool ready = false;   // its state and buffers are there (never when not needed)
    PaSampleFormat format = 0;
    int32_t samplebytes = 0;
    int32_t devicechannels = 0, hostchannels = 0;
    int32_t devicerate = 0, hostrate = 0;
    int8_t map[conversionmaxchannels] = {}; // the device channel each host channel takes
    SpeexResamplerState *state = nullptr;   // null at the host's rate
    int16_t *input = nullptr;   // a block of device frames in 16-bit samples
    int16_t *output = nullptr;  // outputframes of them converted to the host's rate
    uint8_t *converted = nullptr; // those back in the format, still the device's channels
    uint8_t *mapped = nullptr;  // outputframes host frames
    int32_t outputframes = 0;

    ~conversion();
};

// [main-thread, under the capture mutex] Frees the old state and makes one
// for a device recording format with devicechannels at devicerate under a
// host with hostchannels at hostrate. Where the two agree nothing is needed;
// where they differ and the format (paInt8, paInt16, paUInt8), the channel
// counts (1 to conversionmaxchannels) or an allocation fail, it is needed
// but not ready, and the callback stores nothing.
void conversionreplace(conversion &c, PaSampleFormat format, int32_t devicechannels, int32_t devicerate,
                       int32_t hostchannels, int32_t hostrate);

// [callback-thread, under the capture mutex] Converts frames device frames
// from src into host frames appended to the ring, the oldest stored ones
// dropped to make room (counted in dropped); answers the host frames made.
int32_t conversionwrite(conversion &c, ringbuffer &ring, const uint8_t *src, int32_t frames, int32_t &dropped);

#endif
