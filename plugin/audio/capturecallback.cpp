// The capture callback that fills the ring.
#include "plugin/audio/capturecallback.h"

#include <climits>
#include <cstdint>

#include "plugin/audio/audiostate.h"
#include "plugin/face/hostservices.h"
#include "plugin/face/settings.h"

// Capture callbacks while debug is on, since module load.
static uint32_t callbackcount = 0;

static void reportstatus(PaStreamCallbackFlags flags)
{
    if (flags & paInputUnderflow)
        sendaudiomessage(leveldebug, "portaudio buffer underflow");
    if (flags & paInputOverflow)
        sendaudiomessage(leveldebug, "portaudio buffer overflow");
}

// The ring's fill before this write in whole percent; an empty ring (no
// buffers) is 0.
static int usagepercent()
{
    if (capture.ring.size == 0)
        return 0;
    return (int)((float)capture.ring.fill / (float)capture.ring.size * 100.0f);
}

// Appends frames of the stream to the ring, converted where the device's
// frames are not the host's; answers the host frames they made, with those
// dropped to make room (the oldest) counted in dropped.
static int32_t storeblock(const uint8_t *input, int32_t frames, int32_t &dropped)
{
    if (capture.converting.needed)
        return conversionwrite(capture.converting, capture.ring, input, frames, dropped);
    dropped = ringwritenewest(capture.ring, input, frames);
    return frames;
}

int capturecallback(const void *input, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
                    PaStreamCallbackFlags flags, void *userdata)
{
    uint32_t stream = (uint32_t)(uintptr_t)userdata;
    if (!input) {
        SDL_mutexP(capturemutex);
        if (capture.stream == stream)
            capture.state = captureended;
        SDL_mutexV(capturemutex);
        return paAbort;
    }
    bool debug = debugging();
    if (debug)
        reportstatus(flags);

    SDL_mutexP(capturemutex);
    if (capture.stream != stream) { // its buffers are another stream's now
        SDL_mutexV(capturemutex);
        return paAbort;
    }
    // Counted in frames of the stream that filled the ring, not of the host
    // format, which setformat may already have changed.
    int32_t space = capture.ring.size - capture.ring.fill;
    int usage = debug && ++callbackcount % 500 == 0 ? usagepercent() : -1;
    int32_t block = frames < (unsigned long)INT_MAX ? (int32_t)frames : INT_MAX;
    int32_t dropped = 0;
    int32_t made = storeblock((const uint8_t *)input, block, dropped);
    noteblock((unsigned long)made);
    if (debug && dropped > 0)
        queueaudiomessage(capturemessages, leveldebug, "buffer overflow: (%d > %d)",
                          (int)((long long)made * capture.framebytes), space * capture.framebytes);
    if (usage >= 0)
        queueaudiomessage(capturemessages, leveldebug, "buffer usage: %d%%", usage);
    releasecapture();
    return paContinue;
}
