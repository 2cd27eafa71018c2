// Capture: opening, starting, stopping and restarting the PortAudio input
// stream in the host's format, and the callback that fills the ring. The
// state they share with the mixer, its locks and the threading rules are in
// audiostate.h.
#ifndef MICBLENDER_CAPTURE_H
#define MICBLENDER_CAPTURE_H

#include <portaudio.h>

#include "plugin/audio/audiostate.h"
#include "plugin/micblender.h"

// [main-thread] Each answers 1 done, 0 failed with the reason sent.
int opencapture();
int startcapture();
// With report off a missing stream is no failure. Any pending PortAudio
// error is reported first.
int stopcapture(bool report);
// [main-thread] Copies the format and restarts a running capture in it.
void setformat(const audioformat *format);
// [main-thread] A capture stream is open (running or aborted).
bool captureopen();

// [callback-thread] PortAudio's stream callback: appends the block to the ring.
int capturecallback(const void *input, void *output, unsigned long frames,
                    const PaStreamCallbackTimeInfo *timeinfo, PaStreamCallbackFlags flags, void *userdata);

#endif
