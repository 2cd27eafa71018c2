// CRC-32 by folding: eight 128-bit lanes of the data (sixteen, four to a
// 512-bit register, where the processor multiplies them so) are multiplied
// forward by powers of x modulo the polynomial (carry-less, PCLMULQDQ),
// folded into one, reduced to 64 and then, by Barrett's method, to 32 bits. The
// constants are those powers for the bit-reflected polynomial 0xEDB88320
// (Gopal et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction", Intel, 2009).
#include "shared/crc32.h"

#include <zlib.h>

#include <immintrin.h>

namespace {

bool havepclmul()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul");
}

// The same multiplications on four lanes at once (AVX-512's VPCLMULQDQ).
bool havewidepclmul()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
}

const bool foldable = havepclmul();
const bool wide = havewidepclmul();

// One lane carried forward over distance k (its halves times the two
// constants of k), then the data that lies there added.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i k, __m128i data)
{
    __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), data);
}

// The same step on four lanes at once, in a 512-bit register.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold4(__m512i lanes, __m512i k, __m512i data)
{
    __m512i low = _mm512_clmulepi64_epi128(lanes, k, 0x00);
    __m512i high = _mm512_clmulepi64_epi128(lanes, k, 0x11);
    return _mm512_ternarylogic_epi64(high, low, data, 0x96); // the three xored
}

// Sixteen lanes, 256 bytes a step, over the first len bytes (at least 256)
// while 256 remain; then folded to eight lanes 1024 bits apart, stored in x
// as the 128-bit fold goes on from there. Answers the bytes taken.
__attribute__((target("avx512f,vpclmulqdq"))) size_t foldwide(uint32_t crc, const unsigned char *p,
                                                                size_t len, __m128i *x)
{
    // x^(d+32) and x^(d-32) for d = 2048 and 1024 bits, as below.
    const long long k2048high = 0x01322d1430, k2048low = 0x011542778a;
    const long long k1024high = 0x014a7fe880, k1024low = 0x01e88ef372;
    const __m512i by2048 = _mm512_set_epi64(k2048high, k2048low, k2048high, k2048low, k2048high, k2048low,
                                            k2048high, k2048low);
    const __m512i by1024 = _mm512_set_epi64(k1024high, k1024low, k1024high, k1024low, k1024high, k1024low,
                                            k1024high, k1024low);
    __m512i w[4];
    for (int i = 0; i < 4; i++)
        w[i] = _mm512_loadu_si512((const void *)(p + 64 * i));
    w[0] = _mm512_xor_si512(w[0], _mm512_maskz_set1_epi32(1, (int)crc)); // crc in the first 32 bits
    size_t taken = 256;
    for (; len - taken >= 256; taken += 256)
        for (int i = 0; i < 4; i++)
            w[i] = fold4(w[i], by2048, _mm512_loadu_si512((const void *)(p + taken + 64 * i)));
    // lanes 0-7 carried onto 8-15: eight lanes, as the last 128 bytes
    _mm512_storeu_si512((void *)x, fold4(w[0], by1024, w[2]));
    _mm512_storeu_si512((void *)(x + 4), fold4(w[1], by1024, w[3]));
    return taken;
}

// Folds len bytes (at least 128, a multiple of 16) into crc, both in their
// inverted form.
__attribute__((target("pclmul,sse2"))) uint32_t foldcrc(uint32_t crc, const unsigned char *p,
                                                        size_t len)
{
    // x^(d+32) and x^(d-32) modulo the polynomial, reflected, for the fold
    // distances d of 1024, 512 and 128 bits; then x^64 for 64 to 32.
    const __m128i by1024 = _mm_set_epi64x(0x014a7fe880, 0x01e88ef372);
    const __m128i by512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i by128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i by64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    enum
    {
        lanes = 8
    };

    __m128i x[lanes];
    if (wide && len >= 512) {
        size_t taken = foldwide(crc, p, len, x);
        p += taken;
        len -= taken;
    } else {
        for (int i = 0; i < lanes; i++)
            x[i] = _mm_loadu_si128((const __m128i *)(p + 16 * i));
        x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128((int)crc));
        p += 16 * lanes;
        len -= 16 * lanes;
    }

    // Eight independent lanes, 128 bytes a step.
    for (; len >= 16 * lanes; p += 16 * lanes, len -= 16 * lanes)
        for (int i = 0; i < lanes; i++)
            x[i] = fold(x[i], by1024, _mm_loadu_si128((const __m128i *)(p + 16 * i)));

    // Eight lanes into four, four into one, then the remaining blocks.
    for (int i = 0; i < 4; i++)
        x[i] = fold(x[i], by512, x[i + 4]);
    for (int i = 1; i < 4; i++)
        x[0] = fold(x[0], by128, x[i]);
    for (; len >= 16; p += 16, len -= 16)
        x[0] = fold(x[0], by128, _mm_loadu_si128((const __m128i *)p));

    // 128 bits to 64.
    __m128i r = x[0];
    r = _mm_xor_si128(_mm_srli_si128(r, 8), _mm_clmulepi64_si128(r, by128, 0x10));
    r = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(r, low32), by64, 0x00),
                      _mm_srli_si128(r, 4));

    // Barrett reduction to 32 bits.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(r, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    r = _mm_xor_si128(r, t);
    return (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(r, 4));
}


} // namespace

uint32_t updatecrc(uint32_t crc, const unsigned char *data, int n)
{
    if (foldable && n >= 128) {
        int blocks = n & ~15;
        crc = ~foldcrc(~crc, data, (size_t)blocks);
        data += blocks;
        n -= blocks;
    }
    return n > 0 ? (uint32_t)crc32(crc, data, (uInt)n) : crc;
}
