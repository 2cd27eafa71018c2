// Opening, starting, stopping and restarting the capture stream, and the
// capture callback that fills the ring.
#include "plugin/capture.h"

#include "plugin/blend.h"
#include "plugin/devices.h"
#include "plugin/hostservices.h"
#include "plugin/settings.h"

static PaStreamParameters streamparameters;
// Capture callbacks while debug is on, since module load.
static uint32_t callbackcount = 0;

// Opens and starts a stream and only then publishes it, so that the mixer
// never sees a stream that is not started yet and every failure's code stays
// for the report.
int opencapture()
{
    if (!hostformat.channels || !hostformat.rate || !hostformat.format || !hostformat.samples) {
        sendmessage(levelerror, "invalid sound format parameters");
        return 0;
    }
    if (selecteddevice == -1) {
        sendmessage(levelerror, "no input sound device found");
        return 0;
    }
    const PaDeviceInfo *info = Pa_GetDeviceInfo(selecteddevice);
    streamparameters.device = selecteddevice;
    streamparameters.channelCount = hostformat.channels;
    streamparameters.sampleFormat = kernelformat(hostformat.format);
    streamparameters.suggestedLatency = info ? info->defaultLowInputLatency : 0;
    streamparameters.hostApiSpecificStreamInfo = nullptr;
    replacebuffers(streamparameters.sampleFormat);

    PaStream *stream = nullptr;
    // Dither off: where the host API captures 16-bit samples and PortAudio
    // converts them to 8 bits (Windows), its dithering converters write nothing.
    PaError result = Pa_OpenStream(&stream, &streamparameters, nullptr, (double)hostformat.rate,
                                   paFramesPerBufferUnspecified, paClipOff | paDitherOff,
                                   capturecallback, nullptr);
    if (result == paNoError) {
        result = Pa_StartStream(stream);
        if (result != paNoError)
            Pa_CloseStream(stream);
    }
    SDL_mutexP(streammutex);
    if (result == paNoError)
        capturestream = stream;
    else
        lasterror = result;
    SDL_mutexV(streammutex);
    if (result == paNoError)
        return 1;
    stopcapture(false);
    return 0;
}

int startcapture()
{
    if (capturestream) {
        sendmessage(levelerror, "already running");
        return 0;
    }
    return opencapture();
}

int stopcapture(bool report)
{
    SDL_mutexP(streammutex);
    PaError pending = lasterror;
    lasterror = paNoError;
    SDL_mutexV(streammutex);
    if (pending != paNoError)
        sendmessage(levelerror, "portaudio error(%d): %s", pending, Pa_GetErrorText(pending));

    if (capturestream) {
        // The handle is taken away under the lock the mixer tests it with, so
        // the mixer never asks about a stream being closed; the close runs
        // outside it, so mix never waits for it. The close blocks the main
        // thread alone (stop, a format change, a restart, unload) until
        // PortAudio's capture thread has ended: measured at 0.06 to 0.25 ms
        // over ALSA file devices and 0.8 to 9 ms (1.7 typical) through a
        // private PulseAudio server; a device that stalls inside its read
        // keeps it waiting until the device delivers. No callback runs once
        // the close returns.
        SDL_mutexP(streammutex);
        PaStream *closing = capturestream;
        capturestream = nullptr;
        SDL_mutexV(streammutex);
        Pa_CloseStream(closing);
        return 1;
    }
    if (report) {
        sendmessage(levelerror, "not running");
        return 0;
    }
    return 1;
}

void setformat(const audioformat *format)
{
    hostformat = *format;
    if (capturestream) {
        stopcapture(false);
        startcapture();
    }
}

bool captureopen()
{
    return capturestream != nullptr;
}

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

int capturecallback(const void *input, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
                    PaStreamCallbackFlags flags, void *)
{
    if (!input) {
        sendmessage(levelerror, "no input");
        return paAbort;
    }
    bool debug = debugging();
    if (debug)
        reportstatus(flags);

    SDL_mutexP(capturemutex);
    noteblock(frames);
    // Counted in frames of the stream that filled the ring, not of the host
    // format, which setformat may already have changed.
    const ringbuffer &ring = capture.ring;
    long long n = (long long)frames;
    int32_t space = ring.size - ring.fill;
    if (n > space) {
        if (debug)
            queueaudiomessage(capturemessages, leveldebug, "buffer overflow: (%d > %d)",
                              (int)(n * capture.framebytes), space * capture.framebytes);
        n = space; // the newest frames are dropped
    }
    if (debug && ++callbackcount % 500 == 0)
        queueaudiomessage(capturemessages, leveldebug, "buffer usage: %d%%", usagepercent());
    ringwrite(capture.ring, (const uint8_t *)input, (int32_t)n);
    releasecapture();
    return paContinue;
}
