// The drift controller: rate windows, smoothing, burst drops, the dead band
// and the proportional-integral steering.
#include "plugin/driftcontroller.h"

#include <cmath>

namespace {

// A window of half a second of host frames tells a paced source from one
// that runs faster than any clock (a quarter more frames than the host's).
const double windowseconds = 0.5, unpacedshare = 1.25;
// Smoothing over about a second keeps the callback's bursts out of the level;
// the target is the level's mean over the second second of blending, once
// the start has passed.
const double smoothseconds = 1.0, settlefrom = 1.0, settleseconds = 2.0;
// Natural frequency of the loop (critically damped): it settles within
// seconds and sees the callback's bursts only through the smoothing.
const double naturalfrequency = 0.25;
const double maximumdeviation = 0.005;
// The ratio goes to the resampler at most ten times a second (each change
// recomputes its filter), only when it has moved by more than 20 parts per
// million, and by at most 500 each time: the pitch glides, and a steady
// ratio keeps a steady tone pure.
const double applyseconds = 0.1, applythreshold = 20e-6, applystep = 500e-6;
const double persistseconds = 0.5;
// Debug mode reports the level every two seconds.
const double reportseconds = 2.0;

// The larger of a capture block and a pass: the margin the level needs.
double margin(const driftlevels &l)
{
    return l.block > l.frames ? l.block : l.frames;
}

// Where blending begins: the prefill share and two margins (less where the
// ring has no room for them; the fill then says where).
double startlevel(const driftlevels &l)
{
    return l.prefill + 2 * margin(l);
}

double clamp(double value, double limit)
{
    return value < -limit ? -limit : value > limit ? limit : value;
}

} // namespace

void driftreset(driftcontroller &c, int32_t rate)
{
    c = driftcontroller();
    c.rate = rate > 0 ? rate : 1;
}

void driftoffered(driftcontroller &c, int32_t frames)
{
    c.offered += frames;
}

void driftresume(driftcontroller &c, const driftlevels &l)
{
    // The level ran out: what was held is too low for this source. From now
    // on the level blending resumes at is held, and the smoothing goes on
    // through the gap, so the refill does not read as a source running fast.
    double resumed = startlevel(l);
    if (resumed > l.fill)
        resumed = l.fill;
    resumed -= l.prefill - c.settledprefill;
    if (c.settled && resumed > c.target)
        c.target = resumed;
}

// Classifies the source once a window of host frames has passed.
static void measurewindow(driftcontroller &c, int32_t frames)
{
    c.consumed += frames;
    if (c.consumed < (int64_t)(windowseconds * c.rate))
        return;
    c.paced = c.offered <= unpacedshare * c.consumed;
    c.classified = true;
    c.offered = c.consumed = 0;
}

// The level the fill is held at, following changes of the prefill share.
static double heldlevel(const driftcontroller &c, const driftlevels &l)
{
    if (!c.settled)
        return startlevel(l);
    return c.target + (l.prefill - c.settledprefill);
}

// A burst lies well above the held level: two blocks and two passes of
// headroom, where the ring leaves room to tell.
static int32_t burstframes(const driftlevels &l, double held)
{
    double headroom = 2.0 * (l.block + l.frames);
    double level = held + headroom;
    if (level > l.size - l.frames)
        level = l.size - l.frames;
    if (level < held + headroom / 2 || l.fill <= level)
        return 0;
    return (int32_t)(l.fill - held);
}

// The target is where the level settled, unless a backlog left it a
// margin and a pass above where blending begins: that is dropped.
static void settle(driftcontroller &c, const driftlevels &l, double held, driftstep &step)
{
    double mean = c.settlecount ? c.settlesum / c.settlecount : c.smoothed;
    double excess = mean - held;
    c.target = c.smoothed = mean;
    if (excess > margin(l) + l.frames) {
        step.drop = (int32_t)excess;
        c.target = c.smoothed = held;
    }
    c.settledprefill = l.prefill;
    c.settled = true;
}

// The integral part is kept as its share of the ratio. While the applied
// ratio is still gliding after the controller's, the integral waits: it
// would otherwise wind up and overshoot.
static void steer(driftcontroller &c, double error, double seconds)
{
    double proportional = 2 * naturalfrequency / c.rate;
    double integralgain = naturalfrequency * naturalfrequency / c.rate;
    if (std::fabs(c.ratio - c.applied) <= applystep)
        c.integral = clamp(c.integral + integralgain * error * seconds, maximumdeviation);
    c.ratio = 1 + clamp(proportional * error + c.integral, maximumdeviation);
}

// Moves the applied ratio toward the controller's, in glides.
static bool glide(driftcontroller &c)
{
    double difference = c.ratio - c.applied;
    if (std::fabs(difference) <= applythreshold)
        return false;
    c.applied += clamp(difference, applystep);
    return true;
}

driftstep driftpass(driftcontroller &c, const driftlevels &l)
{
    measurewindow(c, l.frames);
    c.elapsed += l.frames;
    c.sinceapplied += l.frames;
    c.sincereport += l.frames;
    driftstep step = {0, c.steering, false, c.applied, false};
    if (c.sincereport >= (int64_t)(reportseconds * c.rate)) {
        step.report = true;
        c.sincereport = 0;
    }
    bool applydue = c.sinceapplied >= (int64_t)(applyseconds * c.rate);
    if (applydue)
        c.sinceapplied = 0;
    if (!c.classified || !c.paced)
        return step;

    double held = heldlevel(c, l);
    step.drop = burstframes(l, held);
    double fill = (double)l.fill - step.drop;
    if (!c.smoothing || step.drop > 0) {
        c.smoothed = fill;
        c.smoothing = true;
    }
    double alpha = l.frames / (smoothseconds * c.rate);
    c.smoothed += (alpha < 1 ? alpha : 1) * (fill - c.smoothed);

    if (!c.settled) {
        if (c.elapsed >= (int64_t)(settlefrom * c.rate)) {
            c.settlesum += fill;
            c.settlecount++;
        }
        if (c.elapsed >= (int64_t)(settleseconds * c.rate))
            settle(c, l, held, step);
        return step;
    }
    double error = c.smoothed - held;
    // The dead band: a quarter of a pass, and no less than 64 frames. The
    // smoothing keeps the bursts of either side out of it.
    double band = 0.25 * l.frames > 64 ? 0.25 * l.frames : 64;
    // Drift persists; a stall of either side passes. Steering begins once
    // the level has stayed out of the band for half a second.
    c.outside = std::fabs(error) > band ? c.outside + l.frames : 0;
    if (!c.steering && c.outside >= (int64_t)(persistseconds * c.rate))
        c.steering = true;
    if (!c.steering)
        return step;
    steer(c, error, (double)l.frames / c.rate);
    step.steer = true;
    step.apply = applydue && glide(c);
    step.ratio = c.applied;
    return step;
}
