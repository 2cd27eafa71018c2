// The mix entry: stream test under the stream mutex, then drain and blend
// under the capture mutex.
#include "plugin/mixer.h"

#include <cstdlib>

#include "plugin/blend.h"
#include "plugin/capture.h"
#include "plugin/hostservices.h"
#include "plugin/settings.h"

// Grows the scratch buffer to length bytes; it never shrinks.
static bool fitscratch(int32_t length)
{
    if (capture.scratchsize >= length)
        return true;
    if (debugging())
        sendaudiomessage(leveldebug, "mix buffer to small (%d < %d)", capture.scratchsize, length);
    uint8_t *grown = (uint8_t *)realloc(capture.scratch, length);
    if (!grown) {
        sendaudiomessage(levelerror, "couldn't re-allocate mix buffer");
        return false;
    }
    capture.scratch = grown;
    capture.scratchsize = length;
    return true;
}

// A ring without buffers never reaches the prefill share.
static bool prefilled()
{
    const ringbuffer &ring = capture.ring;
    return ring.size > 0 && (float)ring.fill / (float)ring.size >= readsetting(settings.prefill);
}

// The blend runs under the capture mutex too: main-thread code that replaces
// the buffers (a restart or a new format) then never frees them under a late
// pass.
int mixcapture(uint8_t *buffer, int32_t length)
{
    SDL_mutexP(capturemutex);
    if (!fitscratch(length)) {
        SDL_mutexV(capturemutex);
        return 0;
    }
    if (!prefilled()) {
        SDL_mutexV(capturemutex);
        return 1;
    }
    int32_t n = length;
    if (n > capture.ring.fill) {
        if (debugging())
            sendaudiomessage(leveldebug, "buffer underflow (%d < %d)", capture.ring.fill, length);
        n = capture.ring.fill;
    }
    ringread(capture.ring, capture.scratch, n);
    if (capture.samplebytes > 0)
        blend(capture.sampleformat, capture.scratch, buffer, n / capture.samplebytes, currentgains());
    SDL_mutexV(capturemutex);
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
