// The settings of a pass, the baseline kernel and the choice of kernel at
// load.
#include "plugin/audio/blend.h"

#include "plugin/audio/blendsamples.h"
#include "plugin/micblender.h"
#include "plugin/face/settings.h"

blendgains currentgains()
{
    float mixratio = readsetting(settings.mixratio);
    float srcgain = readsetting(settings.srcgain);
    float mixgain = readsetting(settings.mixgain);
    blendgains gains;
    gains.unit = mixratio == 1.0f && srcgain == 1.0f && mixgain == 1.0f;
    gains.captured = mixgain * mixratio;
    gains.host = (2.0f - mixratio) * srcgain;
    return gains;
}

PaSampleFormat kernelformat(int32_t code)
{
    switch (code) {
    case hostformats8:
        return paInt8;
    case hostformats16:
        return paInt16;
    case hostformatu8:
        return paUInt8;
    default:
        return 0;
    }
}

void blendbaseline(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
                   const blendgains &gains)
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
    default:
        break;
    }
}

bool haveavx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

static bool havebaseline()
{
    return true;
}

const blendkernel blendkernels[blendkernelcount] = {
    {"AVX-512", blendavx512, haveavx512},
    {"AVX2", blendavx2, haveavx2},
    {"baseline", blendbaseline, havebaseline},
};

int fastestblendkernel()
{
    int index = 0;
    // The search needs no bound because havebaseline answers true, which stops it at the last
    // entry at the latest; that entry has to stay in the table.
    while (!blendkernels[index].available())
        index++;
    return index;
}

// The table holds only constant addresses, so it is filled before this initialiser calls through
// it.
static decltype(blendkernel::function) blendchosen = blendkernels[fastestblendkernel()].function;

void useblendkernel(int index)
{
    blendchosen = blendkernels[index].function;
}

void blend(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
           const blendgains &gains)
{
    blendchosen(format, captured, host, count, gains);
}
