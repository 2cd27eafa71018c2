// The mix entry: stream test under the stream mutex, then drain and blend
// under the capture mutex; the diagnostics go out once it is released.
#include "plugin/mixer.h"

#include <cstdlib>

#include "plugin/blend.h"
#include "plugin/audiostate.h"
#include "plugin/hostservices.h"
#include "plugin/settings.h"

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

// A ring without buffers never reaches the prefill share. Blending also
// waits for two margins of the bursts of either side (a capture block, the
// frames the host mixes between two callbacks, and at least this pass), as
// many of them as the ring has room for with one to spare: the level is
// held where blending settles, and a slow microphone sinks from there for
// seconds before its drift is measured.
static bool prefilled(int32_t length)
{
    const ringbuffer &ring = capture.ring;
    if (ring.size <= 0 || (float)ring.fill / (float)ring.size < readsetting(settings.prefill))
        return false;
    int32_t margin = capturejitter() * capture.framebytes, margins = 2;
    if (margin < length)
        margin = length;
    int32_t share = (int32_t)(readsetting(settings.prefill) * ring.size);
    while (margins > 0 && share + (margins + 1) * margin > ring.size)
        margins--;
    return ring.fill >= share + margins * margin;
}

// Once blending has begun, a pass that waits for the prefill share is a gap
// in the microphone's sound.
static void reportskipped()
{
    if (capture.blended && debugging())
        queueaudiomessage(capturemessages, leveldebug, "mix pass skipped: waiting for prefill (%d < %d)",
                          capture.ring.fill, (int)(readsetting(settings.prefill) * capture.ring.size));
}

static void reportunderflow(int32_t fill, int32_t length)
{
    if (debugging())
        queueaudiomessage(capturemessages, leveldebug, "buffer underflow (%d < %d)", fill, length);
}

// The levels the drift controller reads before the pass drains.
static driftlevels passlevels(int32_t frames)
{
    const capturebuffers &c = capture;
    int32_t held = c.resampling.active ? c.resampling.reach : 0;
    return {c.ring.fill / c.framebytes + held, frames, capturejitter(),
            (int32_t)(readsetting(settings.prefill) * c.ring.size) / c.framebytes, c.ring.size / c.framebytes};
}

// The drift controller's pass over whole frames: a burst dropped, and the
// frames resampled once the level has left its dead band. Answers the bytes
// put into the scratch buffer, or -1 when the frames go out unchanged.
static int32_t compensate(int32_t length)
{
    capturebuffers &c = capture;
    int32_t frames = length / c.framebytes;
    driftstep step = driftpass(c.drift, passlevels(frames));
    if (step.report && debugging())
        queueaudiomessage(capturemessages, leveldebug, "drift: level %d, target %d frames, ratio %.6f",
                          (int)c.drift.smoothed, (int)c.drift.target, step.steer ? step.ratio : 1.0);
    if (step.drop > 0) {
        int32_t stored = c.ring.fill / c.framebytes;
        ringskip(c.ring, (step.drop < stored ? step.drop : stored) * c.framebytes);
    }
    if (step.steer && !c.resampling.active && c.ring.fill / c.framebytes >= frames + 2 * c.resampling.reach)
        resamplerstart(c.resampling, c.ring);
    if (!c.resampling.active)
        return -1;
    if (step.apply)
        resamplerratio(c.resampling, step.ratio);
    int32_t fill = c.ring.fill;
    int32_t made = resample(c.resampling, c.ring, c.scratch, frames);
    if (made < frames) {
        reportunderflow(fill, length);
        c.waiting = true;
    }
    return made * c.framebytes;
}

// Whole frames from a ring read in whole frames can be compensated; any
// other pass (a partial trailing sample, a stream without a resampler) goes
// by the formula alone.
static bool compensable(int32_t length)
{
    const capturebuffers &c = capture;
    return c.resampling.state && c.framebytes > 0 && length % c.framebytes == 0 &&
           c.ring.readposition % c.framebytes == 0 && c.ring.fill % c.framebytes == 0;
}

// Blends the whole samples of n bytes of the stream's format into buffer.
static void blendbytes(const uint8_t *captured, uint8_t *buffer, int32_t n, const blendgains &gains)
{
    if (capture.samplebytes > 0)
        blend(capture.sampleformat, captured, buffer, n / capture.samplebytes, gains);
}

// Blends n stored bytes straight from the ring's one or two contiguous
// regions and takes them out; a framed pass remembers them for the
// resampler's next start. Only a sample split by the ring's end (after a
// pass of a length that is no whole number of samples) joins its pieces in
// the scratch buffer first.
static void blendring(uint8_t *buffer, int32_t n, bool framed, const blendgains &gains)
{
    ringbuffer &ring = capture.ring;
    int32_t first = ringcontiguous(ring);
    if (first < n && capture.samplebytes > 0 && first % capture.samplebytes != 0) {
        ringread(ring, capture.scratch, n);
        blendbytes(capture.scratch, buffer, n, gains);
        return;
    }
    while (n > 0) {
        int32_t part = ringcontiguous(ring);
        part = n < part ? n : part;
        const uint8_t *region = ring.data + ring.readposition;
        blendbytes(region, buffer, part, gains);
        if (framed)
            resamplerremember(capture.resampling, region, part / capture.framebytes);
        ringskip(ring, part);
        buffer += part;
        n -= part;
    }
}

// Blends up to length captured bytes into buffer: through the scratch
// buffer when resampled, straight from the ring otherwise.
static void drain(uint8_t *buffer, int32_t length, const blendgains &gains)
{
    bool framed = compensable(length);
    if (framed) {
        int32_t made = compensate(length);
        if (made >= 0) {
            blendbytes(capture.scratch, buffer, made, gains);
            return;
        }
    }
    int32_t n = length;
    if (n > capture.ring.fill) {
        reportunderflow(capture.ring.fill, length);
        n = capture.ring.fill;
        capture.waiting = true;
    }
    blendring(buffer, n, framed, gains);
}

// The blend runs under the capture mutex too: it reads the ring itself, and
// main-thread code that replaces the buffers (a restart or a new format)
// then never frees them under a late pass.
int mixcapture(uint8_t *buffer, int32_t length)
{
    SDL_mutexP(capturemutex);
    if (!fitscratch(length)) {
        releasecapture();
        return 0;
    }
    if (capture.framebytes > 0 && !capture.waiting)
        notepass(length / capture.framebytes);
    if (capture.waiting) {
        if (!prefilled(length)) {
            reportskipped();
            releasecapture();
            return 1;
        }
        capture.waiting = false;
        driftresume(capture.drift, passlevels(length / capture.framebytes));
    }
    drain(buffer, length, currentgains());
    capture.blended = true;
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
