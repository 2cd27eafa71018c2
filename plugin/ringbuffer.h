// The capture ring buffer: bytes appended by the capture callback, drained
// by the mixer, both under the capture mutex. Stored bytes are never
// overwritten; a write takes at most what is free.
#ifndef MICBLENDER_RINGBUFFER_H
#define MICBLENDER_RINGBUFFER_H

#include <cstdint>

struct ringbuffer
{
    uint8_t *data = nullptr;   // malloc'd; null while empty
    int32_t writeposition = 0; // below size
    int32_t readposition = 0;  // below size
    int32_t fill = 0;          // bytes stored, 0 to size
    int32_t size = 0;          // capacity in bytes
};

// Appends n bytes, n <= size - fill: at most two copies.
void ringwrite(ringbuffer &ring, const uint8_t *src, int32_t n);
// Takes out n bytes, n <= fill: at most two copies.
void ringread(ringbuffer &ring, uint8_t *dst, int32_t n);
// Frees the bytes and empties the ring; a size above 0 then takes new ones.
void ringreplace(ringbuffer &ring, int32_t size);

#endif
