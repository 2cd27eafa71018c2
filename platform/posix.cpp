// POSIX side of the platform layer.
#include "platform/platform.h"

// The assertion facility serves release builds too.
#undef NDEBUG
#include <cassert>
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
    // The C library's own assertion report, which ends the process.
    __assert_fail(expr, file, (unsigned)line, "");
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
