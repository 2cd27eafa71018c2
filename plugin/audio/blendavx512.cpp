// The AVX-512 step of the unit-gain 16-bit blend: 64 bytes at a time, the
// same exact halves as the AVX2 kernel. Where the vector units are 512 bits
// wide (the development machine's Zen 5) a step costs about what a 256-bit
// one does, so the pass takes about half the time. Everything else (the gain
// path, the 8-bit formats, the first and last bytes) goes through the AVX2
// kernel.
#include <immintrin.h>

#include "plugin/audio/blend.h"

#define AVX512 __attribute__((target("avx512f,avx512bw")))

// Halves truncated toward zero: add one to negative values, then shift.
AVX512 __attribute__((always_inline)) static inline __m512i half16(__m512i v)
{
    return _mm512_srai_epi16(_mm512_add_epi16(v, _mm512_srli_epi16(v, 15)), 1);
}

AVX512 void blendavx512(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
                        const blendgains &gains)
{
    if (format != paInt16 || !gains.unit) {
        blendavx2(format, captured, host, count, gains);
        return;
    }
    // The samples before the host's buffer reaches a cache line first: a
    // store across two lines costs two, and the mutex released after the
    // pass waits for every store to drain.
    int32_t head = (int32_t)((64 - (uintptr_t)host % 64) % 64 / 2);
    head = head < count ? head : count;
    blendavx2(format, captured, host, head, gains);
    int32_t done = head + (count - head) / 32 * 32;
#pragma GCC unroll 4
    for (int32_t i = head; i < done; i += 32) {
        __m512i x = _mm512_loadu_si512(captured + 2 * i), y = _mm512_loadu_si512(host + 2 * i);
        _mm512_storeu_si512(host + 2 * i, _mm512_add_epi16(half16(x), half16(y)));
    }
    blendavx2(format, captured + 2 * done, host + 2 * done, count - done, gains);
}

// The first processors with 512-bit units (Skylake to Cooper Lake) lower
// the whole core's clock for a while after 512-bit work, which would cost
// the host's own threads on that core more than the blend saves; they lack
// VBMI2, which the later ones (Ice Lake, Zen 4 and after) have.
bool haveavx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
}
