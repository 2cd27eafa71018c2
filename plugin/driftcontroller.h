// Holding the latency when the microphone's clock drifts from the host's:
// the ring's fill level, smoothed over passes, steers the ratio of captured
// frames consumed per host frame with a slow proportional-integral
// controller. While the level stays in a dead band around where it settled,
// the ratio is exactly 1 (no resampling, the blend is the formula's). A
// source that delivers far faster than any clock (an unpaced file device) is
// left alone; a burst from a paced source (a backlog, passes the host
// skipped, a stalled callback) is dropped to the target once.
//
// Everything is in frames. [audio-thread] under the capture mutex, apart
// from driftoffered, which the callback calls under the same mutex.
#ifndef MICBLENDER_DRIFTCONTROLLER_H
#define MICBLENDER_DRIFTCONTROLLER_H

#include <cstdint>

struct driftcontroller
{
    int32_t rate = 0;        // host frames per second
    int64_t offered = 0;     // frames the callback was handed in this window, dropped ones too
    int64_t consumed = 0;    // host frames of the passes in this window
    bool classified = false; // a window has been measured
    bool paced = false;      // the last window's source kept to a clock
    int64_t elapsed = 0;     // host frames since blending began
    bool smoothing = false;  // smoothed holds a level
    double smoothed = 0;
    double settlesum = 0; // of the level's samples before the target is taken
    int64_t settlecount = 0;
    bool settled = false; // the target has been taken
    double target = 0;    // the level held, for the prefill share it was taken at
    double settledprefill = 0;
    int64_t outside = 0;   // host frames the level has been out of the dead band
    bool steering = false; // left the dead band: the ratio follows the controller
    double integral = 0;   // the integral part's share of the ratio
    double ratio = 1;      // the controller's
    double applied = 1;    // what the resampler was given, gliding after ratio
    int64_t sinceapplied = 0;
    int64_t sincereport = 0;
};

// What the pass is to do.
struct driftstep
{
    int32_t drop; // oldest frames to drop first (a burst), or 0
    bool steer;   // resample at ratio (else the frames pass unchanged)
    bool apply;   // hand the ratio to the resampler now
    double ratio; // captured frames per host frame, as applied
    bool report;  // time for the level report of debug mode
};

// The levels of one pass, read before it drains.
struct driftlevels
{
    int32_t fill;    // frames waiting: the ring's and those inside the resampler
    int32_t frames;  // host frames of this pass
    int32_t block;   // the jitter: the largest capture block or burst of host passes
    int32_t prefill; // the prefill share of the ring
    int32_t size;    // the ring
};

void driftreset(driftcontroller &c, int32_t rate);
// The callback was handed frames (whether or not they fit).
void driftoffered(driftcontroller &c, int32_t frames);
driftstep driftpass(driftcontroller &c, const driftlevels &levels);
// Blending begins or, after a gap, resumes (the passes that waited do not
// go through driftpass).
void driftresume(driftcontroller &c, const driftlevels &levels);

#endif
