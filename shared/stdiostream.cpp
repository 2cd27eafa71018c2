// The file stream: each operation is the standard I/O call on the handle.
#include "shared/stdiostream.h"

#include <cstdarg>

#include "platform/platform.h"

// Passes each stream operation on to standard I/O or the platform layer through one handle. open
// first closes a handle still held; apart from open and close, the operations hand file straight
// on, so they need an open that succeeded.
bool stdiostream::open(const char *path, const char *mode)
{
    close();
    file = platformopenfile(path, mode);
    return file != nullptr;
}

void stdiostream::close()
{
    if (file) {
        fclose(file);
        // The null makes a second close, such as the destructor's, do nothing.
        file = nullptr;
    }
}

// A stream whose open failed, or that is closed, has no handle: it is at its
// end, reads and writes nothing and cannot seek.
bool stdiostream::atend()
{
    return !file || feof(file) != 0;
}

bool stdiostream::failed()
{
    return file && ferror(file) != 0;
}

int64_t stdiostream::tell()
{
    return file ? platformgetposition(file) : -1;
}

bool stdiostream::seek(int64_t offset, int whence)
{
    if (!file)
        return false;
    int64_t from;
    switch (whence) {
    case SEEK_SET:
        from = 0;
        break;
    case SEEK_CUR:
        from = platformgetposition(file);
        break;
    case SEEK_END:
        fflush(file); // the length on disk must include what is buffered
        from = platformfilelength(file);
        break;
    default:
        return false;
    }
    if (from < 0)
        return false;
    return platformsetposition(file, offsetposition(from, offset));
}

int stdiostream::read(void *buf, int len)
{
    return file && len > 0 ? (int)fread(buf, 1, len, file) : 0;
}

int stdiostream::write(const void *buf, int len)
{
    return file && len > 0 ? (int)fwrite(buf, 1, len, file) : 0;
}

int stdiostream::getbyte()
{
    return file ? fgetc(file) : -1;
}

bool stdiostream::putbyte(int c)
{
    return file && fputc(c, file) != EOF;
}

// fgets, with the answers of the byte-by-byte reading where fgets has its
// own: a size of 1 or less, and the end before any byte (an empty text).
bool stdiostream::readline(char *buf, int size)
{
    if (size <= 1 || !file)
        return stream::readline(buf, size);
    if (fgets(buf, size, file))
        return true;
    buf[0] = '\0';
    return false;
}

bool stdiostream::writetext(const char *text)
{
    return file && fputs(text, file) != EOF;
}

int stdiostream::writeformat(const char *fmt, ...)
{
    if (!file)
        return -1;
    va_list args;
    va_start(args, fmt);
    int n = vfprintf(file, fmt, args);
    va_end(args);
    return n;
}
