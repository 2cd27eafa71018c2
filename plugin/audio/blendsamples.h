// The blend written per sample, as the formula reads, in a plain loop the
// compiler vectorises for whatever instruction set it targets: the baseline
// kernel, and the tail after the wider kernels.
#ifndef MICBLENDER_BLENDSAMPLES_H
#define MICBLENDER_BLENDSAMPLES_H

#include <cstring>
#include <limits>

#include "plugin/audio/blend.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "16-bit samples are read in place");

// Host buffers are plain bytes that may start anywhere.
template <class T> inline T loadsample(const uint8_t *bytes, int32_t i)
{
    T value;
    memcpy(&value, bytes + i * (int32_t)sizeof(T), sizeof(T));
    return value;
}

template <class T> inline void storesample(uint8_t *bytes, int32_t i, T value)
{
    memcpy(bytes + i * (int32_t)sizeof(T), &value, sizeof(T));
}

// bias: the sample value of silence. Halves truncate toward zero (unsigned
// values are never negative, so this is the shift for them).
template <class T, int bias>
__attribute__((always_inline)) inline void blendsamples(const uint8_t *__restrict captured,
                                                        uint8_t *__restrict host, int32_t count,
                                                        const blendgains &gains)
{
    if (gains.unit) {
        for (int32_t i = 0; i < count; i++) {
            int x = loadsample<T>(captured, i), y = loadsample<T>(host, i);
            storesample<T>(host, i, (T)(x / 2 + y / 2));
        }
        return;
    }
    const float gc = gains.captured, gh = gains.host;
    const int low = std::numeric_limits<T>::min(), high = std::numeric_limits<T>::max();
    for (int32_t i = 0; i < count; i++) {
        int x = loadsample<T>(captured, i) - bias, y = loadsample<T>(host, i) - bias;
        int a = (int)((float)(x / 2) * gc);
        int b = (int)((float)(y / 2) * gh);
        int r = a + b + bias;
        storesample<T>(host, i, (T)(r < low ? low : r > high ? high : r));
    }
}

#endif
