// The audio path's shared state, the locks' creation and the capture
// buffers' making and bookkeeping.
#include "plugin/audiostate.h"

#include <climits>
#include <cstdlib>

audioformat hostformat = {0, 0, 0, 0};
SDL_mutex *capturemutex = nullptr;
SDL_mutex *streammutex = nullptr;
PaStream *capturestream = nullptr;
PaError lasterror = paNoError;
capturebuffers capture;
messagequeue capturemessages;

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

void noteblock(unsigned long frames)
{
    int32_t block = frames < (unsigned long)INT_MAX ? (int32_t)frames : INT_MAX;
    driftoffered(capture.drift, block);
    capture.sincecallback = 0;
    if (block > capture.largestblock)
        capture.largestblock = block;
    if (capture.ring.size == 0)
        return;
    int32_t size = ringsizefor(capture.chunkbytes, (long long)capturejitter() * capture.framebytes);
    if (size > capture.ring.size)
        ringgrow(capture.ring, size);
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

void releasecapture()
{
    if (capturemessages.count == 0) { // the common case: nothing to copy out
        SDL_mutexV(capturemutex);
        return;
    }
    messagequeue pending;
    takemessages(capturemessages, pending);
    SDL_mutexV(capturemutex);
    sendqueued(pending);
}
