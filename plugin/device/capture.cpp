// Opening, starting, stopping and restarting the capture stream, and the
// capture callback that fills the ring.
#include "plugin/device/capture.h"

#include <climits>
#include <cmath>

#include "plugin/audio/blend.h"
#include "plugin/device/devices.h"
#include "plugin/face/hostservices.h"
#include "plugin/face/settings.h"

static PaStreamParameters streamparameters;
// Capture callbacks while debug is on, since module load.
static uint32_t callbackcount = 0;

// Where the device refuses the host's channel count or rate, the next try:
// its own channels up to the host's (then all of them, for a device that
// takes only those), or its own default rate. False when nothing is left to
// try for that refusal, or the conversion could not map the host's
// channels.
static bool fitdevice(PaError refusal, const PaDeviceInfo *info, double &rate)
{
    if (!info || hostformat.channels > conversionmaxchannels)
        return false;
    PaStreamParameters &p = streamparameters;
    if (refusal == paInvalidChannelCount) {
        int own = info->maxInputChannels;
        int fewer = own < hostformat.channels ? own : hostformat.channels;
        int next = p.channelCount != fewer ? fewer : own;
        if (next < 1 || next == p.channelCount)
            return false;
        p.channelCount = next;
        return true;
    }
    if (refusal == paInvalidSampleRate && info->defaultSampleRate >= 1 && info->defaultSampleRate != rate) {
        rate = info->defaultSampleRate;
        return true;
    }
    return false;
}

// Opens the stream at the host's format, or at the device's own channels or
// rate where it refuses the host's; the buffers with their conversion are
// made before each try, while no stream exists.
static PaError openstream(PaStream *&stream, double &rate)
{
    const PaDeviceInfo *info = Pa_GetDeviceInfo(selecteddevice);
    rate = (double)hostformat.rate;
    PaError result = paNoError;
    for (int tries = 0; tries < 4; tries++) {
        replacebuffers(streamparameters.sampleFormat, streamparameters.channelCount, (int32_t)lround(rate));
        // Dither off: where the host API captures 16-bit samples and
        // PortAudio converts them to 8 bits (Windows), its dithering
        // converters write nothing.
        result = Pa_OpenStream(&stream, &streamparameters, nullptr, rate, paFramesPerBufferUnspecified,
                               paClipOff | paDitherOff, capturecallback, nullptr);
        if (result == paNoError || !fitdevice(result, info, rate))
            return result;
    }
    return result;
}

// Which rate and channels the device was opened with, beside the host's.
static void reportopened(double rate)
{
    if (debugging())
        sendaudiomessage(leveldebug,
                         "capture opened at %d Hz with %d channels, for the host's %d Hz with %d channels",
                         (int)lround(rate), streamparameters.channelCount, hostformat.rate, hostformat.channels);
}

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

    PaStream *stream = nullptr;
    double rate = 0;
    PaError result = openstream(stream, rate);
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
    if (result == paNoError) {
        reportopened(rate);
        return 1;
    }
    stopcapture(false);
    return 0;
}

// A stream PortAudio no longer runs (ended, aborted, broken), or one whose
// device has stopped delivering (said or not: the host may not have mixed
// since).
static bool capturestopped()
{
    SDL_mutexP(streammutex);
    bool active = Pa_IsStreamActive(capturestream) == 1;
    SDL_mutexV(streammutex);
    SDL_mutexP(capturemutex);
    bool delivering = capture.state == capturerunning && !deliverylapsed();
    SDL_mutexV(capturemutex);
    return !active || !delivering;
}

// A stream that no longer delivers is not running: start opens it again.
int startcapture()
{
    if (capturestream && !capturestopped()) {
        sendmessage(levelerror, "already running");
        return 0;
    }
    stopcapture(false);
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

// Appends frames of the stream to the ring, converted where the device's
// frames are not the host's; answers the host frames they made, with those
// that found no room counted in dropped.
static int32_t storeblock(const uint8_t *input, int32_t frames, int32_t &dropped)
{
    if (capture.converting.needed)
        return conversionwrite(capture.converting, capture.ring, input, frames, dropped);
    int32_t space = capture.ring.size - capture.ring.fill;
    int32_t kept = frames < space ? frames : space; // the newest frames are dropped
    ringwrite(capture.ring, input, kept);
    dropped = frames - kept;
    return frames;
}

// [under the capture mutex] A callback has come: a stall the module
// reported is over.
static void notedelivery()
{
    capture.delivered = true;
    capture.lastdelivery = std::chrono::steady_clock::now();
    capture.passessince = 0;
    if (capture.state == capturestalled)
        capture.state = capturerunning;
}

int capturecallback(const void *input, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
                    PaStreamCallbackFlags flags, void *)
{
    if (!input) {
        // said here, so the mixer does not say it again
        SDL_mutexP(capturemutex);
        capture.state = captureended;
        SDL_mutexV(capturemutex);
        sendmessage(levelerror, "no input");
        return paAbort;
    }
    bool debug = debugging();
    if (debug)
        reportstatus(flags);

    SDL_mutexP(capturemutex);
    notedelivery();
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
