// The UTF-8 text stream: decodes in place in its own 4096-byte buffer,
// encodes through a 512-byte scratch area.
#include "shared/utf8stream.h"

#include <cstring>

#include "shared/charset.h"
#include "shared/wrapperstream.h"

namespace {

enum { scratchsize = 512 };

const unsigned char byteordermark[3] = {0xEF, 0xBB, 0xBF};

} // namespace

// Bytes that are not a byte order mark stay as input still to decode.
void utf8textstream::checkbyteordermark()
{
    int got = source->read(buffer, 3);
    if (got == 3 && memcmp(buffer, byteordermark, 3) == 0)
        filllength = 0;
    else
        filllength = got > 0 ? got : 0;
}

// Refills after the decoded characters are all handed out; false when the
// source had nothing more and nothing was left to decode.
bool utf8textstream::fillbuffer()
{
    int undecoded = filllength - decodedend;
    memmove(buffer, buffer + decodedend, undecoded);
    filllength = undecoded;
    readindex = decodedend = 0;
    int got = source->read(buffer + filllength, buffersize - filllength);
    if (got > 0)
        filllength += got;
    int used = 0;
    decodedend = fromutf8(buffer, filllength, buffer, filllength, &used);
    // An incomplete sequence at the end waits for the next fill.
    int left = filllength - used;
    memmove(buffer + decodedend, buffer + used, left);
    filllength = decodedend + left;
    return got > 0 || decodedend > 0;
}

int utf8textstream::read(void *buf, int len)
{
    if (!reading || len <= 0 || !buf)
        return 0;
    unsigned char *to = (unsigned char *)buf;
    int copied = 0;
    while (copied < len) {
        if (readindex < decodedend) {
            int n = decodedend - readindex;
            if (n > len - copied)
                n = len - copied;
            memcpy(to + copied, buffer + readindex, n);
            readindex += n;
            copied += n;
        } else if (!fillbuffer()) {
            reading = false;
            break;
        }
    }
    position += copied;
    return copied;
}

bool utf8textstream::readline(char *buf, int size)
{
    if (!reading || size <= 0 || !buf)
        return false;
    int limit = size - 1;
    if (limit <= 0) {
        buf[0] = '\0';
        return true;
    }
    int copied = 0;
    bool lineend = false;
    while (copied < limit && !lineend) {
        if (readindex < decodedend) {
            int n = decodedend - readindex;
            if (n > limit - copied)
                n = limit - copied;
            const unsigned char *from = buffer + readindex;
            const void *newline = memchr(from, '\n', n);
            if (newline) {
                n = (int)((const unsigned char *)newline - from) + 1;
                lineend = true;
            }
            memcpy(buf + copied, from, n);
            readindex += n;
            copied += n;
        } else if (!fillbuffer()) {
            reading = false;
            if (copied == 0)
                return false;
            break;
        }
    }
    buf[copied] = '\0';
    position += copied;
    return true;
}

int utf8textstream::write(const void *buf, int len)
{
    if (!writing || len <= 0 || !buf)
        return 0;
    const unsigned char *from = (const unsigned char *)buf;
    int count = 0;
    while (count < len) {
        unsigned char scratch[scratchsize];
        int used = 0;
        int bytes = toutf8(scratch, scratchsize, from + count, len - count, &used);
        // The characters of a pass the source did not take all are not counted.
        if (bytes > 0 && source->write(scratch, bytes) < bytes) {
            writing = false;
            break;
        }
        count += used;
    }
    position += count;
    return count;
}

// Back to the source's start, the byte order mark checked again.
bool utf8textstream::restart()
{
    if (!source->seek(0, SEEK_SET))
        return false;
    filllength = decodedend = readindex = 0;
    position = 0;
    checkbyteordermark();
    return true;
}

bool utf8textstream::seek(int64_t offset, int whence)
{
    return seekbyreading(*this, offset, whence);
}

void utf8textstream::close()
{
    reading = writing = false;
    releasesource(source, ownssource);
}

bool utf8textstream::atend()
{
    return wrapperatend(reading, writing);
}

int64_t utf8textstream::tell()
{
    return reading || writing ? position : -1;
}

utf8textstream *openutf8textfile(const char *path, const char *mode, stream *source)
{
    utf8textstream *text = openwrapper<utf8textstream>(path, mode, source);
    if (!text)
        return nullptr;
    char letter = modeletter(mode, "rwa");
    if (letter == 'r') {
        text->reading = true;
        text->checkbyteordermark();
        return text;
    }
    if (letter == 'w' || letter == 'a') {
        text->writing = true;
        return text;
    }
    delete text; // releases a source it opened
    return nullptr;
}
