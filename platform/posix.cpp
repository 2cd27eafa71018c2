// POSIX side of the platform layer.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

int platformvformat(char *buf, size_t size, const char *fmt, va_list args)
{
    return vsnprintf(buf, size, fmt, args);
}

void platformassert(const char *expr, const char *file, int line)
{
    fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
    fflush(stderr);
    abort();
}

void platformabort()
{
    abort();
}

int64_t platformtime()
{
    return (int64_t)time(nullptr);
}

int platformprocessorcount()
{
    return (int)sysconf(_SC_NPROCESSORS_ONLN);
}
