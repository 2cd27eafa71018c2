// The audio path's shared state, the locks' creation and the capture
// buffers' making and bookkeeping.
#include "plugin/audio/audiostate.h"

#include <climits>
#include <cstdlib>

#include "plugin/face/settings.h"

// Holds the state that the mixer, the capture callback and the device keeper share, and rebuilds
// the capture part of it for a new stream. replacebuffers works out the sizes first, then swaps
// everything under the capture mutex. After that noteblock records what arrives, and silencelimit
// and captureplan derive their answers from the stored rate, chunk and records. releasecapture
// ends a locked section and sends the messages queued in it.
audioformat hostformat = {0, 0, 0, 0};
SDL_mutex *capturemutex = nullptr;
SDL_mutex *streammutex = nullptr;
PaStream *capturestream = nullptr;
PaError lasterror = paNoError;
capturebuffers capture;
messagequeue capturemessages;

capturebuffers::~capturebuffers()
{
    free(scratch);
    ringreplace(ring, 0, 0);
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

// A byte count of the host format, or 0 when there is none to hold (an
// unsupported sample format, or more than the 32-bit sizes take).
static int32_t formatbytes(long long bytes, int32_t limit)
{
    return bytes > 0 && bytes <= limit ? (int32_t)bytes : 0;
}

void replacebuffers(const audioformat &host, PaSampleFormat format, int32_t devicechannels, int32_t devicerate,
                    uint32_t stream)
{
    devicechannels = devicechannels > 0 ? devicechannels : host.channels;
    devicerate = devicerate > 0 ? devicerate : host.rate;
    int32_t samplebytes = Pa_GetSampleSize(format);
    // Each size feeds the next, so a 0 carries through: an unsupported format has a negative
    // sample size, which makes framebytes, chunk and frames 0. Two channels of 2 bytes give 4-byte
    // frames, and 1024 of those a chunk of 4096 bytes.
    int32_t framebytes = formatbytes((long long)host.channels * samplebytes, INT_MAX);
    int32_t chunk = formatbytes((long long)framebytes * host.samples, INT_MAX);
    int32_t frames = chunk > 0 ? planringframes(host.rate, host.samples) : 0;
    if (formatbytes((long long)frames * framebytes, INT_MAX) == 0)
        frames = 0;
    SDL_mutexP(capturemutex);
    free(capture.scratch);
    capture.scratch = nullptr;
    capture.scratchsize = 0;
    int32_t ringframes = 0;
    if (chunk > 0) {
        capture.scratch = (uint8_t *)malloc(chunk);
        if (capture.scratch) {
            capture.scratchsize = chunk;
            // Set only once the scratch buffer exists, so a failed malloc leaves the ring with 0
            // frames requested too.
            ringframes = frames;
        }
    }
    ringreplace(capture.ring, ringframes, framebytes);
    capture.sampleformat = format;
    capture.samplebytes = samplebytes;
    capture.framebytes = framebytes;
    capture.rate = host.rate;
    capture.chunk = host.samples;
    jitterreset(capture.jitter, host.rate);
    capture.waiting = true;
    capture.blended = false;
    driftreset(capture.drift, host.rate);
    resamplerreplace(capture.resampling, chunk > 0 ? format : 0, host.channels);
    conversionreplace(capture.converting, format, devicechannels, devicerate, host.channels,
                      host.rate);
    capture.devicechannels = devicechannels;
    capture.devicerate = devicerate;
    capture.stream = stream;
    // Equal counts show the mixer no movement until noteblock counts a block of the new stream.
    capture.callbacks = capture.seencallbacks = 0;
    capture.silentframes = 0;
    capture.largestblock = 0;
    capture.state = capturerunning;
    SDL_mutexV(capturemutex);
}

void noteblock(unsigned long frames)
{
    int32_t block = frames < (unsigned long)INT_MAX ? (int32_t)frames : INT_MAX;
    driftoffered(capture.drift, block);
    jitterblock(capture.jitter, block);
    capture.callbacks++;
    capture.largestblock = block > capture.largestblock ? block : capture.largestblock;
}

int32_t silencelimit()
{
    long long second = capture.rate > 0 ? capture.rate : 1;
    // At 48000 Hz this is 144000 frames before the first block; afterwards, with a largest block
    // of 4800, it is 48000 + 19200 = 67200. 4LL keeps the product from overflowing when noteblock
    // has clamped a block to INT_MAX.
    long long limit = capture.callbacks == 0 ? 3 * second : second + 4LL * capture.largestblock;
    return limit < INT_MAX ? (int32_t)limit : INT_MAX;
}

latencyplan captureplan(int32_t frames)
{
    return planlatency(capture.rate, capture.chunk, frames, readsetting(settings.prefill),
                       capture.jitter.peak);
}

void releasecapture()
{
    if (capturemessages.count == 0) { // the common case: nothing to copy out
        SDL_mutexV(capturemutex);
        return;
    }
    messagequeue pending;
    // Taken out while the mutex is still held, because another thread may queue into
    // capturemessages as soon as it is released.
    takemessages(capturemessages, pending);
    SDL_mutexV(capturemutex);
    sendqueued(pending);
}
