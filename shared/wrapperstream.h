// What the streams that wrap a source stream (gzip, UTF-8 text) share: the
// open by name, the mode scan, the release of an owned source and the seek
// of a stream that moves forward only by reading. Free functions over each
// stream's own fields, so that every class keeps its fields in its order.
//
// A wrapper S here has the fields source, ownssource, reading and writing
// and the operations tell, restart (back to the start of its data; false
// when the source cannot go there) and endreading.
#ifndef MICBLENDER_WRAPPERSTREAM_H
#define MICBLENDER_WRAPPERSTREAM_H

#include <cstdint>

#include "stream.h"

// The given source, or else path opened under mode as openanyfile does;
// owns tells which.
stream *wrappersource(const char *path, const char *mode, stream *given, bool &owns);

// A new S on its source, or none when there is none to be had.
template <class S> S *openwrapper(const char *path, const char *mode, stream *given)
{
    bool owns;
    stream *source = wrappersource(path, mode, given, owns);
    if (!source)
        return nullptr;
    S *s = new S;
    s->source = source;
    s->ownssource = owns;
    return s;
}

// The first character of mode that is one of letters, or 0: the letter that
// decides how a wrapper opens.
char modeletter(const char *mode, const char *letters);

// Destroys the source when the wrapper opened it itself, and forgets it.
void releasesource(stream *&source, bool &ownssource);

// A wrapper neither reading nor writing has ended.
inline bool wrapperatend(bool reading, bool writing)
{
    return !reading && !writing;
}

// Only while reading: SEEK_END reads to the end; a target before the position
// restarts from the start of the data; either way the rest is read and
// dropped, and a read that falls short ends reading.
template <class S> bool seekbyreading(S &s, int64_t offset, int whence)
{
    if (s.writing || !s.reading)
        return false;
    if (whence == SEEK_END) {
        skipbyreading(s, INT64_MAX);
        return offset == 0;
    }
    int64_t position = s.tell();
    int64_t target = whence == SEEK_CUR ? offsetposition(position, offset) : offset;
    if (target < position) {
        if (target < 0 || !s.restart())
            return false;
        position = 0;
    }
    if (skipbyreading(s, target - position))
        return true;
    s.endreading();
    return false;
}

#endif
