// Holding the latency when the microphone's clock drifts from the host's,
// and bringing it back after hitches: the ring's fill level, smoothed over
// passes, steers the ratio of captured frames consumed per host frame with
// a slow proportional-integral controller toward the level the latency plan
// holds (latencyplan.h).
//
// Blending begins (or resumes after a gap) at the plan's start level, which
// becomes the target; two seconds in, the target is where the level settled,
// and from then on it glides down to the plan's held level whenever that
// has lain half a margin below or more for two seconds (the start's second
// margin, a hitch's raised margin once the jitter estimate has forgotten
// it), with the ratio raised by the glide's speed. A backlog that keeps the level above the plan's drop level for a
// whole window is dropped to the target once; one that arrives while
// blending waits is dropped as blending resumes, and one that a paced
// source catches up on in the second after that is cut at once. A source that delivers far
// faster than any clock (an unpaced file device) is left alone.
//
// While the level stays in a dead band around the target and nothing
// glides, the ratio is exactly 1 (no resampling: the blend is the
// formula's). Steering starts once the level has left the band for half a
// second, or for a glide; it ends once the measured drift is below the
// band's worth and the level has been in the band for some seconds: the
// resampler then runs on to a whole frame of phase and hands back the
// frames inside its filter (resampler.h), so the frames go on unresampled
// without a seam.
//
// Everything is in frames. [audio-thread] under the capture mutex, apart
// from driftoffered, which the callback calls under the same mutex.
#ifndef MICBLENDER_DRIFTCONTROLLER_H
#define MICBLENDER_DRIFTCONTROLLER_H

#include <cstdint>

#include "plugin/audio/latencyplan.h"

struct driftcontroller
{
    int32_t rate = 0;        // host frames per second
    int64_t offered = 0;     // frames the callback was handed in this window, dropped ones too
    int64_t consumed = 0;    // host frames of the passes in this window
    bool classified = false; // a window has been measured
    bool paced = false;      // the last window's source kept to a clock
    int32_t lowest[2] = {};  // the lowest level of this window and the one before
    int64_t elapsed = 0;     // host frames since blending began
    double smoothed = 0;     // the level
    double smoothedtarget = 0; // the target through the same smoothing: a glide is no error
    double settlesum = 0;      // of the level's samples before the target is taken
    int64_t settlecount = 0;
    bool settled = false;  // the target has been taken
    double target = 0;     // the level held now
    double glide = 0;      // the speed the target glides down at to the plan's held level, or 0
    int64_t lower = 0;     // host frames the held level has lain well below the target
    int32_t share = 0;     // the plan's prefill share the target was held for
    int32_t planned = 0;   // the plan's held level last reported
    int64_t outside = 0;   // host frames the level has been out of the dead band
    int64_t calm = 0;      // host frames the drift and the level have been quiet while steering
    bool steering = false; // the ratio follows the controller
    bool ending = false;   // steering ends once the resampler's phase is whole
    double integral = 0;   // the integral part's share of the ratio: the drift
    double ratio = 1;      // the controller's
    double applied = 1;    // what the resampler was given, gliding after ratio
    int64_t sinceapplied = 0;
    int64_t sincereport = 0;
    int64_t sinceresume = 0;  // host frames since blending last resumed, up to a second
    int32_t resumeblock = 0;  // the largest block handed over since then
    bool resumepaced = false; // the source kept to a clock when it resumed
};

// What the pass is to do.
struct driftstep
{
    int32_t drop;   // oldest frames to drop first (a backlog), or 0
    bool steer;     // resample at ratio (else the frames pass unchanged)
    bool apply;     // hand the ratio to the resampler now
    double ratio;   // captured frames per host frame, as applied
    bool end;       // steering is to end: bring the resampler to a whole phase
    bool report;    // time for the level report of debug mode
    bool replanned; // the held level moved: report it
};

// The levels of one pass, read before it drains.
struct driftlevels
{
    int32_t fill;   // frames waiting: the ring's and those inside the resampler
    int32_t frames; // host frames of this pass
    latencyplan plan;
};

void driftreset(driftcontroller &c, int32_t rate);
// The callback was handed frames (whether or not they fit).
void driftoffered(driftcontroller &c, int32_t frames);
driftstep driftpass(driftcontroller &c, const driftlevels &levels);
// Blending begins or, after a gap, resumes (the passes that waited do not
// go through driftpass). Answers the oldest frames to drop first: what a
// paced source delivered above the start level meanwhile.
int32_t driftresume(driftcontroller &c, const driftlevels &levels);
// The resampler has ended: the ratio is exactly 1 again.
void driftended(driftcontroller &c);

#endif
