// The mix entry: stream test under the stream mutex, then drain and blend
// whole frames under the capture mutex; the diagnostics go out once it is
// released.
#include "plugin/audio/mixer.h"

#include <climits>
#include <cstdlib>

#include "plugin/audio/blend.h"
#include "plugin/audio/audiostate.h"
#include "plugin/face/hostservices.h"
#include "plugin/face/settings.h"

// Grows the scratch buffer to length bytes; it never shrinks.
static bool fitscratch(int32_t length)
{
    if (capture.scratchsize >= length)
        return true;
    if (debugging())
        queueaudiomessage(capturemessages, leveldebug, "mix buffer to small (%d < %d)",
                          capture.scratchsize, length);
    uint8_t *grown = (uint8_t *)realloc(capture.scratch, length);
    if (!grown) {
        queueaudiomessage(capturemessages, levelerror, "couldn't re-allocate mix buffer");
        return false;
    }
    capture.scratch = grown;
    capture.scratchsize = length;
    return true;
}

static int32_t bytes(int32_t frames)
{
    return frames * capture.framebytes;
}

// Once blending has begun, a pass that waits is a gap in the microphone's
// sound.
static void reportskipped(const latencyplan &plan)
{
    if (capture.blended && debugging())
        queueaudiomessage(capturemessages, leveldebug,
                          "mix pass skipped: waiting for prefill (%d < %d frames)", capture.ring.fill,
                          plan.start);
}

static void reportunderflow(int32_t fill, int32_t frames)
{
    if (debugging())
        queueaudiomessage(capturemessages, leveldebug, "buffer underflow (%d < %d)", bytes(fill),
                          bytes(frames));
}

static void reporttarget(double target, int32_t jitter)
{
    if (debugging())
        queueaudiomessage(capturemessages, leveldebug, "drift: target %d frames (%.1f ms), jitter %d frames",
                          (int)target, planmilliseconds(target, capture.rate), jitter);
}

// The levels the drift controller reads before the pass drains.
static driftlevels passlevels(int32_t frames, const latencyplan &plan)
{
    return {capture.ring.fill + resamplerheld(capture.resampling), frames, plan};
}

// Blends count frames of the stream's format into buffer.
static void blendframes(const uint8_t *captured, uint8_t *buffer, int32_t count, const blendgains &gains)
{
    if (capture.samplebytes > 0)
        blend(capture.sampleformat, captured, buffer, bytes(count) / capture.samplebytes, gains);
}

// Blends up to frames stored frames straight from the ring's one or two
// regions and takes them out, remembered for the resampler's next start.
static void blendring(uint8_t *buffer, int32_t frames, const blendgains &gains)
{
    if (frames > capture.ring.fill) {
        reportunderflow(capture.ring.fill, frames);
        capture.waiting = true;
    }
    ringregions regions;
    int32_t count = ringreadregions(capture.ring, frames, regions);
    for (int i = 0; i < 2; i++) {
        blendframes(regions.data[i], buffer, regions.frames[i], gains);
        resamplerremember(capture.resampling, regions.data[i], regions.frames[i]);
        buffer += bytes(regions.frames[i]);
    }
    ringadvance(capture.ring, count);
}

// Ends steering where the resampler reaches a whole frame of phase within
// this pass: the frames before go through it, the rest straight from the
// ring. Answers the frames made into the scratch buffer before it, or -1
// when it stopped.
static int32_t endsteering(uint8_t *buffer, int32_t frames, const blendgains &gains)
{
    capturebuffers &c = capture;
    int32_t before = resamplertowhole(c.resampling);
    if (before > frames)
        return 0;
    int32_t made = resample(c.resampling, c.ring, c.scratch, before);
    if (made < before || !resamplerstop(c.resampling, c.ring))
        return made;
    driftended(c.drift);
    blendframes(c.scratch, buffer, made, gains);
    blendring(buffer + bytes(made), frames - made, gains);
    return -1;
}

// The drift controller's pass: a backlog dropped, and the frames resampled
// while it steers. False when the frames are to go out unchanged.
static bool compensate(uint8_t *buffer, int32_t frames, const latencyplan &plan, const blendgains &gains)
{
    capturebuffers &c = capture;
    driftstep step = driftpass(c.drift, passlevels(frames, plan));
    if (step.report && debugging())
        queueaudiomessage(capturemessages, leveldebug, "drift: level %d, target %d frames, ratio %.6f",
                          (int)c.drift.smoothed, (int)c.drift.target, step.steer ? step.ratio : 1.0);
    if (step.replanned)
        reporttarget(plan.held, c.jitter.peak);
    if (step.drop > 0)
        ringadvance(c.ring, step.drop < c.ring.fill ? step.drop : c.ring.fill);
    if (step.steer && !c.resampling.active && c.ring.fill >= frames + 2 * c.resampling.reach)
        resamplerstart(c.resampling, c.ring);
    if (!c.resampling.active)
        return false;
    int32_t made = 0;
    if (step.end) {
        made = endsteering(buffer, frames, gains);
        if (made < 0)
            return true;
    } else if (step.apply) {
        resamplerratio(c.resampling, step.ratio);
    }
    int32_t fill = c.ring.fill;
    made += resample(c.resampling, c.ring, c.scratch + bytes(made), frames - made);
    if (made < frames) {
        reportunderflow(fill, frames);
        c.waiting = true;
    }
    blendframes(c.scratch, buffer, made, gains);
    return true;
}

// Blending starts, or resumes after a gap, once the ring holds the plan's
// start level; a ring without buffers never does.
static bool resumed(int32_t frames, const latencyplan &plan)
{
    capturebuffers &c = capture;
    if (c.ring.size <= 0 || c.ring.fill < plan.start) {
        reportskipped(plan);
        return false;
    }
    c.waiting = false;
    int32_t drop = driftresume(c.drift, passlevels(frames, plan));
    ringadvance(c.ring, drop < c.ring.fill ? drop : c.ring.fill);
    reporttarget(c.drift.target, c.jitter.peak);
    return true;
}

// The device's silence told from host frames mixed since the callback count
// last moved, so the callback reads no clock: past the silence limit a
// stream PortAudio still runs is paused, said once; the next block resumes
// it, said too. The device keeper brings a stream paused for long back.
static void watchdelivery(int32_t frames)
{
    capturebuffers &c = capture;
    if (c.ring.size <= 0) // buffers that hold nothing: nothing to miss
        return;
    if (c.callbacks != c.seencallbacks) {
        c.seencallbacks = c.callbacks;
        c.silentframes = 0;
        if (c.state == capturepaused) {
            c.state = capturerunning;
            queueaudiomessage(capturemessages, leveloutput, "capture resumed");
        }
        return;
    }
    c.silentframes = c.silentframes < INT_MAX - frames ? c.silentframes + frames : INT_MAX;
    if (c.state == capturerunning && c.silentframes >= silencelimit()) {
        c.state = capturepaused;
        queueaudiomessage(capturemessages, levelerror, "capture paused: no sound from the device");
    }
}

// Whole frames only: the host's trailing partial frame keeps its sound. The
// blend runs under the capture mutex too: it reads the ring itself, and
// main-thread code that replaces the buffers (a restart or a new format)
// then never frees them under a late pass.
int mixcapture(uint8_t *buffer, int32_t length)
{
    SDL_mutexP(capturemutex);
    if (!fitscratch(length)) {
        releasecapture();
        return 0;
    }
    capturebuffers &c = capture;
    int32_t frames = c.framebytes > 0 ? length / c.framebytes : 0;
    if (c.blended)
        jitterpass(c.jitter, frames);
    watchdelivery(frames);
    latencyplan plan = captureplan(frames);
    if (frames > 0 && (!c.waiting || resumed(frames, plan))) {
        blendgains gains = currentgains();
        if (!c.resampling.state || !compensate(buffer, frames, plan, gains))
            blendring(buffer, frames, gains);
        c.blended = true;
    }
    releasecapture();
    return 1;
}

int mix(uint8_t *buffer, int32_t length)
{
    SDL_mutexP(streammutex);
    if (!capturestream) {
        SDL_mutexV(streammutex);
        return 1;
    }
    lasterror = Pa_IsStreamActive(capturestream);
    if (lasterror == 1) {
        lasterror = paNoError;
        SDL_mutexV(streammutex);
        return mixcapture(buffer, length);
    }
    SDL_mutexV(streammutex);
    return 0;
}
