// Capture control as the host's main thread sees it: start, stop and a new
// format, each handed to the device keeper (keeper.h) with a bounded wait.
#ifndef MICBLENDER_CAPTURE_H
#define MICBLENDER_CAPTURE_H

#include "plugin/micblender.h"

// [main-thread] 1 done, 0 failed with the reason sent. "already running"
// while capture runs, is paused or is being brought back. An open that
// answers within answerwaitms answers as it opened; a slower one answers 1
// and says later if it failed.
int startcapture();
// [main-thread] Ends capture and the attempts to bring it back; any pending
// PortAudio error is reported first. With report off a missing stream is no
// failure. A close that does not return in time is given up.
int stopcapture(bool report);
// [main-thread] Copies the format and reopens a wanted capture in it.
void setformat(const audioformat *format);
// [main-thread] Capture runs, is paused or is being brought back.
bool captureopen();

#endif
