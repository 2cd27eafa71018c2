// Windows side of the platform layer: the KERNEL32, SHELL32 and msvcrt calls.
#include "platform/platform.h"

#include <windows.h>
#include <shlobj.h>
#include <io.h>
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
    // The runtime's own assertion report. It ends the process, except where
    // its dialog offers "Ignore" and returns: the process ends either way.
    _assert(expr, file, (unsigned)line);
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

int platformformatlength(const char *fmt, va_list args)
{
    return _vscprintf(fmt, args);
}

bool platformpathexists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool platformmakedirectory(const char *path)
{
    return CreateDirectoryA(path, nullptr) != 0;
}

// The system reads any character before a colon as a drive, valid or not.
int platformrootprefix(const char *path)
{
    bool drive = path[0] && path[1] == ':';
    bool share = (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || share ? 2 : 0;
}

struct platformsearch
{
    HANDLE handle;
    WIN32_FIND_DATAA data;
};

platformsearch *platformfindfirst(const char *pattern)
{
    WIN32_FIND_DATAA data;
    HANDLE handle = FindFirstFileA(pattern, &data);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return new platformsearch{handle, data};
}

const char *platformfoundname(const platformsearch *search)
{
    return search->data.cFileName;
}

bool platformfindnext(platformsearch *search)
{
    return FindNextFileA(search->handle, &search->data) != 0;
}

void platformfindclose(platformsearch *search)
{
    FindClose(search->handle);
    delete search;
}

bool platformdocumentsfolder(char (&folder)[platformpathsize])
{
    static_assert(platformpathsize == MAX_PATH, "SHGetFolderPathA fills MAX_PATH bytes");
    return SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, folder) == S_OK;
}

FILE *platformopenfile(const char *path, const char *mode)
{
    return fopen(path, mode);
}

int64_t platformfilelength(FILE *file)
{
    return _filelengthi64(_fileno(file));
}

// msvcrt's fpos_t is the 64-bit byte offset itself.
int64_t platformgetposition(FILE *file)
{
    fpos_t position;
    if (fgetpos(file, &position) != 0)
        return -1;
    return (int64_t)position;
}

bool platformsetposition(FILE *file, int64_t position)
{
    fpos_t target = (fpos_t)position;
    if (fsetpos(file, &target) != 0)
        return false;
    // fsetpos clears the end-of-file indicator in C and in Windows' own
    // runtime, not in every msvcrt (Wine's keeps it). The library reads no
    // error indicator, so clearerr's clearing that one too loses nothing.
    clearerr(file);
    return true;
}
