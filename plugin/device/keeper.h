// The device keeper: the module's own thread, the only caller of
// PortAudio's calls that can block (opening, starting and closing the
// capture stream; terminating and initialising PortAudio again). The host's
// main thread hands it requests (start, stop, a new format, unload) and
// waits a bounded time for the answer, so a device that hangs PortAudio
// never holds up the host. Between requests the keeper watches the stream:
// one that PortAudio ended, or one paused for pauselimitseconds, it closes
// and opens again once a second, the same device found by host API and
// name (PortAudio initialised again and the registry rebuilt where the
// device or its host API has left PortAudio's list), until it opens or stop
// ends the attempts.
//
// Without the thread (init not called: tests and fuzz targets that drive
// the entries alone) every request is handled on the caller's thread.
#ifndef MICBLENDER_KEEPER_H
#define MICBLENDER_KEEPER_H

#include "plugin/micblender.h"

// What the player is told capture does; each change said once.
enum capturephase
{
    phasestopped,   // no stream, none wanted (never started, stop, or a start that failed)
    phaserunning,   // blocks come
    phasepaused,    // PortAudio runs the stream, no blocks come
    phaserecovering // the stream ended or stayed paused: opened again once a second
};

enum requestkind
{
    requeststart,
    requeststop,        // report: say "not running" when nothing runs
    requestquietstop,   // the same, without that report
    requestformat,      // the stream, if one is wanted, again in the new format
    requestunload       // stop, terminate PortAudio where it can let go, and end
};

enum
{
    answerwaitms = 250,  // what the main thread waits for an answer
    unloadwaitms = 1000, // what unload waits for the keeper to end
    pauselimitseconds = 4,
    reinitseconds = 3 // PortAudio initialised again at most this often while the device is listed
};

// [main-thread, at init] Starts the keeper.
void startkeeper();
// [main-thread] Hands the keeper a request with the host's format and waits
// for its answer up to waitms. Answers the request's answer (1 done, 0
// failed with the reason sent), or late when it did not come in time.
int postrequest(requestkind kind, const audioformat &format, int waitms, int late);
// [main-thread, in unload] Whether the keeper ended (having let PortAudio
// go), joined; false when it did not answer in time (it is left running).
bool endkeeper();
// [any thread] The phase as the keeper last set it.
capturephase currentphase();
// [any thread] PortAudio was terminated at the end, so no thread of it runs.
bool portaudioreleased();

#endif
