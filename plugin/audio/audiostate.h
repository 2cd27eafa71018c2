// The audio path's shared state: the host's format, the two mutexes, the
// capture stream's handle and last error, the capture buffers with the mix
// scratch buffer and the drift compensation's state, and the diagnostics
// that wait for the capture mutex to be released.
//
// Threads, what each runs, the locks it takes and what it may do:
//
// thread            entries           locks taken              allocates  blocks  calls the host
// [main-thread]     init, unload,     the stream mutex or the  yes        yes (2) entries 1, 13
//                   setvar, getvar,   capture mutex, never
//                   listvars,         both
//                   setformat
// [audio-thread]    mix               the stream mutex, then   no (1)     no (3)  entry 2 (4)
//                                     after it the capture
//                                     mutex
// [callback-thread] capturecallback   the capture mutex        no         no (3)  entry 2; 1 for
//                                                                                 "no input" (4)
//
// The callback converts a device's frames at its own rate or channels into
// host frames (conversion.h) with state made with the buffers; the main
// thread sends "capture opened" (debug) through entry 2, under no lock.
//
// (1) but for growing the scratch buffer to a host buffer larger than any
//     before (a host that keeps its chunk size never does);
// (2) in Pa_OpenStream and in Pa_CloseStream, which waits for the callback
//     to end; neither is called under a lock;
// (3) but for waiting on a mutex, which the other threads hold only for a
//     copy, a pass's drain and blend, or a buffer replacement;
// (4) never under a lock: the diagnostics are formatted under the capture
//     mutex into capturemessages and sent once it is released, so a slow
//     host console holds up only the thread that sends.
//
// The levels the audio thread works to (where blending starts, the level
// held, the drop level, the ceiling) come from the latency plan
// (latencyplan.h), computed for each pass under the capture mutex from the
// buffers' rate and chunk, the prefill setting and the jitter estimate;
// the ring's size comes from the same plan when the buffers are made.
//
// The mix settings are relaxed atomics that the audio and callback threads
// read without a lock (settings.h); the device registry is the main
// thread's alone (devices.h). init creates the capture mutex, then the
// stream mutex; unload destroys them in the same order once the stream is
// closed.
#ifndef MICBLENDER_AUDIOSTATE_H
#define MICBLENDER_AUDIOSTATE_H

#include <SDL/SDL_mutex.h>
#include <chrono>
#include <portaudio.h>

#include "plugin/audio/conversion.h"
#include "plugin/audio/driftcontroller.h"
#include "plugin/face/hostservices.h"
#include "plugin/audio/jitterestimate.h"
#include "plugin/audio/latencyplan.h"
#include "plugin/micblender.h"
#include "plugin/audio/resampler.h"
#include "plugin/audio/ringbuffer.h"

// The host's format as setformat last gave it; all zero until then.
// [main-thread]
extern audioformat hostformat;

extern SDL_mutex *capturemutex;
extern SDL_mutex *streammutex;

// [main-thread]
void createlocks();
void destroylocks();

// Guarded by the stream mutex. Only the main thread writes the handle, so it
// reads it without the lock.
extern PaStream *capturestream;
// The last PortAudio result not yet reported, 0 for none. Also
// Pa_IsStreamActive's answer from mix: 0 (stopped) or an error, left there
// for stopcapture to report.
extern PaError lasterror;

// Whether the module has said that capture stopped delivering: not yet, or
// because no callback came for a second while mix passes did (callbacks that come
// again make it running), or because PortAudio ended the stream (a callback
// without input, or a stream no longer active), which only a new stream
// mends.
enum capturestate
{
    capturerunning,
    capturestalled,
    captureended
};

// Guarded by the capture mutex. replacebuffers replaces all of it at once, so
// a late mix pass sees either the old stream's buffers or the new ones.
// The levels the ring is filled to come from the latency plan
// (latencyplan.h), fed with the host's rate and chunk as the buffers were
// made, the pass at hand, the prefill setting and the jitter estimate.
struct capturebuffers
{
    ringbuffer ring;              // whole frames of the stream; planringframes of them
    uint8_t *scratch = nullptr;   // malloc'd; the resampler makes frames into it, the mixer grows it
    int32_t scratchsize = 0;
    PaSampleFormat sampleformat = 0; // of the bytes in the buffers
    int32_t samplebytes = 0;         // Pa_GetSampleSize of it, negative when unsupported
    int32_t framebytes = 0;          // bytes of one frame of the stream filling the ring
    int32_t rate = 0;                // the host's rate and chunk (frames) when the buffers were made
    int32_t chunk = 0;
    jitterestimate jitter;           // how unevenly the two clocks hand over frames lately
    bool waiting = true;             // the mixer waits for the plan's start level before blending
    bool blended = false;            // a pass has blended since the buffers were made
    driftcontroller drift;           // holds the fill level against clock drift and hitches
    resampler resampling;            // the ratio the controller asks for, applied
    conversion converting;           // the device's frames to the host's, where they differ
    int32_t devicechannels = 0;      // what the stream records, in the callback's frames
    int32_t devicerate = 0;
    bool delivered = false;          // a callback has come since the buffers were made
    std::chrono::steady_clock::time_point lastdelivery; // when the last one came
    int32_t passessince = 0;         // mix passes since then
    capturestate state = capturerunning;

    ~capturebuffers(); // module release frees what is left
};
extern capturebuffers capture;

// Guarded by the capture mutex: the diagnostics of the pass or callback that
// holds it, taken out before it is released.
extern messagequeue capturemessages;

// [main-thread] Makes the buffers (and the drift compensation's state) for
// a stream of format in the host's format, before that stream exists, so no
// capture callback runs meanwhile; under the capture mutex, so a late mix
// pass never sees them half replaced. A stream recording devicechannels at
// devicerate (0: the host's) gets the conversion to the host's frames too.
void replacebuffers(PaSampleFormat format, int32_t devicechannels = 0, int32_t devicerate = 0);

// [callback-thread, under the capture mutex] Notes a block of frames handed
// to the callback.
void noteblock(unsigned long frames);
// [under the capture mutex] A callback has come since the buffers were
// made, but none for a second.
bool deliverylapsed();
// [audio-thread, under the capture mutex] The plan for a pass of frames.
latencyplan captureplan(int32_t frames);

// [audio-thread, callback-thread] Releases the capture mutex, then sends
// the diagnostics queued under it, in order.
void releasecapture();

#endif
