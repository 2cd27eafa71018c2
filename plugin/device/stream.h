// The capture stream's PortAudio calls: opening and starting it on a device
// in the host's format (or at the device's own channels or rate where it
// refuses the host's), publishing it to the mixer, and closing it within a
// bounded time. Only the device keeper (keeper.h) calls these, or the
// caller's thread where no keeper runs.
#ifndef MICBLENDER_STREAM_H
#define MICBLENDER_STREAM_H

#include <portaudio.h>

#include "plugin/micblender.h"

// [device-keeper] Opens and starts a stream on device (a PortAudio index)
// in format and only then publishes it, so that the mixer never sees a
// stream that is not started yet. 1 done; 0 with the reason sent (an
// incomplete format, no device, PortAudio's error), at level 4 with report
// on, else only with debug on (an attempt to bring a stream back).
int opencapture(const audioformat &format, int device, bool report);
// [device-keeper] Takes the published stream away from the mixer and closes
// it. A close that has not returned within closewaitms is given up: the
// stream is forgotten (said once with debug on) and its close left to end
// on its own thread. False when it was given up.
bool closecapture();
// [device-keeper] A stream is published.
bool captureopened();
// [any thread] A close given up has not returned yet: PortAudio is still in
// use on its thread, so it may not be terminated.
bool closelingers();
// [device-keeper] PortAudio may be terminated: no close given up lingers
// inside it, and its JACK client, if it has one, still reaches a server
// (once the server has ended, PortAudio's JACK Terminate asserts that
// deactivating the client succeeded, and the process aborts). Asked with no
// stream open.
bool portaudioterminable();

enum
{
    closewaitms = 200
};

#endif
