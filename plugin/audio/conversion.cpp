// The device's frames to the host's: channel mapping and fixed-ratio rate
// conversion in blocks, into the ring.
#include "plugin/audio/conversion.h"

#include <cstdlib>
#include <cstring>

#include "plugin/audio/resampler.h"
#include "plugin/audio/samples16.h"

conversion::~conversion()
{
    conversionreplace(*this, 0, 0, 0, 0, 0);
}

static void release(conversion &c)
{
    if (c.state)
        speex_resampler_destroy(c.state);
    free(c.input);
    free(c.output);
    free(c.converted);
    free(c.mapped);
    c.state = nullptr;
    c.input = c.output = nullptr;
    c.converted = c.mapped = nullptr;
    c.outputframes = 0;
    c.ready = false;
}

// One device channel to every host channel, two or more repeated in turn,
// more than the host has by taking the first ones.
static void makemap(conversion &c)
{
    for (int32_t channel = 0; channel < c.hostchannels; channel++)
        c.map[channel] = (int8_t)(channel % c.devicechannels);
}

static bool makeresampler(conversion &c)
{
    int error = 0;
    c.state = speex_resampler_init((uint32_t)c.devicechannels, (uint32_t)c.devicerate, (uint32_t)c.hostrate,
                                   resamplerquality, &error);
    if (!c.state)
        return false;
    // the filter's leading zeros would only delay the sound
    speex_resampler_skip_zeros(c.state);
    size_t block = (size_t)conversionblockframes * c.devicechannels;
    size_t output = (size_t)c.outputframes * c.devicechannels;
    c.input = (int16_t *)malloc(block * sizeof(int16_t));
    c.output = (int16_t *)malloc(output * sizeof(int16_t));
    c.converted = (uint8_t *)malloc(output * c.samplebytes);
    return c.input && c.output && c.converted;
}

void conversionreplace(conversion &c, PaSampleFormat format, int32_t devicechannels, int32_t devicerate,
                       int32_t hostchannels, int32_t hostrate)
{
    release(c);
    c.needed = devicechannels != hostchannels || devicerate != hostrate;
    if (!c.needed)
        return;
    bool supported = format == paInt8 || format == paInt16 || format == paUInt8;
    if (!supported || devicechannels < 1 || devicechannels > conversionmaxchannels || hostchannels < 1 ||
        hostchannels > conversionmaxchannels || devicerate <= 0 || hostrate <= 0)
        return;
    c.format = format;
    c.samplebytes = samples16bytes(format);
    c.devicechannels = devicechannels;
    c.hostchannels = hostchannels;
    c.devicerate = devicerate;
    c.hostrate = hostrate;
    makemap(c);
    // a block at the host's rate, and room for what the filter holds back
    c.outputframes = (int32_t)((int64_t)conversionblockframes * hostrate / devicerate) + 16;
    if (c.outputframes < conversionblockframes)
        c.outputframes = conversionblockframes;
    c.mapped = (uint8_t *)malloc((size_t)c.outputframes * hostchannels * c.samplebytes);
    if (!c.mapped || (devicerate != hostrate && !makeresampler(c))) {
        release(c);
        return;
    }
    c.ready = true;
}

// Samples of bytes each (a constant, so the copies compile to moves).
template <int bytes> static void mapsamples(const conversion &c, const uint8_t *src, int32_t frames)
{
    uint8_t *dst = c.mapped;
    for (int32_t frame = 0; frame < frames; frame++) {
        for (int32_t channel = 0; channel < c.hostchannels; channel++)
            memcpy(dst + channel * bytes, src + c.map[channel] * bytes, bytes);
        src += c.devicechannels * bytes;
        dst += c.hostchannels * bytes;
    }
}

static void mapchannels(const conversion &c, const uint8_t *src, int32_t frames)
{
    if (c.samplebytes == 2)
        mapsamples<2>(c, src, frames);
    else
        mapsamples<1>(c, src, frames);
}

// Appends the count mapped frames, the oldest dropped to make room and
// counted.
static void store(conversion &c, ringbuffer &ring, int32_t count, int32_t &dropped)
{
    dropped += ringwritenewest(ring, c.mapped, count);
}

// One block of at most conversionblockframes device frames through the
// resampler; answers the host frames made. speexdsp takes the whole block
// unless the output is full, which its size rules out but for the frames
// its filter holds back, so it goes round until all are in.
static int32_t resampleblock(conversion &c, ringbuffer &ring, const uint8_t *src, int32_t frames, int32_t &dropped)
{
    tosamples16(c.format, src, c.input, frames * c.devicechannels);
    int32_t made = 0, taken = 0;
    while (taken < frames) {
        uint32_t count = (uint32_t)(frames - taken), room = (uint32_t)c.outputframes;
        speex_resampler_process_interleaved_int(c.state, c.input + taken * c.devicechannels, &count, c.output,
                                                &room);
        fromsamples16(c.format, c.output, c.converted, (int32_t)room * c.devicechannels);
        mapchannels(c, c.converted, (int32_t)room);
        store(c, ring, (int32_t)room, dropped);
        made += (int32_t)room;
        taken += (int32_t)count;
        if (count == 0 && room == 0)
            break;
    }
    return made;
}

int32_t conversionwrite(conversion &c, ringbuffer &ring, const uint8_t *src, int32_t frames, int32_t &dropped)
{
    dropped = 0;
    if (!c.ready || ring.size == 0)
        return 0;
    int32_t made = 0;
    int32_t devicebytes = c.devicechannels * c.samplebytes;
    for (int32_t done = 0; done < frames; done += conversionblockframes) {
        int32_t block = frames - done < conversionblockframes ? frames - done : conversionblockframes;
        const uint8_t *from = src + (size_t)done * devicebytes;
        if (c.state) {
            made += resampleblock(c, ring, from, block, dropped);
        } else {
            mapchannels(c, from, block);
            store(c, ring, block, dropped);
            made += block;
        }
    }
    return made;
}
