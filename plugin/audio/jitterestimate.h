// How unevenly the two clocks hand over frames lately: the largest capture
// block, or the most host frames mixed between two callbacks (a callback
// that came late, passes the host made up at once), as a peak over the last
// jitterwindows half-second windows of host frames. A hitch raises it for
// as long as it stays among those windows; a source or host that keeps
// hitching keeps it raised; once hitches stop it falls back.
//
// [callback-thread] jitterblock, [audio-thread] jitterpass, both under the
// capture mutex.
#ifndef MICBLENDER_JITTERESTIMATE_H
#define MICBLENDER_JITTERESTIMATE_H

#include <cstdint>

enum
{
    jitterwindows = 16
};

struct jitterestimate
{
    int32_t window = 0;                  // host frames a window lasts
    int32_t past[jitterwindows] = {};    // the peaks of the windows before, oldest at next
    int32_t next = 0;                    // the slot the window under way goes to
    int32_t current = 0;                 // the peak of the window under way
    int32_t elapsed = 0;                 // host frames into it
    int32_t sincecallback = 0;           // host frames mixed since the last callback
    int32_t peak = 0;                    // the largest of past and current
};

void jitterreset(jitterestimate &j, int32_t rate);
// The callback was handed a block of frames.
void jitterblock(jitterestimate &j, int32_t frames);
// The host mixed a pass of frames (whether or not it blended).
void jitterpass(jitterestimate &j, int32_t frames);

#endif
