// The AVX-512 step of the unit-gain 16-bit blend: 64 bytes at a time, the
// same exact halves as the AVX2 kernel. On the processors it runs on, a
// 512-bit step costs about what a 256-bit one does, so the pass takes half
// the steps. Everything else (the gain path, the 8-bit formats, the last
// bytes) goes through the AVX2 kernel.
#include <immintrin.h>

#include "plugin/blend.h"

#define AVX512 __attribute__((target("avx512f,avx512bw")))

// Halves truncated toward zero: add one to negative values, then shift.
AVX512 __attribute__((always_inline)) static inline __m512i half16(__m512i v)
{
    return _mm512_srai_epi16(_mm512_add_epi16(v, _mm512_srli_epi16(v, 15)), 1);
}

AVX512 void blendavx512(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
                        const blendgains &gains)
{
    int32_t done = 0;
    if (format == paInt16 && gains.unit) {
        done = count / 32 * 32;
#pragma GCC unroll 4
        for (int32_t i = 0; i < done; i += 32) {
            __m512i x = _mm512_loadu_si512(captured + 2 * i), y = _mm512_loadu_si512(host + 2 * i);
            _mm512_storeu_si512(host + 2 * i, _mm512_add_epi16(half16(x), half16(y)));
        }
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
