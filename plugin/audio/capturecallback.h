// The capture callback: PortAudio hands it the device's blocks, which it
// converts where the device's frames are not the host's and appends to the
// ring. State and threading rules: audiostate.h.
#ifndef MICBLENDER_CAPTURECALLBACK_H
#define MICBLENDER_CAPTURECALLBACK_H

#include <portaudio.h>

// [callback-thread] PortAudio's stream callback; userdata is the stream's
// number (replacebuffers), so a stream given up that still runs stores
// nothing. Answers paAbort when there is no input (the device keeper then
// brings the stream back), paContinue otherwise.
int capturecallback(const void *input, void *output, unsigned long frames,
                    const PaStreamCallbackTimeInfo *timeinfo, PaStreamCallbackFlags flags, void *userdata);

#endif
