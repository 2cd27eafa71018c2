// The blend kernels: one loop per sample type, written for the vectoriser and
// compiled twice, for the x86-64 baseline and for AVX2; the processor picks
// at load.
#include "plugin/blend.h"

#include <cstring>
#include <limits>

#include "plugin/settings.h"

// Mixes captured samples into the host's buffer in place. currentgains turns the three settings
// into one factor per side, and the caller passes that snapshot to blend, so a whole pass uses the
// same gains. blend jumps through a pointer set at load to one of two wrappers. Both force the
// same templates inline, so each wrapper gets its own copy of the loops, built for its instruction
// set.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "16-bit samples are read in place");

// Host buffers are plain bytes that may start anywhere.
template <class T> inline T loadsample(const uint8_t *bytes, int32_t i)
{
    T value;
    // Copying the bytes keeps a 16-bit load valid at an odd address, where dereferencing a cast
    // pointer would be undefined.
    memcpy(&value, bytes + i * (int32_t)sizeof(T), sizeof(T));
    return value;
}

template <class T> inline void storesample(uint8_t *bytes, int32_t i, T value)
{
    memcpy(bytes + i * (int32_t)sizeof(T), &value, sizeof(T));
}

blendgains currentgains()
{
    float mixratio = readsetting(settings.mixratio);
    float srcgain = readsetting(settings.srcgain);
    float mixgain = readsetting(settings.mixgain);
    blendgains gains;
    gains.unit = mixratio == 1.0f && srcgain == 1.0f && mixgain == 1.0f;
    gains.captured = mixgain * mixratio;
    // The host's share falls as the ratio rises: a ratio of 0.5 gives 0.5 captured and 1.5 host, a
    // ratio of 2 silences the host. At 1 both shares are equal.
    gains.host = (2.0f - mixratio) * srcgain;
    return gains;
}

// bias: the sample value of silence. Halves truncate toward zero (unsigned
// values are never negative, so this is the shift for them).
template <class T, int bias>
__attribute__((always_inline)) inline void blendsamples(const uint8_t *__restrict captured,
                                                        uint8_t *__restrict host, int32_t count,
                                                        const blendgains &gains)
{
    // Two halves cannot leave the sample's range, so this path needs no clamp: for 16 bits the
    // extremes are -16384 - 16384 = -32768 and 16383 + 16383 = 32766. It needs no bias either, as
    // unsigned silence stays put: 64 + 64 = 128.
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
        // With the bias removed, a gain scales the distance from silence. An unsigned 200 is 72,
        // halved to 36, and a gain of 1.5 makes it 54; over a silent host the result is 54 + 128 =
        // 182.
        int a = (int)((float)(x / 2) * gc);
        int b = (int)((float)(y / 2) * gh);
        int r = a + b + bias;
        // Gains above 1 can pass the range, and the cast alone would wrap: 16-bit peaks with gains
        // 2 and 1 add up to 32766 + 16383 = 49149, stored as 32767.
        storesample<T>(host, i, (T)(r < low ? low : r > high ? high : r));
    }
}

__attribute__((always_inline)) inline void blendformat(PaSampleFormat format, const uint8_t *captured,
                                                       uint8_t *host, int32_t count, const blendgains &gains)
{
    switch (format) {
    case paInt8:
        blendsamples<int8_t, 0>(captured, host, count, gains);
        break;
    case paUInt8:
        blendsamples<uint8_t, 128>(captured, host, count, gains);
        break;
    case paInt16:
        blendsamples<int16_t, 0>(captured, host, count, gains);
        break;
    // Any other format leaves the host's samples as they are.
    default:
        break;
    }
}

void blendbaseline(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
                   const blendgains &gains)
{
    blendformat(format, captured, host, count, gains);
}

__attribute__((target("avx2"))) void blendavx2(PaSampleFormat format, const uint8_t *captured, uint8_t *host,
                                               int32_t count, const blendgains &gains)
{
    blendformat(format, captured, host, count, gains);
}

typedef void (*blendfunction)(PaSampleFormat, const uint8_t *, uint8_t *, int32_t, const blendgains &);

bool haveavx2()
{
    // The query runs during static initialisation, so the processor data is filled in first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The pointer is null until this initialiser has run, so no other file's static initialiser may
// call blend.
static const blendfunction blendfastest = haveavx2() ? blendavx2 : blendbaseline;

void blend(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
           const blendgains &gains)
{
    blendfastest(format, captured, host, count, gains);
}
