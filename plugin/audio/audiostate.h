// The audio path's shared state: the host's format, the two mutexes, the
// capture stream's handle and last error, the capture buffers with the mix
// scratch buffer and the drift compensation's state, and the diagnostics
// that wait for the capture mutex to be released.
//
// Threads, what each runs, the locks it takes and what it may do:
//
// thread            entries           locks taken              allocates  blocks  calls the host
// [main-thread]     init, unload,     the keeper's lock (to    yes        no (2)  entries 1, 13
//                   setvar, getvar,   post and wait), the
//                   listvars,         registry lock, the
//                   setformat         stream mutex (a pending
//                                     error); one at a time
// [device-keeper]   its own loop      the stream mutex or the  yes        yes (5) entry 1, and 2
//                   (keeper.h)        capture mutex, never                         for "capture
//                                     both; the registry lock                      opened" (debug)
//                                     and its own alone
// [audio-thread]    mix               the stream mutex, then   no (1)     no (3)  entry 2 (4)
//                                     after it the capture
//                                     mutex
// [callback-thread] capturecallback   the capture mutex        no         no (3)  entry 2 (4)
//
// The callback converts a device's frames at its own rate or channels into
// host frames (conversion.h) with state made with the buffers. The keeper
// alone opens, starts and closes streams, publishes and withdraws the
// handle and replaces the buffers; it initialises PortAudio again and
// rebuilds the registry only while no stream is open.
//
// (1) but for growing the scratch buffer to a host buffer larger than any
//     before (a host that keeps its chunk size never does);
// (2) its waits for the keeper are bounded (keeper.h: a quarter of a
//     second, a second for unload);
// (3) but for waiting on a mutex, which the other threads hold only for a
//     copy, a pass's drain and blend, or a buffer replacement;
// (4) never under a lock: the diagnostics are formatted under the capture
//     mutex into capturemessages and sent once it is released, so a slow
//     host console holds up only the thread that sends;
// (5) in PortAudio's opens and starts and in Pa_Initialize, Pa_Terminate;
//     its closes run on a thread of their own that it waits for 200 ms
//     (stream.h). None is called under a lock.
//
// The levels the audio thread works to (where blending starts, the level
// held, the drop level, the ceiling) come from the latency plan
// (latencyplan.h), computed for each pass under the capture mutex from the
// buffers' rate and chunk, the prefill setting and the jitter estimate;
// the ring's size comes from the same plan when the buffers are made.
//
// The mix settings are relaxed atomics that the audio and callback threads
// read without a lock (settings.h); the device registry has its own lock
// (devices.h). init creates the capture mutex, then the stream mutex, then
// starts the keeper; unload ends the keeper and destroys the mutexes in the
// same order once the stream is closed, unless PortAudio could not be let
// go (face/exports.cpp).
#ifndef MICBLENDER_AUDIOSTATE_H
#define MICBLENDER_AUDIOSTATE_H

#include <SDL/SDL_mutex.h>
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

// Guarded by the stream mutex. Only the device keeper writes the handle, so
// it reads it without the lock.
extern PaStream *capturestream;
// The last PortAudio result not yet reported, 0 for none. Also
// Pa_IsStreamActive's answer from mix: 0 (stopped) or an error, left there
// for stopcapture to report.
extern PaError lasterror;

// What the device does, as the mixer and the callback see it: delivering,
// paused (PortAudio runs the stream but no block has come for the silence
// limit, said once; blocks that come again resume it, said too), or ended by
// a callback without input. The device keeper (plugin/device/keeper.h)
// reads it and brings a stream that ended or stays paused back.
enum capturestate
{
    capturerunning,
    capturepaused,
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
    uint32_t stream = 0;             // the stream the buffers are for: its callbacks' user data
    uint32_t callbacks = 0;          // callbacks that stored a block since the buffers were made
    uint32_t seencallbacks = 0;      // the count the mixer last saw move
    int32_t silentframes = 0;        // host frames mixed since then
    int32_t largestblock = 0;        // host frames of the largest block since the buffers were made
    capturestate state = capturerunning;

    ~capturebuffers(); // module release frees what is left
};
extern capturebuffers capture;

// Guarded by the capture mutex: the diagnostics of the pass or callback that
// holds it, taken out before it is released.
extern messagequeue capturemessages;

// [device-keeper] Makes the buffers (and the drift compensation's state) for
// a stream of sampleformat in the host's format, before that stream exists, so no
// capture callback runs meanwhile; under the capture mutex, so a late mix
// pass never sees them half replaced. A stream recording devicechannels at
// devicerate (0: the host's) gets the conversion to the host's frames too.
// stream names the stream whose callbacks may fill them (their user data);
// a callback of another, given up but still running, stores nothing.
void replacebuffers(const audioformat &format, PaSampleFormat sampleformat, int32_t devicechannels = 0,
                    int32_t devicerate = 0, uint32_t stream = 0);

// [callback-thread, under the capture mutex] Notes a block of frames handed
// to the callback.
void noteblock(unsigned long frames);
// [audio-thread, under the capture mutex] Host frames mixed without a
// callback after which the device counts as paused: a second and four of
// its largest blocks more, so that a device of long blocks is not taken for
// a paused one; three seconds before its first block, for a device slow to
// start.
int32_t silencelimit();
// [audio-thread, under the capture mutex] The plan for a pass of frames.
latencyplan captureplan(int32_t frames);

// [audio-thread, callback-thread] Releases the capture mutex, then sends
// the diagnostics queued under it, in order.
void releasecapture();

#endif
