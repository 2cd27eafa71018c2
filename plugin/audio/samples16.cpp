// The sample formats to and from 16-bit samples.
#include "plugin/audio/samples16.h"

#include <cstring>

int32_t samples16bytes(PaSampleFormat format)
{
    return format == paInt16 ? 2 : 1;
}

void tosamples16(PaSampleFormat format, const uint8_t *src, int16_t *dst, int32_t samples)
{
    if (format == paInt16) {
        memcpy(dst, src, (size_t)samples * 2);
        return;
    }
    // Unsigned samples are centred on 128, so 128 becomes 0 and 255 becomes 32512; signed -128
    // becomes -32768.
    for (int32_t i = 0; i < samples; i++)
        dst[i] = (int16_t)(format == paInt8 ? (int8_t)src[i] * 256 : (src[i] - 128) * 256);
}

void fromsamples16(PaSampleFormat format, const int16_t *src, uint8_t *dst, int32_t samples)
{
    if (format == paInt16) {
        memcpy(dst, src, (size_t)samples * 2);
        return;
    }
    for (int32_t i = 0; i < samples; i++) {
        // Adding half a step before the shift rounds: 300 gives 1, 400 gives 2. 32767 would give
        // 128, hence the upper limit; -32768 gives -128, so the lower end needs none.
        int value = (src[i] + 128) >> 8;
        value = value > 127 ? 127 : value;
        dst[i] = (uint8_t)(format == paInt8 ? value : value + 128);
    }
}
