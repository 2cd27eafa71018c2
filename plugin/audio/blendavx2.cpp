// The AVX2 kernels: 32 bytes of samples per step, the remainder through the
// per-sample loop. The gain path converts to 32-bit lanes, multiplies in
// single precision and truncates exactly as the per-sample formula does; the
// saturating packs back to 16 and 8 bits are its clamp.
#include <immintrin.h>

#include "plugin/audio/blendsamples.h"

#define AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace {

AVX2 __m256i load(const uint8_t *p)
{
    return _mm256_loadu_si256((const __m256i *)p);
}

AVX2 void store(uint8_t *p, __m256i v)
{
    _mm256_storeu_si256((__m256i *)p, v);
}

// Halves truncated toward zero: add one to negative values, then shift.
AVX2 __m256i half16(__m256i v)
{
    __m256i negative = _mm256_cmpgt_epi16(_mm256_setzero_si256(), v);
    return _mm256_srai_epi16(_mm256_sub_epi16(v, negative), 1);
}

// (x >> 1) + (y >> 1) for unsigned bytes: their rounded-up average, less one
// where either is odd.
AVX2 __m256i halvessumu8(__m256i x, __m256i y)
{
    __m256i odd = _mm256_and_si256(_mm256_or_si256(x, y), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(x, y), odd);
}

AVX2 __m256i half32(__m256i v)
{
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 31)), 1);
}

// a + b of the gain path for eight samples widened to 32 bits, bias removed.
AVX2 __m256i gained(__m256i x, __m256i y, __m256 gc, __m256 gh)
{
    __m256i a = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(half32(x)), gc));
    __m256i b = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(half32(y)), gh));
    return _mm256_add_epi32(a, b);
}

// One kernel per format: its sample type, the value of silence, and the
// unit-gain and gain steps over 32 bytes.
struct s16kernel
{
    typedef int16_t sample;
    static const int bias = 0;

    AVX2 static void unit(const uint8_t *captured, uint8_t *host)
    {
        store(host, _mm256_add_epi16(half16(load(captured)), half16(load(host))));
    }

    AVX2 static void gain(const uint8_t *captured, uint8_t *host, __m256 gc, __m256 gh)
    {
        __m256i x = load(captured), y = load(host);
        __m256i low = gained(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(x)),
                             _mm256_cvtepi16_epi32(_mm256_castsi256_si128(y)), gc, gh);
        __m256i high = gained(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(x, 1)),
                              _mm256_cvtepi16_epi32(_mm256_extracti128_si256(y, 1)), gc, gh);
        // The pack works per 128-bit lane; the permute puts the halves in order.
        store(host, _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8));
    }
};

// Eight 8-bit samples widened to 32 bits with the bias removed.
template <bool unsignedsamples> AVX2 __m256i widen8(const uint8_t *p)
{
    __m128i bytes = _mm_loadl_epi64((const __m128i *)p);
    if (unsignedsamples)
        return _mm256_sub_epi32(_mm256_cvtepu8_epi32(bytes), _mm256_set1_epi32(128));
    return _mm256_cvtepi8_epi32(bytes);
}

// The gain step of both 8-bit formats.
template <bool unsignedsamples> AVX2 void gain8(const uint8_t *captured, uint8_t *host, __m256 gc, __m256 gh)
{
    __m256i r[4];
    for (int k = 0; k < 4; k++) {
        r[k] = gained(widen8<unsignedsamples>(captured + 8 * k), widen8<unsignedsamples>(host + 8 * k), gc, gh);
        if (unsignedsamples)
            r[k] = _mm256_add_epi32(r[k], _mm256_set1_epi32(128));
    }
    __m256i r01 = _mm256_packs_epi32(r[0], r[1]), r23 = _mm256_packs_epi32(r[2], r[3]);
    __m256i bytes = unsignedsamples ? _mm256_packus_epi16(r01, r23) : _mm256_packs_epi16(r01, r23);
    // Each 32-bit group holds four samples; put the groups back in order.
    store(host, _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

struct u8kernel
{
    typedef uint8_t sample;
    static const int bias = 128;

    AVX2 static void unit(const uint8_t *captured, uint8_t *host)
    {
        store(host, halvessumu8(load(captured), load(host)));
    }

    AVX2 static void gain(const uint8_t *captured, uint8_t *host, __m256 gc, __m256 gh)
    {
        gain8<true>(captured, host, gc, gh);
    }
};

struct s8kernel
{
    typedef int8_t sample;
    static const int bias = 0;

    // The byte offset by 128, plus one when negative: its unsigned half is
    // x / 2 + 64 truncated as the formula truncates.
    AVX2 static __m256i offset(__m256i v)
    {
        __m256i negative = _mm256_cmpgt_epi8(_mm256_setzero_si256(), v);
        return _mm256_sub_epi8(_mm256_xor_si256(v, _mm256_set1_epi8((char)0x80)), negative);
    }

    AVX2 static void unit(const uint8_t *captured, uint8_t *host)
    {
        __m256i sum = halvessumu8(offset(load(captured)), offset(load(host))); // x / 2 + y / 2 + 128
        store(host, _mm256_xor_si256(sum, _mm256_set1_epi8((char)0x80)));
    }

    AVX2 static void gain(const uint8_t *captured, uint8_t *host, __m256 gc, __m256 gh)
    {
        gain8<false>(captured, host, gc, gh);
    }
};

// Whole 32-byte blocks with the kernel's steps, the rest sample by sample.
template <class kernel>
AVX2 void blendwith(const uint8_t *captured, uint8_t *host, int32_t count, const blendgains &gains)
{
    typedef typename kernel::sample sample;
    const int32_t perblock = 32 / (int32_t)sizeof(sample);
    const int32_t done = count / perblock * perblock;
    // Unrolled: the steps are short, and the loop's own work would be a
    // good part of them.
    if (gains.unit) {
#pragma GCC unroll 4
        for (int32_t i = 0; i < done; i += perblock)
            kernel::unit(captured + i * sizeof(sample), host + i * sizeof(sample));
    } else {
        const __m256 gc = _mm256_set1_ps(gains.captured), gh = _mm256_set1_ps(gains.host);
#pragma GCC unroll 2
        for (int32_t i = 0; i < done; i += perblock)
            kernel::gain(captured + i * sizeof(sample), host + i * sizeof(sample), gc, gh);
    }
    int32_t offset = done * (int32_t)sizeof(sample);
    blendsamples<sample, kernel::bias>(captured + offset, host + offset, count - done, gains);
}

} // namespace

__attribute__((target("avx2"))) void blendavx2(PaSampleFormat format, const uint8_t *captured, uint8_t *host,
                                               int32_t count, const blendgains &gains)
{
    switch (format) {
    case paInt8:
        blendwith<s8kernel>(captured, host, count, gains);
        break;
    case paUInt8:
        blendwith<u8kernel>(captured, host, count, gains);
        break;
    case paInt16:
        blendwith<s16kernel>(captured, host, count, gains);
        break;
    default:
        break;
    }
}
