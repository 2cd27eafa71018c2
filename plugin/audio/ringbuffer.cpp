// Ring writes, reads and regions over whole frames, in at most two copies.
#include "plugin/audio/ringbuffer.h"

#include <cstdlib>
#include <cstring>

// A position count frames on or back, |count| <= size: a compare instead of
// a division, which the callback would pay on every block.
static int32_t wrap(const ringbuffer &ring, int32_t position)
{
    // A position equal to size goes to 0, so the result stays below size. With size 10, 8 + 5
    // gives 3 and 2 - 5 gives 7.
    if (position >= ring.size)
        return position - ring.size;
    return position < 0 ? position + ring.size : position;
}

static uint8_t *frameat(const ringbuffer &ring, int32_t position)
{
    return ring.data + (size_t)position * ring.framebytes;
}

// Copies count frames between src and the ring from position on, wrapping
// once at the end.
static void copyin(ringbuffer &ring, int32_t position, const uint8_t *src, int32_t count)
{
    // At position 8 of 10, five frames split into two up to the end and three at the start of the
    // data.
    int32_t first = count < ring.size - position ? count : ring.size - position;
    memcpy(frameat(ring, position), src, (size_t)first * ring.framebytes);
    memcpy(ring.data, src + (size_t)first * ring.framebytes, (size_t)(count - first) * ring.framebytes);
}

void ringreplace(ringbuffer &ring, int32_t size, int32_t framebytes)
{
    free(ring.data);
    // Resetting the whole struct first leaves size at 0 unless the allocation below succeeds, with
    // fill and both positions at 0.
    ring = ringbuffer();
    if (size <= 0 || framebytes <= 0)
        return;
    ring.data = (uint8_t *)malloc((size_t)size * framebytes);
    if (ring.data) {
        ring.size = size;
        ring.framebytes = framebytes;
    }
}

void ringwrite(ringbuffer &ring, const uint8_t *src, int32_t count)
{
    if (count <= 0)
        return;
    copyin(ring, ring.writeposition, src, count);
    ring.writeposition = wrap(ring, ring.writeposition + count);
    ring.fill += count;
}

int32_t ringwritenewest(ringbuffer &ring, const uint8_t *src, int32_t count)
{
    // A ring without buffers counts all offered frames as dropped.
    if (count <= 0 || ring.size <= 0)
        return count > 0 ? count : 0;
    // With size 10 and fill 8, 12 offered frames lose their first 2; the other 10 need all 8
    // stored ones gone, so the answer is 10.
    int32_t skipped = count > ring.size ? count - ring.size : 0;
    src += (size_t)skipped * ring.framebytes;
    count -= skipped;
    int32_t over = ring.fill + count - ring.size;
    // The room must be made before ringwrite, which checks for none. As count is at most size
    // here, over cannot exceed fill.
    if (over > 0)
        ringadvance(ring, over);
    ringwrite(ring, src, count);
    return skipped + (over > 0 ? over : 0);
}

int32_t ringreadregions(const ringbuffer &ring, int32_t count, ringregions &regions)
{
    count = count < ring.fill ? count : ring.fill;
    count = count > 0 ? count : 0;
    int32_t tail = ring.size - ring.readposition;
    regions.data[0] = ring.data ? frameat(ring, ring.readposition) : nullptr;
    regions.frames[0] = count < tail ? count : tail;
    regions.data[1] = ring.data;
    regions.frames[1] = count - regions.frames[0];
    return count;
}

void ringadvance(ringbuffer &ring, int32_t count)
{
    if (count <= 0)
        return;
    ring.readposition = wrap(ring, ring.readposition + count);
    ring.fill -= count;
}

void ringread(ringbuffer &ring, uint8_t *dst, int32_t count)
{
    ringregions regions;
    count = ringreadregions(ring, count, regions);
    for (int i = 0; i < 2; i++) {
        size_t bytes = (size_t)regions.frames[i] * ring.framebytes;
        // An empty region may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (bytes)
            memcpy(dst, regions.data[i], bytes);
        dst += bytes;
    }
    ringadvance(ring, count);
}

void ringunread(ringbuffer &ring, const uint8_t *src, int32_t count)
{
    if (count <= 0)
        return;
    // The read position steps back first, so that copyin fills the free frames just before the
    // oldest one; the write position stays.
    ring.readposition = wrap(ring, ring.readposition - count);
    copyin(ring, ring.readposition, src, count);
    ring.fill += count;
}
