// Ring write and read, in at most two copies each.
#include "plugin/ringbuffer.h"

#include <cstdlib>
#include <cstring>

void ringwrite(ringbuffer &ring, const uint8_t *src, int32_t n)
{
    while (n > 0) {
        int32_t part = n < ring.size - ring.writeposition ? n : ring.size - ring.writeposition;
        memcpy(ring.data + ring.writeposition, src, part);
        ring.writeposition = (ring.writeposition + part) % ring.size;
        ring.fill = ring.fill + part < ring.size ? ring.fill + part : ring.size;
        src += part;
        n -= part;
    }
}

void ringread(ringbuffer &ring, uint8_t *dst, int32_t n)
{
    while (n > 0) {
        int32_t part = n < ring.size - ring.readposition ? n : ring.size - ring.readposition;
        memcpy(dst, ring.data + ring.readposition, part);
        ring.readposition = (ring.readposition + part) % ring.size;
        ring.fill = ring.fill - part > 0 ? ring.fill - part : 0;
        dst += part;
        n -= part;
    }
}

void ringreplace(ringbuffer &ring, int32_t size)
{
    free(ring.data);
    ring = ringbuffer();
    if (size <= 0)
        return;
    ring.data = (uint8_t *)malloc(size);
    if (ring.data)
        ring.size = size;
}
