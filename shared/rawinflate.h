// The raw inflater (deflate data without zlib's header or trailer) that the
// gzip and zip member streams read through, each from its own input buffer.
#ifndef MICBLENDER_RAWINFLATE_H
#define MICBLENDER_RAWINFLATE_H

#include <zlib.h>

// inflateInit2_ for window bits -15, as zlib's inflateInit2 would call it.
bool startrawinflate(z_stream &z);

// Moves the input window back over all the input consumed since the data
// began when all of it still lies in buffer before the window, so that it is
// inflated again without reading it anew; false when it does not.
bool rewindinput(z_stream &z, const unsigned char *buffer);

#endif
