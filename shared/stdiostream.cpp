// The file stream: each operation is the standard I/O call on the handle.
#include "shared/stdiostream.h"

#include <cstdarg>

#include "platform/platform.h"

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
        file = nullptr;
    }
}

bool stdiostream::atend()
{
    return feof(file) != 0;
}

int64_t stdiostream::tell()
{
    return platformgetposition(file);
}

bool stdiostream::seek(int64_t offset, int whence)
{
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
    return (int)fread(buf, 1, len, file);
}

int stdiostream::write(const void *buf, int len)
{
    return (int)fwrite(buf, 1, len, file);
}

int stdiostream::getbyte()
{
    return fgetc(file);
}

bool stdiostream::putbyte(int c)
{
    return fputc(c, file) != EOF;
}

bool stdiostream::readline(char *buf, int size)
{
    return fgets(buf, size, file) != nullptr;
}

bool stdiostream::writetext(const char *text)
{
    return fputs(text, file) != EOF;
}

int stdiostream::writeformat(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = vfprintf(file, fmt, args);
    va_end(args);
    return n;
}
