// Ring write, read and skip, in at most two copies each; growing within the
// allocated capacity.
#include "plugin/ringbuffer.h"

#include <cstdlib>
#include <cstring>

// A position n bytes on, n <= size: a compare instead of a division, which
// the callback would pay on every block.
static int32_t advance(const ringbuffer &ring, int32_t position, int32_t n)
{
    position += n;
    return position >= ring.size ? position - ring.size : position;
}

void ringwrite(ringbuffer &ring, const uint8_t *src, int32_t n)
{
    while (n > 0) {
        int32_t part = n < ring.size - ring.writeposition ? n : ring.size - ring.writeposition;
        memcpy(ring.data + ring.writeposition, src, part);
        ring.writeposition = advance(ring, ring.writeposition, part);
        ring.fill = ring.fill + part < ring.size ? ring.fill + part : ring.size;
        src += part;
        n -= part;
    }
}

void ringread(ringbuffer &ring, uint8_t *dst, int32_t n)
{
    while (n > 0) {
        int32_t part = ringcontiguous(ring);
        part = n < part ? n : part;
        memcpy(dst, ring.data + ring.readposition, part);
        ringskip(ring, part);
        dst += part;
        n -= part;
    }
}

void ringskip(ringbuffer &ring, int32_t n)
{
    if (n <= 0)
        return;
    ring.readposition = advance(ring, ring.readposition, n);
    ring.fill = ring.fill - n > 0 ? ring.fill - n : 0;
}

int32_t ringcontiguous(const ringbuffer &ring)
{
    int32_t tail = ring.size - ring.readposition;
    return ring.fill < tail ? ring.fill : tail;
}

void ringreplace(ringbuffer &ring, int32_t size, int32_t capacity)
{
    free(ring.data);
    ring = ringbuffer();
    if (size <= 0)
        return;
    capacity = capacity > size ? capacity : size;
    ring.data = (uint8_t *)malloc(capacity);
    if (ring.data) {
        ring.size = size;
        ring.capacity = capacity;
    }
}

// Bytes that wrapped past the old end move up behind it, so that the new
// end finds them in order.
void ringgrow(ringbuffer &ring, int32_t size)
{
    size = size < ring.capacity ? size : ring.capacity;
    if (size <= ring.size)
        return;
    if (ring.fill > 0 && ring.writeposition <= ring.readposition) {
        int32_t wrapped = ring.writeposition, added = size - ring.size;
        int32_t moved = wrapped < added ? wrapped : added;
        memcpy(ring.data + ring.size, ring.data, moved);
        memmove(ring.data, ring.data + moved, wrapped - moved);
        ring.writeposition = wrapped > added ? wrapped - added : (ring.size + wrapped) % size;
    }
    ring.size = size;
}
