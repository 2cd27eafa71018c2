// The mixer: blends captured sound into the host's output buffer.
#ifndef MICBLENDER_MIXER_H
#define MICBLENDER_MIXER_H

#include <cstdint>

// [audio-thread] 1 when no stream is open (buffer untouched), after blending
// or while waiting for prefill; 0 when the stream is not active or the
// scratch buffer cannot grow.
int mix(uint8_t *buffer, int32_t length);

// [audio-thread] The pass after mix's stream test: drains up to length
// captured bytes and blends them in. 1 after blending or while waiting for
// prefill, 0 when the scratch buffer cannot grow.
int mixcapture(uint8_t *buffer, int32_t length);

#endif
