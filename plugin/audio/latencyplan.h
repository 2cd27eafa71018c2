// Every level the audio path works to, computed in one place: from the
// host's rate and chunk, the pass at hand, the prefill setting and the
// jitter the two clocks show lately, in frames.
//
//   share    the prefill share: prefill times ten host chunks
//   margin   one jitter margin: the jitter, at least a pass, at most the
//            room below the ceiling
//   start    where blending starts or resumes: the share and two margins
//            (the drift is not yet measured), at most the ceiling
//   held     the level held at rest: the share and one margin
//   drop     a backlog that keeps the level above this is dropped to held
//   ceiling  the share and 100 ms (two passes at least): held never exceeds it
//
// The ring is sized once per stream for the largest share (prefill 0.8)
// with the ceiling's room, a drop's headroom and a block above it, so it
// never grows while the stream runs; a pass longer than that ring gets the
// levels it can reach. [any thread; pure]
#ifndef MICBLENDER_LATENCYPLAN_H
#define MICBLENDER_LATENCYPLAN_H

#include <cstdint>

struct latencyplan
{
    int32_t rate; // host frames a second
    int32_t share;
    int32_t margin;
    int32_t start;
    int32_t held;
    int32_t drop;
    int32_t ceiling;
};

// chunk: the host's chunk in frames; pass: the frames of the pass at hand;
// jitter: the largest capture block or host burst lately (frames).
latencyplan planlatency(int32_t rate, int32_t chunk, int32_t pass, float prefill, int32_t jitter);

// The ring's size in frames for a stream of the host's rate and chunk. The
// plan's levels never lie above it.
int32_t planringframes(int32_t rate, int32_t chunk);

// Milliseconds of frames at rate, for the reports.
double planmilliseconds(double frames, int32_t rate);

#endif
