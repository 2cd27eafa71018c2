// The defaults of the stream operations, all made of read, write, tell and
// seek.
#include "shared/stream.h"

#include <cstdarg>
#include <cstring>

#include "platform/platform.h"

// Gives a stream its behaviour for operations it does not override: seeking fails, reads and
// writes move nothing, and the byte, line and text calls are built on read and write. A type that
// overrides those two therefore gets the rest, while size also needs tell and seek. Two free
// helpers skip input by reading and add offsets without overflow.
bool stream::seek(int64_t, int)
{
    return false;
}

int stream::read(void *, int)
{
    return 0;
}

int stream::write(const void *, int)
{
    return 0;
}

int64_t stream::size()
{
    int64_t position = tell();
    if (position < 0 || !seek(0, SEEK_END))
        return -1;
    int64_t length = tell();
    if (length == position)
        return length;
    // Without a way back the length is withheld, and the stream is left at its end.
    return seek(position, SEEK_SET) ? length : -1;
}

int stream::getbyte()
{
    unsigned char c;
    // Going through unsigned char keeps byte 0xFF at 255, distinct from the -1 for no byte.
    return read(&c, 1) == 1 ? c : -1;
}

bool stream::putbyte(int c)
{
    unsigned char byte = (unsigned char)c;
    return write(&byte, 1) == 1;
}

bool stream::readline(char *buf, int size)
{
    if (size == 1)
        buf[0] = '\0';
    if (size <= 1)
        return true;
    for (int i = 0; i < size - 1; i++) {
        if (read(&buf[i], 1) != 1) {
            buf[i] = '\0';
            // A last line without a newline still counts; false means nothing was read.
            return i > 0;
        }
        if (buf[i] == '\n') {
            buf[i + 1] = '\0';
            return true;
        }
    }
    buf[size - 1] = '\0';
    return true;
}

bool stream::writetext(const char *text)
{
    int len = (int)strlen(text);
    return write(text, len) == len;
}

bool stream::writeline(const char *text)
{
    return writetext(text) && putbyte('\n');
}

int stream::writeformat(const char *fmt, ...)
{
    // Short texts go out from the stack; longer ones take an exact buffer.
    char local[512];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = platformvformat(local, sizeof local, fmt, args);
    va_end(args);
    int result;
    if (n >= 0 && n < (int)sizeof local) {
        result = write(local, n);
    } else {
        // Measuring uses up a va_list, and again is still needed for the formatting below.
        va_list counting;
        va_copy(counting, again);
        int len = platformformatlength(fmt, counting);
        va_end(counting);
        if (len < 0) {
            result = -1;
        } else {
            char *text = new char[len + 1];
            platformvformat(text, len + 1, fmt, again);
            result = write(text, len);
            delete[] text;
        }
    }
    va_end(again);
    return result;
}

bool skipbyreading(stream &s, int64_t distance)
{
    unsigned char scratch[512];
    while (distance > 0) {
        int want = distance < (int64_t)sizeof scratch ? (int)distance : (int)sizeof scratch;
        // A short read fails the skip, but the bytes already read stay consumed.
        if (s.read(scratch, want) < want)
            return false;
        distance -= want;
    }
    return true;
}

int64_t offsetposition(int64_t position, int64_t offset)
{
    // Compared before adding, since signed overflow is undefined: INT64_MAX - 1 plus 5 gives
    // INT64_MAX.
    if (offset > 0 && position > INT64_MAX - offset)
        return INT64_MAX;
    if (offset < 0 && position < INT64_MIN - offset)
        return INT64_MIN;
    return position + offset;
}
