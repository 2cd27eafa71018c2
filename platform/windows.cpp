// Windows side of the platform layer: the KERNEL32, SHELL32 and msvcrt calls.
#include "platform/platform.h"

#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int platformvformat(char *buf, size_t size, const char *fmt, va_list args)
{
    return _vsnprintf(buf, size, fmt, args);
}

void platformassert(const char *expr, const char *file, int line)
{
    // Same report as the runtime's assert, then the runtime's abort.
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
    return (int64_t)_time64(nullptr);
}

int platformprocessorcount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return (int)info.dwNumberOfProcessors;
}
