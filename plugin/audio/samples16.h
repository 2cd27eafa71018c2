// The module's three sample formats (paInt8, paInt16, paUInt8) to and from
// the 16-bit samples speexdsp's resampler works in.
#ifndef MICBLENDER_SAMPLES16_H
#define MICBLENDER_SAMPLES16_H

#include <cstdint>
#include <portaudio.h>

// Bytes of one sample of format: 2 for paInt16, else 1.
int32_t samples16bytes(PaSampleFormat format);
// samples of format from src into dst: 8-bit ones scaled by 256.
void tosamples16(PaSampleFormat format, const uint8_t *src, int16_t *dst, int32_t samples);
// Back to format: 8 bits rounded to the nearest step, within its range.
void fromsamples16(PaSampleFormat format, const int16_t *src, uint8_t *dst, int32_t samples);

#endif
