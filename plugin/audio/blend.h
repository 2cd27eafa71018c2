// Blend kernels: captured samples blended in place into the host's. With all
// three gains exactly 1 the result is x / 2 + y / 2 in integers; otherwise
// it is x / 2 * (mixgain * mixratio) and y / 2 * ((2 - mixratio) * srcgain),
// each in single precision and truncated, added and clamped to the format's
// range. Unsigned 8-bit samples take the gain path around their midpoint 128.
#ifndef MICBLENDER_BLEND_H
#define MICBLENDER_BLEND_H

#include <cstdint>
#include <portaudio.h>

// The settings of one pass, read once so that the kernels vectorise (a
// change may take effect within one buffer).
struct blendgains
{
    bool unit;      // mixratio, srcgain and mixgain are all exactly 1
    float captured; // mixgain * mixratio
    float host;     // (2 - mixratio) * srcgain
};

blendgains currentgains();

// The kernels' format for a host sample format code (hostformats8,
// hostformats16, hostformatu8); 0 for any other.
PaSampleFormat kernelformat(int32_t code);

// Blends count samples of format (paInt8, paInt16 or paUInt8; any other
// writes nothing). captured and host do not overlap. Runs the fastest kernel
// the processor has, unless useblendkernel chose another.
void blend(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
           const blendgains &gains);

// The kernels themselves: x86-64 baseline (SSE2), AVX2 and AVX-512 (each
// only where the processor has it; the AVX-512 one also needs AVX2).
void blendbaseline(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
                   const blendgains &gains);
void blendavx2(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
               const blendgains &gains);
void blendavx512(PaSampleFormat format, const uint8_t *captured, uint8_t *host, int32_t count,
                 const blendgains &gains);
bool haveavx2();
bool haveavx512();

// The kernels, fastest first, each with its test of the processor; blend
// runs the first the processor has.
struct blendkernel
{
    const char *name;
    void (*function)(PaSampleFormat, const uint8_t *, uint8_t *, int32_t, const blendgains &);
    bool (*available)();
};
enum { blendkernelcount = 3 };
extern const blendkernel blendkernels[blendkernelcount];
// The index of the first kernel the processor has.
int fastestblendkernel();

// Makes blend run blendkernels[index], which the processor must have, so
// that each kernel can be measured in the whole pass. Not while a pass runs.
void useblendkernel(int index);

#endif
