// Capture: the host's format, the PortAudio input stream opened in it, and
// the buffers the capture callback and the mixer share.
//
// Locks: the capture mutex guards the buffers (callback thread: ring write;
// audio thread: drain and blend; main thread: replacing them); the stream
// mutex guards the stream handle and the last error code (main thread: open,
// close; audio thread: is the stream active). No path holds both.
#ifndef MICBLENDER_CAPTURE_H
#define MICBLENDER_CAPTURE_H

#include <SDL/SDL_mutex.h>
#include <portaudio.h>

#include "plugin/driftcontroller.h"
#include "plugin/micblender.h"
#include "plugin/resampler.h"
#include "plugin/ringbuffer.h"

// The host's format as setformat last gave it; all zero until then.
// [main-thread]
extern audioformat hostformat;

extern SDL_mutex *capturemutex;
extern SDL_mutex *streammutex;

// Guarded by the stream mutex. Only the main thread writes the handle, so it
// reads it without the lock.
extern PaStream *capturestream;
extern PaError lasterror; // the last PortAudio result not yet reported, 0 for none

// Guarded by the capture mutex. opencapture replaces all of it at once, so a
// late mix pass sees either the old stream's buffers or the new ones.
struct capturebuffers
{
    ringbuffer ring;              // ten host chunks, or four capture blocks when those are more
    uint8_t *scratch = nullptr;   // malloc'd; the mixer drains into it and grows it
    int32_t scratchsize = 0;
    PaSampleFormat sampleformat = 0; // of the bytes in the buffers
    int32_t samplebytes = 0;         // Pa_GetSampleSize of it, negative when unsupported
    int32_t framebytes = 0;          // bytes of one frame of the stream filling the ring
    int32_t chunkbytes = 0;          // the host's chunk when the buffers were made
    int32_t largestblock = 0;        // frames: the largest block the callback was handed
    int32_t sincecallback = 0;       // host frames mixed since the last callback
    int32_t largestburst = 0;        // the most of those: how bursty the host's passes are
    bool waiting = true;             // the mixer waits for the prefill share before blending
    bool blended = false;            // a pass has blended since the buffers were made
    driftcontroller drift;           // holds the fill level against clock drift
    resampler resampling;            // the ratio the controller asks for, applied

    ~capturebuffers(); // module release frees what is left
};
extern capturebuffers capture;

// [main-thread] init creates the capture mutex, then the stream mutex;
// unload destroys them in the same order once the stream is closed.
void createlocks();
void destroylocks();

// The PortAudio sample format of a host format code; 0 for an unknown code.
PaSampleFormat mapformat(int32_t format);

// [main-thread] Makes the buffers (and the drift compensation's state) for
// a stream of format in the host's format, before that stream exists, so no
// capture callback runs meanwhile; under the capture mutex, so a late mix
// pass never sees them half replaced.
void replacebuffers(PaSampleFormat format);

// [main-thread] Each answers 1 done, 0 failed with the reason sent.
int opencapture();
int startcapture();
// With report off a missing stream is no failure. Any pending PortAudio
// error is reported first.
int stopcapture(bool report);
// [main-thread] Copies the format and restarts a running capture in it.
void setformat(const audioformat *format);
// [main-thread] A capture stream is open (running or aborted).
bool capturerunning();

// [callback-thread, under the capture mutex] Notes a block of frames handed
// to the callback and lets the ring grow (within what was allocated) to
// four such blocks, or four of the host's bursts (the frames it mixes
// between two callbacks), when ten host chunks hold less than that.
void noteblock(unsigned long frames);
// [audio-thread, under the capture mutex] Notes a pass of frames that
// blends (a host's first passes fill its own buffers in a burst while the
// ring is still empty: those say nothing of its pace).
void notepass(int32_t frames);
// The jitter the level must stand: the larger of the two sides' bursts.
int32_t capturejitter();

// [callback-thread] PortAudio's stream callback: appends the block to the ring.
int capturecallback(const void *input, void *output, unsigned long frames,
                    const PaStreamCallbackTimeInfo *timeinfo, PaStreamCallbackFlags flags, void *userdata);

#endif
