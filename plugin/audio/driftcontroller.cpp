// The drift controller: rate windows, smoothing, backlog drops, the glide
// to the held level, the dead band and the proportional-integral steering.
#include "plugin/audio/driftcontroller.h"

#include <climits>
#include <cmath>

#include "plugin/audio/resampler.h"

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
// The drift it follows: the integral part stays within 0.5%, the glide
// beside it within the resampler's limit.
const double driftlimit = 0.005;
// A glide down to the held level takes about glideseconds, the ratio raised
// by at least 0.1% and at most 0.45% (100 ms of latency in 23 s, a pitch
// change of 8 cents), beside the drift. It begins once the held level has
// stayed lower for lowerseconds: the jitter estimate's short dips between
// two bursts of a steady source do not set the resampler going. The glide
// and the proportional part together, the ratio less the drift, stay within
// gentlelimit: a listener hears the pitch bend by no more than 9 cents.
const double glideseconds = 8.0, slowestglide = 0.001, fastestglide = 0.0045;
const double lowerseconds = 2.0, gentlelimit = 0.005;
// For resumeseconds after blending resumes, a source catching up on what it
// missed (its backlog in blocks after the one that resumed it) is cut back
// to the target at once.
const double resumeseconds = 1.0;
// The ratio goes to the resampler at most ten times a second (each change
// recomputes its filter), only when it has moved by more than 20 parts per
// million, and by at most 500 each time: the pitch glides, and a steady
// ratio keeps a steady tone pure.
const double applyseconds = 0.1, applythreshold = 20e-6, applystep = 500e-6;
// Drift persists; a stall of either side passes. Steering begins once the
// level has stayed out of the band for half a second.
const double persistseconds = 0.5;
// Steering ends once the level has stayed in half the band, with a drift
// that would take longer than this to move it across the other half, for
// calmseconds.
const double quietseconds = 20.0, calmseconds = 5.0;
// Debug mode reports the level every two seconds.
const double reportseconds = 2.0;

double clamp(double value, double limit)
{
    return value < -limit ? -limit : value > limit ? limit : value;
}

int64_t seconds(const driftcontroller &c, double s)
{
    return (int64_t)(s * c.rate);
}

// The dead band: a quarter of a pass, and no less than 64 frames. The
// smoothing keeps the bursts of either side out of it.
double deadband(int32_t frames)
{
    return 0.25 * frames > 64 ? 0.25 * frames : 64;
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
    c.resumeblock = frames > c.resumeblock ? frames : c.resumeblock;
}

// Classifies the source once a window of host frames has passed, and keeps
// the lowest level of that window and the one before.
static void measurewindow(driftcontroller &c, const driftlevels &l)
{
    c.lowest[0] = l.fill < c.lowest[0] ? l.fill : c.lowest[0];
    c.consumed += l.frames;
    if (c.consumed < seconds(c, windowseconds))
        return;
    c.paced = c.offered <= unpacedshare * c.consumed;
    c.classified = true;
    c.offered = c.consumed = 0;
    c.lowest[1] = c.lowest[0];
    c.lowest[0] = INT_MAX;
}

// Starts the smoothing afresh at the level, with the target as it stands.
static void restartsmoothing(driftcontroller &c, double fill)
{
    c.smoothed = fill;
    c.smoothedtarget = c.target;
    c.outside = 0;
}

int32_t driftresume(driftcontroller &c, const driftlevels &l)
{
    // The level blending resumes at is held from now on, and glides down to
    // the held level once there is one: a gap means the margins were too
    // small for this source, and the plan's start level has its margins.
    int32_t start = l.plan.start < l.fill ? l.plan.start : l.fill;
    int32_t drop = c.classified && c.paced ? l.fill - start : 0;
    c.target = start;
    c.glide = 0;
    c.lower = 0;
    c.share = l.plan.share;
    c.lowest[0] = c.lowest[1] = start;
    c.sinceresume = 0;
    c.resumeblock = 0;
    c.resumepaced = c.classified && c.paced;
    restartsmoothing(c, start);
    return drop;
}

// The target is where the level settled, within the ceiling.
static void settle(driftcontroller &c, const driftlevels &l)
{
    double mean = c.settlecount ? c.settlesum / c.settlecount : c.smoothed;
    c.target = mean < l.plan.ceiling ? mean : l.plan.ceiling;
    c.smoothedtarget = c.target;
    c.settled = true;
}

// Moves the target toward the plan's held level, down only (a raise comes
// with a gap, at the start level), at one speed. A glide begins once the target has lain half a margin (and a
// dead band) above the held level for lowerseconds, and goes on until it is
// there. Answers the glide's share of the ratio.
static double glidedown(driftcontroller &c, const driftlevels &l)
{
    double excess = c.target - l.plan.held;
    double threshold = deadband(l.frames) > l.plan.margin / 2.0 ? deadband(l.frames) : l.plan.margin / 2.0;
    c.lower = c.settled && excess > threshold ? c.lower + l.frames : 0;
    if (excess <= 0 || (c.glide == 0 && c.lower < seconds(c, lowerseconds))) {
        c.glide = 0;
        return 0;
    }
    if (c.glide == 0) { // a glide at one speed, from its start to its end
        double speed = excess / (glideseconds * c.rate);
        c.glide = speed < slowestglide ? slowestglide : speed > fastestglide ? fastestglide : speed;
    }
    double move = excess < c.glide * l.frames ? excess : c.glide * l.frames;
    c.target -= move;
    return move / l.frames;
}

// The integral part is kept as its share of the ratio. It waits while the
// applied ratio is still gliding after the controller's, and while the
// ratio is at its limit: it would otherwise wind up and overshoot.
static void steer(driftcontroller &c, double error, double glide, double seconds)
{
    double proportional = 2 * naturalfrequency / c.rate;
    double integralgain = naturalfrequency * naturalfrequency / c.rate;
    double gentle = clamp(proportional * error + glide, gentlelimit);
    if (std::fabs(c.ratio - c.applied) <= applystep && std::fabs(c.integral + gentle) < resamplerlimit)
        c.integral = clamp(c.integral + integralgain * error * seconds, driftlimit);
    c.ratio = 1 + c.integral + gentle;
}

// Moves the applied ratio toward the controller's, in glides.
static bool glideapplied(driftcontroller &c)
{
    double difference = c.ratio - c.applied;
    if (std::fabs(difference) <= applythreshold)
        return false;
    c.applied += clamp(difference, applystep);
    return true;
}

// Steering ends once nothing glides, the level sits in half the band and
// the drift is too small to matter, for a few seconds.
static void notecalm(driftcontroller &c, double error, double glide, const driftlevels &l)
{
    double band = deadband(l.frames);
    bool quiet = glide == 0 && std::fabs(error) < band / 2 &&
                 std::fabs(c.integral) * c.rate * quietseconds < band / 2;
    c.calm = quiet ? c.calm + l.frames : 0;
    if (c.calm >= seconds(c, calmseconds))
        c.ending = true;
}

// Follows the plan's share (a new prefill setting moves the target with
// it) and reports the held level when it moves.
static void followplan(driftcontroller &c, const driftlevels &l, driftstep &step)
{
    if (l.plan.share != c.share) {
        c.target += l.plan.share - c.share;
        c.share = l.plan.share;
    }
    if (c.target > l.plan.ceiling)
        c.target = l.plan.ceiling;
    if (c.settled && l.plan.held != c.planned) {
        c.planned = l.plan.held;
        step.replanned = true;
    }
}

// A backlog keeps the level above the target by more than the plan's drop
// level lies above its held level, for a whole window (passes made up at
// once drain what piled up meanwhile within it). Measured from the target,
// not the held level: while the target glides down, the level follows it a
// little later, and that is no backlog.
static void drop(driftcontroller &c, const driftlevels &l, driftstep &step)
{
    int32_t lowest = c.lowest[0] < c.lowest[1] ? c.lowest[0] : c.lowest[1];
    if (lowest <= c.target + (l.plan.drop - l.plan.held))
        return;
    step.drop = lowest - (int32_t)c.target;
    c.lowest[0] -= step.drop;
    c.lowest[1] -= step.drop;
    restartsmoothing(c, l.fill - step.drop);
}

// Right after a resume the level lies at the target, give or take a block
// and a pass; a paced source's blocks that bring more are a backlog caught
// up on, cut to the target at once rather than held a window or more (the
// rate window may even count the catching up as an unpaced source).
static void cutcatchup(driftcontroller &c, const driftlevels &l, driftstep &step)
{
    if (!c.resumepaced || c.sinceresume >= seconds(c, resumeseconds))
        return;
    c.sinceresume += l.frames;
    int32_t over = l.fill - (int32_t)c.target;
    if (over <= l.frames + c.resumeblock)
        return;
    step.drop = over;
    c.lowest[0] = c.lowest[0] < l.fill - over ? c.lowest[0] : l.fill - over;
    restartsmoothing(c, l.fill - over);
}

driftstep driftpass(driftcontroller &c, const driftlevels &l)
{
    measurewindow(c, l);
    c.elapsed += l.frames;
    c.sinceapplied += l.frames;
    c.sincereport += l.frames;
    driftstep step = {0, c.steering, false, c.applied, c.ending, false, false};
    if (c.sincereport >= seconds(c, reportseconds)) {
        step.report = true;
        c.sincereport = 0;
    }
    bool applydue = c.sinceapplied >= seconds(c, applyseconds);
    if (applydue)
        c.sinceapplied = 0;
    cutcatchup(c, l, step);
    if (!c.classified || !c.paced)
        return step;

    followplan(c, l, step);
    if (step.drop == 0)
        drop(c, l, step);
    double fill = (double)l.fill - step.drop;
    double glide = glidedown(c, l);
    double alpha = l.frames / (smoothseconds * c.rate);
    alpha = alpha < 1 ? alpha : 1;
    c.smoothed += alpha * (fill - c.smoothed);
    c.smoothedtarget += alpha * (c.target - c.smoothedtarget);

    if (!c.settled) {
        if (c.elapsed >= seconds(c, settlefrom)) {
            c.settlesum += fill;
            c.settlecount++;
        }
        if (c.elapsed >= seconds(c, settleseconds))
            settle(c, l);
    }
    double error = c.smoothed - c.smoothedtarget;
    c.outside = std::fabs(error) > deadband(l.frames) ? c.outside + l.frames : 0;
    if (!c.steering && (c.outside >= seconds(c, persistseconds) || glide > 0))
        c.steering = true;
    if (!c.steering)
        return step;
    steer(c, error, glide, (double)l.frames / c.rate);
    if (!c.ending)
        notecalm(c, error, glide, l);
    step.steer = true;
    step.end = c.ending;
    step.apply = !c.ending && applydue && glideapplied(c);
    step.ratio = c.applied;
    return step;
}

void driftended(driftcontroller &c)
{
    c.steering = c.ending = false;
    c.integral = 0;
    c.ratio = c.applied = 1;
    c.calm = c.outside = 0;
}
