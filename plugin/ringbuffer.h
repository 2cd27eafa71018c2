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
    int32_t size = 0;          // capacity in use in bytes
    int32_t capacity = 0;      // bytes allocated; size may grow up to it
};

// Appends n bytes, n <= size - fill: at most two copies.
void ringwrite(ringbuffer &ring, const uint8_t *src, int32_t n);
// Takes out n bytes, n <= fill: at most two copies.
void ringread(ringbuffer &ring, uint8_t *dst, int32_t n);
// Drops the n oldest bytes, n <= fill.
void ringskip(ringbuffer &ring, int32_t n);
// The bytes that can be read in one piece from the read position.
int32_t ringcontiguous(const ringbuffer &ring);
// Frees the bytes and empties the ring; a size above 0 then takes new ones,
// with room for the size to grow to capacity (at least size) later.
void ringreplace(ringbuffer &ring, int32_t size, int32_t capacity = 0);
// Lets the ring use size bytes of its capacity (no allocation), keeping the
// stored bytes in order; a size beyond the capacity takes the capacity.
void ringgrow(ringbuffer &ring, int32_t size);

#endif
