// The host side of the plug-in's fuzz targets (fuzz/modulehost.cpp): one
// recording host for the process, and the check of what the module sent.
#ifndef MICBLENDER_FUZZ_MODULEHOST_H
#define MICBLENDER_FUZZ_MODULEHOST_H

#include "tests/fixtures/recordinghost.h"

// The host, its table handed to the module and the locks made, once.
recordinghost &modulehost();

// Every message has the form "%s: %s" within "micblender: " and 259
// characters, every value text at most 259 characters, and no other entry
// of the table was called; aborts otherwise. Clears the recording.
void checkmessages(recordinghost &host);

#endif
