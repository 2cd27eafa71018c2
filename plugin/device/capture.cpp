// The main thread's capture requests.
#include "plugin/device/capture.h"

#include <portaudio.h>

#include "plugin/audio/audiostate.h"
#include "plugin/device/keeper.h"
#include "plugin/face/hostservices.h"

// Turns the host's start, stop and format calls into requests for the device keeper, each waiting
// at most answerwaitms and counting as done when the answer is late.
int startcapture()
{
    if (captureopen()) {
        sendmessage(levelerror, "already running");
        return 0;
    }
    return postrequest(requeststart, hostformat, answerwaitms, 1);
}

// The error mix left for the next stop, said once.
static void reportpending()
{
    SDL_mutexP(streammutex);
    // Read and cleared in one hold, so an error stored in between cannot be lost.
    PaError pending = lasterror;
    lasterror = paNoError;
    SDL_mutexV(streammutex);
    if (pending != paNoError)
        sendmessage(levelerror, "portaudio error(%d): %s", pending, Pa_GetErrorText(pending));
}

int stopcapture(bool report)
{
    reportpending();
    return postrequest(report ? requeststop : requestquietstop, hostformat, answerwaitms, 1);
}

void setformat(const audioformat *format)
{
    // Kept even while capture is stopped, because the next startcapture sends it along.
    hostformat = *format;
    if (captureopen())
        postrequest(requestformat, hostformat, answerwaitms, 1);
}

bool captureopen()
{
    return currentphase() != phasestopped;
}
