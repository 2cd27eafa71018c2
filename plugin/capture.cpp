// Opening, starting, stopping and restarting the capture stream, and the
// capture callback that fills the ring.
#include "plugin/capture.h"

#include <climits>
#include <cstdlib>

#include "plugin/devices.h"
#include "plugin/hostservices.h"
#include "plugin/settings.h"

audioformat hostformat = {0, 0, 0, 0};
SDL_mutex *capturemutex = nullptr;
SDL_mutex *streammutex = nullptr;
PaStream *capturestream = nullptr;
// also Pa_IsStreamActive's answer from mix: 0 (stopped) or an error, left for stopcapture to report
PaError lasterror = paNoError;
capturebuffers capture;

static PaStreamParameters streamparameters;
// Capture callbacks while debug is on, since module load.
static uint32_t callbackcount = 0;

enum { chunksinring = 10, blocksinring = 4 };
// Room set aside for the ring to grow to four capture blocks (or host
// bursts) of up to this many frames: those are known only once the stream
// delivers.
enum { largestexpectedblock = 8192 };

capturebuffers::~capturebuffers()
{
    free(scratch);
    ringreplace(ring, 0);
}

// Ten chunks, unless four blocks (of the capture, or of the host's bursts)
// are more.
static int32_t ringsizefor(int32_t chunk, long long block)
{
    long long blocks = blocksinring * block;
    long long chunks = (long long)chunksinring * chunk;
    long long size = chunks < blocks ? blocks : chunks;
    return size <= INT_MAX ? (int32_t)size : (int32_t)chunks;
}

void createlocks()
{
    capturemutex = SDL_CreateMutex();
    streammutex = SDL_CreateMutex();
}

void destroylocks()
{
    SDL_DestroyMutex(capturemutex);
    SDL_DestroyMutex(streammutex);
    capturemutex = streammutex = nullptr;
}

PaSampleFormat mapformat(int32_t format)
{
    switch (format) {
    case hostformats8: return paInt8;
    case hostformats16: return paInt16;
    case hostformatu8: return paUInt8;
    default: return 0;
    }
}

// A byte count of the host format, or 0 when there is none to hold (an
// unsupported sample format, or more than the 32-bit sizes take).
static int32_t formatbytes(long long bytes, int32_t limit)
{
    return bytes > 0 && bytes <= limit ? (int32_t)bytes : 0;
}

void replacebuffers(PaSampleFormat format)
{
    int32_t samplebytes = Pa_GetSampleSize(format);
    long long framebytes = (long long)hostformat.channels * samplebytes;
    int32_t chunk = formatbytes(framebytes * hostformat.samples, INT_MAX / chunksinring);
    SDL_mutexP(capturemutex);
    free(capture.scratch);
    capture.scratch = nullptr;
    capture.scratchsize = 0;
    int32_t ringsize = 0, capacity = 0;
    if (chunk > 0) {
        capture.scratch = (uint8_t *)malloc(chunk);
        if (capture.scratch) {
            capture.scratchsize = chunk;
            ringsize = chunksinring * chunk;
            capacity = ringsizefor(chunk, framebytes * largestexpectedblock);
        }
    }
    ringreplace(capture.ring, ringsize, capacity);
    capture.sampleformat = format;
    capture.samplebytes = samplebytes;
    capture.framebytes = formatbytes(framebytes, INT_MAX);
    capture.chunkbytes = chunk;
    capture.largestblock = capture.sincecallback = capture.largestburst = 0;
    capture.waiting = true;
    capture.blended = false;
    driftreset(capture.drift, hostformat.rate);
    resamplerreplace(capture.resampling, chunk > 0 ? format : 0, hostformat.channels);
    SDL_mutexV(capturemutex);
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
    streamparameters.sampleFormat = mapformat(hostformat.format);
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
        // outside it, so the audio thread never waits for it (a device that
        // stalls inside its read keeps it waiting until the device delivers).
        // No callback runs once the close returns.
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

bool capturerunning()
{
    return capturestream != nullptr;
}

void noteblock(unsigned long frames)
{
    int32_t block = frames < (unsigned long)INT_MAX ? (int32_t)frames : INT_MAX;
    driftoffered(capture.drift, block);
    capture.sincecallback = 0;
    if (block > capture.largestblock)
        capture.largestblock = block;
    if (capture.ring.size > 0)
        ringgrow(capture.ring, ringsizefor(capture.chunkbytes, (long long)capturejitter() * capture.framebytes));
}

void notepass(int32_t frames)
{
    capture.sincecallback = capture.sincecallback < INT_MAX - frames ? capture.sincecallback + frames : INT_MAX;
    if (capture.sincecallback > capture.largestburst)
        capture.largestburst = capture.sincecallback;
}

int32_t capturejitter()
{
    return capture.largestblock > capture.largestburst ? capture.largestblock : capture.largestburst;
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
    // Sized with the layout of the stream that filled the ring, not with the
    // host format, which setformat may already have changed.
    long long n = (long long)frames * capture.framebytes;
    int32_t space = capture.ring.size - capture.ring.fill;
    if (n > space) {
        if (debug)
            sendaudiomessage(leveldebug, "buffer overflow: (%d > %d)", (int)n, space);
        n = space; // the newest bytes are dropped
    }
    if (debug && ++callbackcount % 500 == 0)
        sendaudiomessage(leveldebug, "buffer usage: %d%%", usagepercent());
    ringwrite(capture.ring, (const uint8_t *)input, (int32_t)n);
    SDL_mutexV(capturemutex);
    return paContinue;
}
