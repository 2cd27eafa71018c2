// The capture ring: whole frames appended by the capture callback and taken
// by the mixer, both under the capture mutex. It counts frames of one size,
// so no reader can take part of one. A write that does not fit makes room by
// dropping the oldest frames: for a live source the newest sound matters.
// Readers see the stored frames as one or two regions (where they wrap past
// the end) and then advance past what they used.
#ifndef MICBLENDER_RINGBUFFER_H
#define MICBLENDER_RINGBUFFER_H

#include <cstdint>

struct ringbuffer
{
    uint8_t *data = nullptr;   // malloc'd; null while empty
    int32_t framebytes = 0;    // bytes of one frame
    int32_t size = 0;          // frames it holds
    int32_t fill = 0;          // frames stored, 0 to size
    int32_t readposition = 0;  // frame index below size
    int32_t writeposition = 0; // frame index below size
};

// The oldest stored frames, in order: the first region, then the second
// (empty unless they wrap past the end).
struct ringregions
{
    const uint8_t *data[2];
    int32_t frames[2];
};

// Frees the frames and empties the ring; a size above 0 then takes new
// ones (size frames of framebytes each). A failed allocation leaves a ring of
// size 0.
void ringreplace(ringbuffer &ring, int32_t size, int32_t framebytes);
// Appends count frames, count <= size - fill: at most two copies.
void ringwrite(ringbuffer &ring, const uint8_t *src, int32_t count);
// Appends count frames, the oldest stored ones (and, beyond the ring's size,
// the oldest of src) dropped to make room: at most two copies. Answers the
// frames dropped.
int32_t ringwritenewest(ringbuffer &ring, const uint8_t *src, int32_t count);
// The oldest frames, up to count of them; answers how many the regions hold.
int32_t ringreadregions(const ringbuffer &ring, int32_t count, ringregions &regions);
// Drops the count oldest frames, count <= fill.
void ringadvance(ringbuffer &ring, int32_t count);
// Takes out the count oldest frames, count <= fill: at most two copies.
void ringread(ringbuffer &ring, uint8_t *dst, int32_t count);
// Puts count frames back in front of the oldest, as if they had not been
// taken, count <= size - fill.
void ringunread(ringbuffer &ring, const uint8_t *src, int32_t count);

#endif
