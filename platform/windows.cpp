// Windows side of the platform layer: the KERNEL32, SHELL32 and msvcrt calls.
#include "platform/platform.h"

#include <windows.h>
// The assertion facility serves release builds too.
#undef NDEBUG
#include <assert.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int platformvformat(char *buf, size_t size, const char *fmt, va_list args)
{
    return _vsnprintf(buf, size, fmt, args);
}

void platformassert(const char *expr, const char *file, int line)
{
    // The runtime's own assertion report, which ends the process.
    _assert(expr, file, (unsigned)line);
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
