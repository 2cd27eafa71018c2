#include "host/system.h"

#include <csignal>
#include <io.h>
#include <windows.h>

bool outputisterminal()
{
    // Colour codes need a console that takes virtual-terminal sequences.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!_isatty(_fileno(stdout)) || !GetConsoleMode(out, &mode))
        return false;
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string executabledirectory()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
        return "";
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of("\\/") + 1);
}

// Windows runs a signal handler on a thread of its own: it only notes the
// signal, and the main thread's waits look at it.
static volatile sig_atomic_t received = 0;

static void notestop(int signal)
{
    if (!received)
        received = signal;
}

void catchstopsignals()
{
    for (int s : {SIGINT, SIGTERM, SIGBREAK})
        signal(s, notestop);
}

int stopsignal()
{
    return received;
}

bool waitforstop(double seconds)
{
    DWORD end = GetTickCount() + (DWORD)(seconds * 1000);
    while (!received && (LONG)(end - GetTickCount()) > 0)
        Sleep(20);
    return received != 0;
}

long readconsole(char *buffer, size_t size)
{
    // Ctrl-C ends a console read early with nothing read.
    int got = _read(_fileno(stdin), buffer, (unsigned)size);
    if (received)
        return -1;
    return got > 0 ? got : 0;
}

bool writeconsole(int stream, const char *text, size_t length)
{
    FILE *to = stream == 2 ? stderr : stdout;
    bool whole = fwrite(text, 1, length, to) == length;
    return fflush(to) == 0 && whole;
}

int endbysignal(int signal)
{
    // What a console program ended by Ctrl-C answers.
    return signal == SIGINT || signal == SIGBREAK ? (int)STATUS_CONTROL_C_EXIT : 128 + signal;
}

void quietsoundlibraries()
{
    // The Windows sound interfaces do not print to the console.
}

bool truncatefile(FILE *file, uint64_t length)
{
    return fflush(file) == 0 && _chsize_s(_fileno(file), (long long)length) == 0;
}
